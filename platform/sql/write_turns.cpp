/*
 * Gives out one write turn at a time: take waits until no turn is held or the turns have ended,
 * and a Turn's destructor gives it back and wakes one waiter.
 */
#include "write_turns.hpp"

#include <sqlite3.h>

#include "connection.hpp"

namespace kelm::sql {

std::expected<WriteTurns::Turn, std::string> WriteTurns::take() {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, lock_patience, [&] { return !held_ || ended_; })) {
        return std::unexpected(sqlite3_errstr(SQLITE_BUSY));
    }
    // Checked after the wait, so an ended pool fails a taker even when the turn is free.
    if (ended_) return std::unexpected(sqlite3_errstr(SQLITE_INTERRUPT));
    held_ = true;
    return Turn(this);
}

void WriteTurns::give_back() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    free_.notify_one();
}

void WriteTurns::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    free_.notify_all();
}

}  // namespace kelm::sql
