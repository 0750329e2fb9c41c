// The connections of one database, each with a thread of its own, and the
// calls waiting for one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "platform/thread/group.hpp"

namespace kelm::sql {

// A call runs on the thread of the connection it is given, so that no call
// ever holds a thread while it waits: a call that finds every connection
// busy and ten of them open is queued, and the first connection to come free
// takes it. Statements that never end thus hold at most the ten threads of
// their own database, and nothing of the rest of the program.
//
// A further connection opens only when every open one is busy, and the
// connection handed back last is given first, so that calls awaited one after
// another share a connection (and with it a transaction or a pragma set by an
// earlier one).
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    static constexpr std::size_t max_connections = 10;
    // The failure of a call that a closed pool will not run.
    static constexpr std::string_view closed_text = "the database was closed";

    // Opens one more connection to the database; runs on that connection's
    // own thread.
    using Connect = std::function<Result<std::unique_ptr<Connection>>()>;
    // A call's work, on its connection's thread.
    using Work = std::function<Result<std::string>(Connection&)>;
    // Takes the outcome of a call, once.
    using Reply = std::function<void(Result<std::string>)>;

    // The connections' threads belong to `threads`, which outlives them.
    static std::shared_ptr<Pool> create(Connect connect, thread::Group& threads) {
        return std::shared_ptr<Pool>(new Pool(std::move(connect), threads));
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs `work` on a connection, in the order of the calls. `reply` gets the
    // outcome once the connection is back in the pool: a call sent after the
    // reply has arrived is given that same connection. A call that finds no
    // connection to run on (the pool closed, no connection could be opened
    // for it, no thread started) is replied to with the reason.
    void submit(Work work, Reply reply);

    // A call not yet run.
    struct Call {
        Work work;
        Reply reply;
    };

    // Ends the pool: waiting calls fail with "the database was closed",
    // running statements stop (they fail with SQLite's "interrupted"), and
    // each connection closes as its call ends. `closed` runs once the last
    // connection is closed; at once when none is open.
    void close(std::function<void()> closed);
    // The same, except that the calls that have not begun are not failed but
    // returned, unreplied, in the order they were made, for another pool to
    // run.
    std::vector<Call> close_handing_over(std::function<void()> closed);

    // The connections open or being opened.
    std::size_t open_connections() const;

  private:
    struct Worker;
    using Failed = std::vector<Call>;

    Pool(Connect connect, thread::Group& threads)
        : connect_(std::move(connect)), threads_(threads) {}

    // Starts connections for the waiting calls while there is room. A call
    // that cannot get a thread while no connection is open is moved into
    // `failed`.
    void open_more(Failed& failed);
    bool start(Call& call);
    void serve(const std::shared_ptr<Worker>& worker);
    // Returns once a call was handed to the worker, or after a short while.
    static void await_next_call(const Worker& worker);
    // Removes the worker; answers the closing when it was the last.
    void leave(std::unique_lock<std::mutex>& lock, const Worker& worker);
    static void fail(Failed& calls, const std::string& why);
    // Closes the pool and takes the calls that have not begun; leaves
    // `closed` to the caller to run when no connection is open.
    std::vector<Call> end(std::function<void()>& closed);

    // SQLite's busy handler: a connection that finds the file locked waits
    // until another connection of the pool ends a call, which is when locks
    // are released, instead of sleeping for fixed times.
    static int wait_for_lock(void* worker, int attempts);
    void released();
    // SQLite's progress handler: stops the statement once the pool closes.
    // (An interrupt would be lost on a statement about to begin.)
    static int stop_when_closed(void* pool);

    const Connect connect_;
    thread::Group& threads_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Worker>> workers_;  // every connection, open or opening
    std::vector<std::shared_ptr<Worker>> idle_;     // the one handed back last at the end
    std::deque<Call> waiting_;
    bool closed_ = false;
    std::function<void()> on_closed_;

    WriteTurns write_turns_;
    std::mutex lock_mutex_;
    std::condition_variable lock_released_;
    std::atomic<std::uint64_t> releases_ = 0;
    // Set under lock_mutex_: waits give up, statements stop.
    std::atomic<bool> closing_ = false;
};

}  // namespace kelm::sql
