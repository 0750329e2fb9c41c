// An archive's central directory, read from its bytes alongside libzip for
// what libzip keeps to itself: each name with its stored bytes (libzip turns
// a NUL into a space) and where each entry's data lies (so that entries
// sharing data are found before anything is inflated). Also the bound that
// keeps libzip from loading a directory of any size.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "backup_error.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// The most central directory that an archive may carry: some 400,000
// documents under the names a backup gives them. libzip holds about five
// times a directory's size in memory.
inline constexpr std::uint64_t max_directory_size = std::uint64_t{64} << 20;

struct CentralEntry {
    // The name libzip goes by, as stored: the record's own, or the UTF-8 one
    // of an Info-ZIP Unicode Path field that matches it.
    std::string name;
    // The archive gives the name as UTF-8: the record's flag, or the field.
    bool utf8_name = false;
    // Where the record begins in the archive, and its general-purpose flags.
    std::uint64_t record_offset = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;  // declared, once inflated
    std::uint64_t local_offset = 0;
    // The end of the entry's data: its local header, name, extra field and
    // compressed bytes.
    std::uint64_t data_end = 0;
};

struct CentralDirectory {
    std::uint64_t offset = 0;
    std::vector<CentralEntry> entries;
};

// Refuses an archive with an end record (every candidate libzip may take)
// whose directory is larger than `max_directory_size`. Any other damage is
// left to libzip to name.
std::expected<void, ZipError> check_directory_bound(fs::File& archive);

// The central directory of the last end record whose directory reads whole;
// nothing when none does.
std::optional<CentralDirectory> read_central_directory(fs::File& archive);

// Refuses entries whose data overlap one another or the central directory,
// as in an archive that lists one compressed stream many times over.
std::expected<void, ZipError> check_no_overlap(const CentralDirectory& directory);

}  // namespace kelm::backup
