// Unpacks a ZIP archive into a folder, keeping every entry inside it.
#pragma once

#include <expected>

#include "backup_error.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// Opens the archive on the file (taken over) and unpacks its entries in the
// order of the central directory; the first refused or failing entry ends
// the work, leaving the entries before it (never a part of its own). Only
// plain folders and files are made, with no time, attribute or permission
// from the archive.
//
// Archives that would fill the disk are refused before anything is staged:
// a central directory over its bound, entries whose data overlap, entries
// that declare more than the disk has free. An entry that inflates to more
// or less than it declares is stopped there and empties the folder again.
std::expected<void, ZipError> unpack_archive(fs::File archive, const fs::Path& folder);

}  // namespace kelm::backup
