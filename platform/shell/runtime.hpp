// The asynchronous task runtime: a pool of worker threads.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace kelm::shell {

class Runtime {
  public:
    // Starts the workers: `threads` of them, or one per processor (at least
    // two) for 0. Fails with the system's text when a worker thread cannot be
    // created; the workers started before it are stopped again.
    static std::expected<std::unique_ptr<Runtime>, std::string> start(unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts the task; nobody waits for it. A stop inside it ends the task only.
    void spawn(std::function<void()> task);
    // Waits until every spawned task has ended and stops the workers.
    void join();

  private:
    struct Impl;
    explicit Runtime(unsigned threads);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelm::shell
