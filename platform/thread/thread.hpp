// Threads with a chosen stack size, and detached threads that report
// whether they could be started.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kelm::thread {

// Runs `body` on a new thread with the given stack size and name, and waits
// for it. Fails with the system's text when the thread cannot be created.
std::expected<void, std::string> run_and_join(std::size_t stack_size, const std::string& name,
                                              std::function<void()> body);

// Starts `body` on a new detached thread with the default stack size.
bool spawn_detached(std::function<void()> body);

// The number of processors this process may run on (its affinity), at least 1.
unsigned available_parallelism();

}  // namespace kelm::thread
