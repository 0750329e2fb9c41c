/*
 * Rewrites the version-made-by field of every central directory record in a finished archive, and
 * of the ZIP64 end record when there is one. The directory is found from the end record at the
 * file's tail, switching to the 64-bit values when a ZIP64 locator sits just before it. The whole
 * directory is then read, patched in memory and written back in one write.
 */
#include "version_made_by.hpp"

#include <array>
#include <string>

#include "zip_records.hpp"

namespace kelm::backup {

namespace {

using namespace zip_records;

// Little-endian, as ZIP fields are.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

std::unexpected<ZipError> malformed() {
    return std::unexpected(ZipError::invalid("unexpected archive layout"));
}

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

}  // namespace

std::expected<void, ZipError> set_version_made_by(fs::File& archive, std::uint16_t version) {
    auto io = [](const fs::IoError& e) { return std::unexpected(ZipError::io(e)); };
    auto read = [&](std::uint64_t at, std::size_t n) -> std::expected<std::string, ZipError> {
        std::string bytes(n, '\0');
        auto got = archive.read_at(at, bytes);
        if (!got) return io(got.error());
        if (*got != n) return malformed();
        return bytes;
    };

    auto file_size = archive.size();
    if (!file_size) return io(file_size.error());
    if (*file_size < end_size) return malformed();
    // The end record is taken to be the last end_size bytes. An archive comment would move it, so
    // a nonzero comment length at offset 20 is refused below.
    const std::uint64_t end_at = *file_size - end_size;
    auto end = read(end_at, end_size);
    if (!end) return std::unexpected(end.error());
    if (field<std::uint32_t>(*end, 0) != end_signature || field<std::uint16_t>(*end, 20) != 0)
        return malformed();
    Directory dir{field<std::uint16_t>(*end, 10), field<std::uint32_t>(*end, 12),
                  field<std::uint32_t>(*end, 16)};

    if (end_at >= locator_size) {
        auto locator = read(end_at - locator_size, locator_size);
        if (!locator) return std::unexpected(locator.error());
        if (field<std::uint32_t>(*locator, 0) == locator_signature) {
            std::uint64_t zip64_at = field<std::uint64_t>(*locator, 8);
            auto zip64 = read(zip64_at, end64_size);
            if (!zip64) return std::unexpected(zip64.error());
            if (field<std::uint32_t>(*zip64, 0) != end64_signature) return malformed();
            // The 64-bit entry count, directory size and directory offset replace the narrower
            // ones of the end record.
            dir = {field<std::uint64_t>(*zip64, 32), field<std::uint64_t>(*zip64, 40),
                   field<std::uint64_t>(*zip64, 48)};
            std::string field(2, '\0');
            put16(field, 0, version);
            if (auto w = archive.write_at(zip64_at + 12, field); !w) return io(w.error());
        }
    }

    auto records = read(dir.offset, static_cast<std::size_t>(dir.size));
    if (!records) return std::unexpected(records.error());
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        // Each record must fit in what was read and must start with the central signature.
        if (at + central_size > records->size() ||
            field<std::uint32_t>(*records, at) != central_signature) {
            return malformed();
        }
        put16(*records, at + 4, version);
        // The record's length is the fixed part plus the name, extra-field and comment lengths at
        // 28, 30 and 32. For example, a 10-byte name and 20 bytes of extra field advance by
        // central_size + 30.
        at += central_size + field<std::uint16_t>(*records, at + 28) +
              field<std::uint16_t>(*records, at + 30) + field<std::uint16_t>(*records, at + 32);
    }
    // The records must fill the directory exactly, with nothing left between the last one and the
    // directory's stated end.
    if (at != records->size()) return malformed();
    if (auto w = archive.write_at(dir.offset, *records); !w) return io(w.error());
    return {};
}

}  // namespace kelm::backup
