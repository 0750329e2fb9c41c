/*
 * Reads the central directory straight from the archive file for checks made alongside libzip.
 * end_records scans the tail backward for end records, follows a ZIP64 locator when one precedes a
 * record, and keeps those whose directory fits before them. check_directory_bound rejects any
 * oversized candidate, while read_central_directory takes the first candidate that parses, the
 * last one in the file. parse_entries decodes each record and its extra fields, find_data_ends
 * reads local headers to learn where data stops, and check_no_overlap compares those ends.
 */
#include "central_directory.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>

#include "zip_records.hpp"

namespace kelm::backup {

namespace {

using namespace zip_records;

constexpr std::size_t max_comment = 0xFFFF;
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t unicode_path_field = 0x7075;
constexpr std::uint32_t in_zip64_field = 0xFFFFFFFF;

// Clamps instead of wrapping, so a huge offset or size from the archive gives an end past the
// directory, which the overlap check refuses, rather than a small wrapped value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::optional<std::string> read_exactly(fs::File& archive, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    auto got = archive.read_at(offset, bytes);
    if (!got || *got != size) return std::nullopt;
    return bytes;
}

struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
};

// Every end record in the archive's tail whose directory lies before it (or
// before its ZIP64 record) and has room for the entries it counts; the last
// first.
std::vector<EndRecord> end_records(fs::File& archive) {
    auto archive_size = archive.size();
    if (!archive_size) return {};
    // The tail covers the fixed end record, the longest comment it may carry and a ZIP64 locator
    // before it; an archive smaller than that is read whole.
    const std::size_t tail_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(*archive_size, end_size + max_comment + locator_size));
    const std::uint64_t tail_start = *archive_size - tail_size;
    auto tail = read_exactly(archive, tail_start, tail_size);
    if (!tail || tail_size < end_size) return {};
    std::vector<EndRecord> found;
    // Starts at the last offset where a whole end record fits and counts down through zero, so
    // candidates come out last first; `at-- > 0` keeps the unsigned index from wrapping.
    for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
        if (field<std::uint32_t>(*tail, at) != end_signature) continue;
        EndRecord end{field<std::uint16_t>(*tail, at + 10), field<std::uint32_t>(*tail, at + 12),
                      field<std::uint32_t>(*tail, at + 16)};
        std::uint64_t limit = tail_start + at;
        // The ZIP64 end record's 64-bit values replace the record's own, and the directory must
        // then end before that ZIP64 record; a candidate whose ZIP64 record cannot be read is
        // dropped.
        if (at >= locator_size &&
            field<std::uint32_t>(*tail, at - locator_size) == locator_signature) {
            limit = field<std::uint64_t>(*tail, at - locator_size + 8);
            auto end64 = read_exactly(archive, limit, end64_size);
            if (!end64 || field<std::uint32_t>(*end64, 0) != end64_signature) continue;
            end = {field<std::uint64_t>(*end64, 32), field<std::uint64_t>(*end64, 40),
                   field<std::uint64_t>(*end64, 48)};
        }
        // Written as subtractions so large values cannot overflow; the count must fit at
        // central_size bytes per record, so 10 entries need at least 10 × central_size bytes.
        if (end.directory_offset > limit || end.directory_size > limit - end.directory_offset ||
            end.entries > end.directory_size / central_size) {
            continue;
        }
        found.push_back(end);
    }
    return found;
}

// The fields that the record leaves to the ZIP64 field, and the name of a
// Unicode Path field made for this very name (libzip's checksum is over the
// name as it shows it, NUL turned into a space). False when the ZIP64 field
// is too short for what it must hold.
bool apply_extra_fields(CentralEntry& entry, std::string_view extra) {
    // Walks id/length/data blocks; a block whose length runs past the end stops the walk without
    // failing the entry.
    while (extra.size() >= 4) {
        const auto id = field<std::uint16_t>(extra, 0);
        const auto length = field<std::uint16_t>(extra, 2);
        if (length > extra.size() - 4) break;
        std::string_view data = extra.substr(4, length);
        extra.remove_prefix(4 + length);
        if (id == zip64_field) {
            // Only values equal to in_zip64_field are read, in this fixed order, each taking the
            // next 8 bytes; when only local_offset is marked, its value is the field's first 8
            // bytes.
            for (std::uint64_t* value :
                 {&entry.size, &entry.compressed_size, &entry.local_offset}) {
                if (*value != in_zip64_field) continue;
                if (data.size() < 8) return false;
                *value = field<std::uint64_t>(data, 0);
                data.remove_prefix(8);
            }
        } else if (id == unicode_path_field && data.size() >= 5 && data[0] == 1) {
            std::string shown = entry.name;
            std::replace(shown.begin(), shown.end(), '\0', ' ');
            auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(shown.data()),
                               static_cast<uInt>(shown.size()));
            if (crc == field<std::uint32_t>(data, 1)) {
                entry.name = data.substr(5);
                entry.utf8_name = true;
            }
        }
    }
    return true;
}

std::optional<std::vector<CentralEntry>> parse_entries(std::string_view directory,
                                                       std::uint64_t offset, std::uint64_t count) {
    std::vector<CentralEntry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // `at` never passes directory.size(), since each step adds only lengths already checked
        // against the bytes left, so these subtractions cannot wrap.
        if (directory.size() - at < central_size ||
            field<std::uint32_t>(directory, at) != central_signature) {
            return std::nullopt;
        }
        const std::size_t name_length = field<std::uint16_t>(directory, at + 28);
        const std::size_t extra_length = field<std::uint16_t>(directory, at + 30);
        const std::size_t comment_length = field<std::uint16_t>(directory, at + 32);
        if (directory.size() - at - central_size < name_length + extra_length + comment_length) {
            return std::nullopt;
        }
        CentralEntry entry;
        entry.record_offset = offset + at;
        entry.flags = field<std::uint16_t>(directory, at + central_flags_at);
        entry.utf8_name = (entry.flags & utf8_name_flag) != 0;
        entry.crc = field<std::uint32_t>(directory, at + 16);
        entry.compressed_size = field<std::uint32_t>(directory, at + 20);
        entry.size = field<std::uint32_t>(directory, at + 24);
        entry.local_offset = field<std::uint32_t>(directory, at + 42);
        entry.name = directory.substr(at + central_size, name_length);
        if (!apply_extra_fields(entry,
                                directory.substr(at + central_size + name_length, extra_length))) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
        at += central_size + name_length + extra_length + comment_length;
    }
    return entries;
}

// Where each entry's data ends, by its local header; one that cannot be read
// is counted without name and extra field (libzip refuses the entry when it
// comes to it).
void find_data_ends(fs::File& archive, std::vector<CentralEntry>& entries) {
    for (auto& entry : entries) {
        std::uint64_t header = local_size;
        auto local = read_exactly(archive, entry.local_offset, local_size);
        if (local && field<std::uint32_t>(*local, 0) == local_signature) {
            header +=
                field<std::uint16_t>(*local, 26) + std::uint64_t{field<std::uint16_t>(*local, 28)};
        }
        // Offset 1000, a 9-byte name, no extra field and 100 compressed bytes end at 1000 +
        // local_size + 109.
        entry.data_end =
            saturating_add(saturating_add(entry.local_offset, header), entry.compressed_size);
    }
}

}  // namespace

std::expected<void, ZipError> check_directory_bound(fs::File& archive) {
    for (const EndRecord& end : end_records(archive)) {
        if (end.directory_size > max_directory_size) {
            return std::unexpected(ZipError::invalid(zip_reason::directory_too_large));
        }
    }
    return {};
}

std::optional<CentralDirectory> read_central_directory(fs::File& archive) {
    for (const EndRecord& end : end_records(archive)) {
        // An oversized candidate is skipped instead of read, keeping every read within
        // max_directory_size.
        if (end.directory_size > max_directory_size) continue;
        auto bytes = read_exactly(archive, end.directory_offset,
                                  static_cast<std::size_t>(end.directory_size));
        if (!bytes) continue;
        auto entries = parse_entries(*bytes, end.directory_offset, end.entries);
        if (!entries) continue;
        find_data_ends(archive, *entries);
        return CentralDirectory{end.directory_offset, std::move(*entries)};
    }
    return std::nullopt;
}

std::expected<void, ZipError> check_no_overlap(const CentralDirectory& directory) {
    const auto& entries = directory.entries;
    // Sorts indices by local offset, leaving the entries in directory order; each entry must start
    // at or after the previous one's data end.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].local_offset < entries[b].local_offset;
    });
    std::uint64_t end = 0;
    for (std::size_t i : order) {
        // Entries at 0 ending at 500 and at 400 overlap since 400 < 500; a second entry at exactly
        // 500 is allowed.
        if (entries[i].local_offset < end) {
            return std::unexpected(ZipError::invalid(zip_reason::overlapping_entries));
        }
        end = entries[i].data_end;
    }
    // `end` is now the data end of the entry with the highest offset, which must not run into the
    // directory; with no entries it stays 0 and passes.
    if (end > directory.offset) {
        return std::unexpected(ZipError::invalid(zip_reason::overlapping_entries));
    }
    return {};
}

}  // namespace kelm::backup
