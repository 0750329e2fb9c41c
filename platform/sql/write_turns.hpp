// Turns at writing for the connections of one database.
#pragma once

#include <condition_variable>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

namespace kelm::sql {

// Statements that write outside a transaction take turns here before they
// step, instead of meeting at the file lock: a writer that finds the file
// locked can only look again later, and every look costs several system
// calls. Statements inside a transaction take no turn; so a turn's holder
// that waits for another connection's transaction waits in SQLite, while that
// transaction goes on.
class WriteTurns {
  public:
    // Holds a turn until it goes; an empty one holds none.
    class Turn {
      public:
        Turn() = default;
        Turn(Turn&& other) noexcept : turns_(std::exchange(other.turns_, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (turns_) turns_->give_back();
        }

      private:
        friend class WriteTurns;
        explicit Turn(WriteTurns* turns) : turns_(turns) {}
        WriteTurns* turns_ = nullptr;
    };

    // Waits for the turn: for as long as SQLite waits for a lock (then fails
    // with its "database is locked"), and never once the turns have ended
    // (fails with its "interrupted").
    std::expected<Turn, std::string> take();
    // Ends the turns: every wait fails, now and later.
    void end();

  private:
    void give_back();

    std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
    bool ended_ = false;
};

}  // namespace kelm::sql
