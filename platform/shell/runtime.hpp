// The asynchronous task runtime: a pool of worker threads.
#pragma once

#include <functional>
#include <memory>

namespace kelm::shell {

class Runtime {
  public:
    explicit Runtime(unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts the task; nobody waits for it. A stop inside it ends the task only.
    void spawn(std::function<void()> task);
    // Waits until every spawned task has ended and stops the workers.
    void join();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelm::shell
