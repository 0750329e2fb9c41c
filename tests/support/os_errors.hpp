// The texts of the system failures that tests provoke, as each platform words
// them, and the separator that the platform's joins put.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "platform/fs/io_error.hpp"

namespace kelm::test {

#ifdef _WIN32
inline std::string system_text(unsigned long code) {
    return fs::IoError(std::error_code(static_cast<int>(code), std::system_category())).text();
}
// A file or folder that is not there.
inline fs::IoError not_found_error() {
    return fs::IoError(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
}
inline std::string not_found_text() { return not_found_error().text(); }
// A folder opened, copied or removed as a file.
inline std::string is_a_directory_text() { return system_text(ERROR_ACCESS_DENIED); }
// A file removed as a folder tree.
inline std::string not_a_directory_text() { return system_text(ERROR_DIRECTORY); }
inline constexpr const char* separator = "\\";
#else
inline fs::IoError not_found_error() { return fs::IoError(ENOENT); }
inline std::string not_found_text() { return "No such file or directory (os error 2)"; }
inline std::string is_a_directory_text() { return "Is a directory (os error 21)"; }
inline std::string not_a_directory_text() { return "Not a directory (os error 20)"; }
// A pipe or a device read where a file is expected.
inline std::string not_a_regular_file_text() { return "Invalid argument (os error 22)"; }
inline constexpr const char* separator = "/";
#endif

}  // namespace kelm::test
