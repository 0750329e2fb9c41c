#include <cerrno>
#include <cstring>

#include "io_error.hpp"
#include "platform/text/text.hpp"

namespace kelm::fs {

IoError IoError::last_os_error() { return IoError(errno); }

IoError IoError::from_system_code(int code) { return IoError(code); }

IoError IoError::disk_full() { return IoError(ENOSPC); }

std::string IoError::text() const {
    if (!message_.empty() || !code_) return message_;
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* description = strerror_r(code_.value(), buffer, sizeof buffer);
    return text::fill("{} (os error {})", text::trim_end_ascii(description), code_.value());
}

}  // namespace kelm::fs
