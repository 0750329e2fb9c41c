// Rewrites the "version made by" of a finished archive: libzip always writes
// its own version there and offers no call to choose it. No checksum covers
// the field, so it is set in place.
#pragma once

#include <cstdint>
#include <expected>

#include "backup_error.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// Unix (host 3), ZIP format version 4.5.
inline constexpr std::uint16_t made_by_unix_4_5 = 0x032D;

// Sets the field in every central-directory record, and in the ZIP64 end
// record when there is one, of an archive without an archive comment.
std::expected<void, ZipError> set_version_made_by(fs::File& archive, std::uint16_t version);

}  // namespace kelm::backup
