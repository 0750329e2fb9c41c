// The names of the host's temporary files, the same on every platform.
#pragma once

#include <chrono>
#include <string_view>

#include "fs.hpp"

namespace kelm::fs::detail {

// A path in the folder of `target` named ".kelm-", six random lower-case
// letters and digits, and ".partial".
Path temp_path_beside(const Path& target);

// A temporary unwritten for this long belongs to a process that ended: a
// live copy writes all the time, and one that stalls holds its file open.
inline constexpr std::chrono::hours abandoned_after{1};

}  // namespace kelm::fs::detail
