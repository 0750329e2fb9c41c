// How File::open_read makes a file to read from out of what the system
// opened, for the openers of fs that find the file their own way.
#pragma once

#include "file.hpp"

namespace kelm::fs::detail {

// The open file, when it is a regular file, ready for blocking reads. A
// folder fails with the system's "is a folder" error, a pipe, a device or
// anything else with "invalid argument"; the handle is closed then.
#ifdef _WIN32
IoResult<File> readable_file(void* handle);
#else
IoResult<File> readable_file(File opened);
#endif

}  // namespace kelm::fs::detail
