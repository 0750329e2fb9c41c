/*
 * Keeps each entry's UTF-8 flag in line with its name after libzip has written the archive, and
 * reads names back by the same rule. set_utf8_flags walks the central directory and rewrites the
 * flags in place, in both headers of each entry whose flag disagrees with needs_utf8_flag;
 * entry_name takes the stored bytes when flagged or valid UTF-8 and otherwise falls back to
 * libzip's strict conversion.
 */
#include "entry_names.hpp"

#include <algorithm>

#include "platform/text/text.hpp"
#include "zip_failure.hpp"
#include "zip_records.hpp"

namespace kelm::backup {

namespace {

using namespace zip_records;

// Sets or clears the flag in the two bytes at `at`.
fs::IoResult<void> put_utf8_flag(fs::File& archive, std::uint64_t at, bool utf8) {
    // The flags are two little-endian bytes: rebuilt low byte first and written back over the same
    // two, other bits unchanged.
    char bytes[2];
    auto got = archive.read_at(at, bytes);
    if (!got) return std::unexpected(got.error());
    // A short read means the offset lies past the archive's end.
    if (*got != sizeof bytes)
        return std::unexpected(fs::IoError::with_message("archive cut short"));
    auto flags = field<std::uint16_t>(std::string_view(bytes, sizeof bytes), 0);
    flags = utf8 ? flags | utf8_name_flag : flags & ~utf8_name_flag;
    const char out[2] = {static_cast<char>(flags & 0xff), static_cast<char>(flags >> 8)};
    return archive.write_at(at, std::string_view(out, sizeof out));
}

}  // namespace

bool needs_utf8_flag(std::string_view name) {
    // Only bytes at or above 0x80 count, so a control character such as 0x01 needs no flag.
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::expected<void, ZipError> set_utf8_flags(fs::File& archive) {
    auto directory = read_central_directory(archive);
    // Any failure to read the directory is reported as a layout error, not as I/O.
    if (!directory) return std::unexpected(ZipError::invalid("unexpected archive layout"));
    for (const CentralEntry& entry : directory->entries) {
        const bool utf8 = needs_utf8_flag(entry.name);
        // libzip writes the same flags into both headers.
        if (utf8 == ((entry.flags & utf8_name_flag) != 0)) continue;
        // Both the central record and the local header are rewritten; an I/O error stops at once,
        // leaving earlier entries already changed.
        for (std::uint64_t at :
             {entry.record_offset + central_flags_at, entry.local_offset + local_flags_at}) {
            if (auto ok = put_utf8_flag(archive, at, utf8); !ok) {
                return std::unexpected(ZipError::io(ok.error()));
            }
        }
    }
    return {};
}

std::expected<std::string, ZipError> entry_name(zip_t* za, zip_uint64_t index,
                                                const CentralEntry& entry) {
    if (entry.utf8_name || text::is_valid_utf8(entry.name)) return entry.name;
    // libzip, shown no flag, converts from code page 437 whatever it guesses.
    const char* converted = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    // A null name becomes this module's error, built from libzip's current error state.
    if (!converted) return std::unexpected(zip_failure(zip_get_error(za)));
    return std::string(converted);
}

}  // namespace kelm::backup
