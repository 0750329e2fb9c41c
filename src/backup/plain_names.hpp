// Tests of names and relative paths that reach the host from outside (a
// command argument, a folder-export request, a backup archive) before they
// are joined into a path. They look at the text alone and touch no file.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/paths/path_rules.hpp"

namespace kelm::backup {

// Not empty, neither "." nor "..", and none of "/", "\" and ":" (so neither
// a separator nor a drive or stream designator); on Windows also no name
// that Windows takes as another (a trailing dot or space, a device name).
using paths::is_plain_name;

// One or more plain names joined by "/" or "\": no leading, trailing or
// doubled separator.
bool is_plain_relative_path(std::string_view path);

// The folder joined with a plain relative path one name at a time, so that
// "\" separates names as "/" does, on every system.
fs::Path join_relative(const fs::Path& folder, std::string_view plain_relative_path);

// The place of an archive entry below the folder it is unpacked into: the
// name taken apart at "/" and "\", with "." (and the empty piece between two
// separators) dropped and ".." taking away the piece before it. Nothing when
// the name holds a NUL, begins with a root or a drive, climbs above the
// folder, or has a piece holding ":" or one the system would not keep as
// written (Windows).
std::optional<std::vector<std::string_view>> entry_components(std::string_view name);

}  // namespace kelm::backup
