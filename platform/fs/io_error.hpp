// An I/O failure and its text: the system's description of the error code,
// trailing white space removed, then " (os error N)".
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace kelm::fs {

class IoError {
  public:
    explicit IoError(std::error_code code) : code_(code) {}
    // A C library errno value; on Windows that is not the system's own code.
    explicit IoError(int errno_value) : code_(errno_value, std::generic_category()) {}
    // A failure that carries a fixed message of its own instead of a code.
    static IoError with_message(std::string message) {
        IoError e{std::error_code{}};
        e.message_ = std::move(message);
        return e;
    }
    // The failure of a path that cannot be handed to the system (it holds NUL).
    static IoError nul_in_path() { return with_message("path holds a NUL character"); }
    static IoError last_os_error();
    // A code as the system reports it beneath a library: errno on POSIX, the
    // system's own error code on Windows.
    static IoError from_system_code(int code);
    // The system's "disk full".
    static IoError disk_full();

    std::error_code code() const { return code_; }
    std::string text() const;

  private:
    std::error_code code_;
    std::string message_;
};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace kelm::fs
