// Threads that run on their own but are waited for together.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kelm::thread {

// Each thread runs its body and ends by itself; the group's owner waits for
// all of them before it goes, their thread-local clean-up included. A
// process that exits while a thread still runs that clean-up can hang for
// good in the Windows thread library (key deletion at exit against a thread
// ending), so threads that outlive their work are not left detached.
class Group {
  public:
    Group() = default;
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // Waits for every thread of the group.
    ~Group() { join(); }

    // Starts `body` on a new thread of the group; false when no thread can
    // be created. The body's captures are destroyed on its thread.
    bool spawn(std::function<void()> body);

    // Waits until every thread of the group has ended. Never called from one
    // of them.
    void join();

  private:
    void ended(std::list<std::thread>::iterator self);

    std::mutex mutex_;
    std::condition_variable none_running_;
    std::list<std::thread> running_;
    // Threads whose bodies are done; joined by the next spawn or join.
    std::vector<std::thread> finished_;
};

}  // namespace kelm::thread
