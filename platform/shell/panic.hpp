// Fatal stops. A stop writes its message to the error stream and unwinds its
// thread: out of the event loop it ends the process with status 101; inside
// a task it ends only that task.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kelm::shell {

inline constexpr int fatal_exit_status = 101;

class Panic : public std::exception {
  public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

[[noreturn]] void fatal(std::string_view message);

}  // namespace kelm::shell
