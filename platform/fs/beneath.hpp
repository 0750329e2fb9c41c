// Opening a file below a folder that is the boundary of what may be reached:
// no link on the way leads out of it.
#pragma once

#include <span>
#include <string_view>

#include "file.hpp"

namespace kelm::fs {

// Opens for reading, as File::open_read does, the file that `names` (one
// plain name per step) lead to below `folder`, following no link at any
// step: a symbolic link (on Windows any reparse point, a junction too) where
// a name leads fails with the system's error for a link met (ELOOP; on
// Windows "the name of the file cannot be resolved"). The folder itself is
// opened as it is found. A name that is empty, "." or "..", or that holds a
// separator, fails with "invalid argument" before anything is opened.
IoResult<File> open_read_beneath(const Path& folder, std::span<const std::string_view> names);

#ifndef _WIN32
namespace detail {
// The same by a walk of single steps, which stands in where the kernel has
// no openat2; callable on its own so that it is tested on kernels that have.
IoResult<File> open_read_beneath_walking(const Path& folder,
                                         std::span<const std::string_view> names);
}  // namespace detail
#endif

}  // namespace kelm::fs
