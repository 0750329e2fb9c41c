#include "pool.hpp"

#include <exception>
#include <iterator>
#include <thread>
#include <utility>

namespace kelm::sql {

namespace {

constexpr std::string_view no_thread_text = "no thread could be started for a database connection";

// How many of SQLite's virtual machine steps a statement runs between two
// looks at whether its pool is closing.
constexpr int progress_period = 1000;

// How often a connection waiting for a file lock looks again on its own:
// another process, or a connection outside the pool, tells nobody when it
// lets go.
constexpr auto lock_poll = std::chrono::milliseconds(5);

// How long a connection that has answered looks out for the next call before
// it sleeps.
constexpr auto next_call_patience = std::chrono::microseconds(50);

Result<std::string> run(const Pool::Work& work, Connection& connection) {
    try {
        return work(connection);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

struct Pool::Worker {
    explicit Worker(Pool& owner) : pool(owner) {}

    Pool& pool;
    // Under the pool's mutex: the call handed over and not yet begun.
    std::optional<Call> call;
    std::condition_variable wake;
    // Its own thread's alone.
    std::unique_ptr<Connection> connection;
    std::uint64_t releases_seen = 0;
    std::chrono::steady_clock::time_point waiting_since;
    // Set with `call`, for a look without the mutex.
    std::atomic<bool> called = false;
};

void Pool::submit(Work work, Reply reply) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        reply(std::unexpected(std::string(closed_text)));
        return;
    }
    if (!idle_.empty()) {
        std::shared_ptr<Worker> worker = std::move(idle_.back());
        idle_.pop_back();
        worker->call = Call{std::move(work), std::move(reply)};
        worker->called.store(true, std::memory_order_release);
        lock.unlock();
        worker->wake.notify_one();
        return;
    }
    waiting_.push_back({std::move(work), std::move(reply)});
    Failed failed;
    open_more(failed);
    lock.unlock();
    fail(failed, std::string(no_thread_text));
}

void Pool::open_more(Failed& failed) {
    while (!waiting_.empty() && workers_.size() < max_connections) {
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        if (start(call)) continue;
        // While a connection is open the call can wait for it; else nothing
        // would ever run it.
        if (!workers_.empty()) {
            waiting_.push_front(std::move(call));
            return;
        }
        failed.push_back(std::move(call));
    }
}

bool Pool::start(Call& call) {
    auto worker = std::make_shared<Worker>(*this);
    worker->call = std::move(call);
    if (!threads_.spawn([self = shared_from_this(), worker] { self->serve(worker); })) {
        call = std::move(*worker->call);
        return false;
    }
    workers_.push_back(std::move(worker));
    return true;
}

void Pool::serve(const std::shared_ptr<Worker>& worker) {
    auto connected = connect_();
    std::unique_lock lock(mutex_);
    if (!connected) {
        std::optional<Call> call = std::exchange(worker->call, std::nullopt);
        leave(lock, *worker);
        if (call) call->reply(std::unexpected(connected.error()));
        return;
    }
    worker->connection = std::move(*connected);
    sqlite3* handle = worker->connection->handle();
    worker->connection->share_write_turns(write_turns_);
    sqlite3_busy_handler(handle, &Pool::wait_for_lock, worker.get());
    sqlite3_progress_handler(handle, progress_period, &Pool::stop_when_closed, this);
    for (;;) {
        if (!worker->call && !closed_) {
            lock.unlock();
            await_next_call(*worker);
            lock.lock();
        }
        worker->wake.wait(lock, [&] { return worker->call || closed_; });
        if (!worker->call) break;
        Call call = std::move(*worker->call);
        worker->call.reset();
        worker->called.store(false, std::memory_order_relaxed);
        lock.unlock();
        worker->releases_seen = releases_.load();
        Result<std::string> outcome = run(call.work, *worker->connection);
        lock.lock();
        if (!closed_ && !waiting_.empty()) {
            worker->call = std::move(waiting_.front());
            waiting_.pop_front();
        } else if (!closed_) {
            idle_.push_back(worker);
        }
        lock.unlock();
        released();
        call.reply(std::move(outcome));
        lock.lock();
    }
    lock.unlock();
    worker->connection.reset();
    lock.lock();
    leave(lock, *worker);
}

void Pool::await_next_call(const Worker& worker) {
    // A page that awaits each answer sends its next call moments after the
    // reply: looking out for it a little while before sleeping spares the
    // wake-up, which on a busy system would delay every call. Each look
    // gives the processor to any other thread that wants it: on a machine
    // with fewer processors than running threads, that one may be the
    // sender, and a thread that only looks would hold it off.
    const auto until = std::chrono::steady_clock::now() + next_call_patience;
    while (!worker.called.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

void Pool::leave(std::unique_lock<std::mutex>& lock, const Worker& worker) {
    std::erase_if(workers_, [&](const auto& w) { return w.get() == &worker; });
    Failed failed;
    std::function<void()> closed;
    if (!closed_) {
        // Its place is free again for a call that waits.
        open_more(failed);
    } else if (workers_.empty()) {
        closed = std::move(on_closed_);
    }
    lock.unlock();
    fail(failed, std::string(no_thread_text));
    if (closed) closed();
}

void Pool::close(std::function<void()> closed) {
    Failed unbegun = end(closed);
    fail(unbegun, std::string(closed_text));
    if (closed) closed();
}

std::vector<Pool::Call> Pool::close_handing_over(std::function<void()> closed) {
    std::vector<Call> unbegun = end(closed);
    if (closed) closed();
    return unbegun;
}

std::vector<Pool::Call> Pool::end(std::function<void()>& closed) {
    std::vector<Call> unbegun;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        idle_.clear();
        // A call handed to a connection was made before every waiting one.
        for (auto& worker : workers_) {
            if (worker->call) unbegun.push_back(*std::exchange(worker->call, std::nullopt));
            worker->wake.notify_one();
        }
        std::move(waiting_.begin(), waiting_.end(), std::back_inserter(unbegun));
        waiting_.clear();
        if (!workers_.empty()) on_closed_ = std::exchange(closed, nullptr);
    }
    {
        std::lock_guard lock(lock_mutex_);
        closing_ = true;
    }
    lock_released_.notify_all();
    write_turns_.end();
    return unbegun;
}

void Pool::fail(Failed& calls, const std::string& why) {
    for (auto& call : calls) call.reply(std::unexpected(why));
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void Pool::released() {
    {
        std::lock_guard lock(lock_mutex_);
        releases_.fetch_add(1, std::memory_order_relaxed);
    }
    lock_released_.notify_one();
}

int Pool::stop_when_closed(void* pool) {
    return static_cast<Pool*>(pool)->closing_.load(std::memory_order_relaxed) ? 1 : 0;
}

int Pool::wait_for_lock(void* raw, int attempts) {
    Worker& worker = *static_cast<Worker*>(raw);
    Pool& pool = worker.pool;
    auto now = std::chrono::steady_clock::now();
    if (attempts == 0) worker.waiting_since = now;
    std::unique_lock lock(pool.lock_mutex_);
    if (pool.closing_ || now - worker.waiting_since >= lock_patience) return 0;
    pool.lock_released_.wait_for(lock, lock_poll, [&] {
        return pool.closing_ ||
               pool.releases_.load(std::memory_order_relaxed) != worker.releases_seen;
    });
    worker.releases_seen = pool.releases_.load(std::memory_order_relaxed);
    return pool.closing_ ? 0 : 1;
}

}  // namespace kelm::sql
