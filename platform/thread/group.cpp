#include "group.hpp"

#include <system_error>
#include <utility>

namespace kelm::thread {

bool Group::spawn(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    // Done with their bodies, they only return now: joining them is brief,
    // and keeps the list as short as the threads that run.
    for (std::thread& done : finished_) done.join();
    finished_.clear();
    auto self = running_.emplace(running_.end());
    try {
        // The thread ends through `ended`, which takes the lock held here,
        // so its handle is in place before it is moved.
        *self = std::thread([this, self, body = std::move(body)]() mutable {
            body();
            body = nullptr;
            ended(self);
        });
    } catch (const std::system_error&) {
        running_.erase(self);
        return false;
    }
    return true;
}

void Group::ended(std::list<std::thread>::iterator self) {
    std::lock_guard lock(mutex_);
    finished_.push_back(std::move(*self));
    running_.erase(self);
    if (running_.empty()) none_running_.notify_all();
}

void Group::join() {
    std::unique_lock lock(mutex_);
    none_running_.wait(lock, [&] { return running_.empty(); });
    std::vector<std::thread> finished = std::exchange(finished_, {});
    lock.unlock();
    for (std::thread& done : finished) done.join();
}

}  // namespace kelm::thread
