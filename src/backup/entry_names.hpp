// What the name of an archive's entry means, decided here for writing and
// reading alike. A backup gives every name as UTF-8 and flags it so exactly
// when it is not ASCII. libzip goes by a guess of its own instead, which
// takes a name holding a control character (legal in a name on Linux) for
// code page 437: it writes the name without the flag, and reads it back
// converted into other characters.
#pragma once

#include <zip.h>

#include <expected>
#include <string>
#include <string_view>

#include "backup_error.hpp"
#include "central_directory.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// Whether the name carries the UTF-8 flag: exactly when it is not ASCII.
bool needs_utf8_flag(std::string_view name);

// Sets the UTF-8 flag of every entry of a finished archive, in its central
// record and its local header, as its name needs it. No checksum covers the
// flags, so they are set in place.
std::expected<void, ZipError> set_utf8_flags(fs::File& archive);

// The entry's name as text. Its stored bytes, where the archive gives them
// as UTF-8 or they are valid UTF-8 without the flag (ASCII; what earlier
// backups wrote for a name with a control character; what many tools write
// that never set the flag). Other bytes without the flag are code page 437,
// the format's default, converted by libzip.
std::expected<std::string, ZipError> entry_name(zip_t* za, zip_uint64_t index,
                                                const CentralEntry& entry);

}  // namespace kelm::backup
