/*
 * Windows side of IoError: it records the thread's last system error, or a given code, in the
 * system category, and builds text from the system's description for system codes or from the C
 * library's wording for other categories, followed by the number.
 */
#include <windows.h>

#include "io_error.hpp"
#include "platform/text/text.hpp"
#include "platform/text/utf16.hpp"

namespace kelm::fs {

IoError IoError::last_os_error() {
    return IoError(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

IoError IoError::from_system_code(int code) {
    return IoError(std::error_code(code, std::system_category()));
}

IoError IoError::disk_full() { return from_system_code(ERROR_DISK_FULL); }

namespace {

// The system's own description of a Windows error code, in the user's language.
std::string describe(DWORD code) {
    wchar_t* buffer = nullptr;
    // With the allocate flag, the system allocates the text and stores its address through the
    // cast pointer; LocalFree must release it.
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A result of zero means there is no description, so nothing was allocated to free.
    if (n == 0) return text::fill("Unknown error {}", static_cast<unsigned long>(code));
    // The text is copied before LocalFree, because the buffer is invalid after that call.
    std::u16string units(buffer, buffer + n);
    ::LocalFree(buffer);
    return text::utf8_lossy_from_utf16(units);
}

}  // namespace

std::string IoError::text() const {
    if (!message_.empty() || !code_) return message_;
    // Codes of the C library (from std::filesystem) keep its own wording.
    std::string description = code_.category() == std::system_category()
                                  ? describe(static_cast<DWORD>(code_.value()))
                                  : code_.message();
    return text::fill("{} (os error {})", text::trim_end_ascii(description), code_.value());
}

}  // namespace kelm::fs
