// Unpacks a ZIP archive into a folder, keeping every entry inside it.
#pragma once

#include <expected>

#include "backup_error.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// Opens the archive on the file (taken over) and unpacks its entries in the
// order of the central directory; the first refused or failing entry ends
// the work, leaving the entries before it. Only plain folders and files are
// made, with no time, attribute or permission from the archive.
std::expected<void, ZipError> unpack_archive(fs::File archive, const fs::Path& folder);

}  // namespace kelm::backup
