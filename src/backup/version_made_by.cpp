#include "version_made_by.hpp"

#include <array>
#include <string>

namespace kelm::backup {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_fixed_size = 46;

std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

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
    const std::uint64_t end_at = *file_size - end_size;
    auto end = read(end_at, end_size);
    if (!end) return std::unexpected(end.error());
    if (little(*end, 0, 4) != end_signature || little(*end, 20, 2) != 0) return malformed();
    Directory dir{little(*end, 10, 2), little(*end, 12, 4), little(*end, 16, 4)};

    if (end_at >= zip64_locator_size) {
        auto locator = read(end_at - zip64_locator_size, zip64_locator_size);
        if (!locator) return std::unexpected(locator.error());
        if (little(*locator, 0, 4) == zip64_locator_signature) {
            std::uint64_t zip64_at = little(*locator, 8, 8);
            auto zip64 = read(zip64_at, zip64_end_size);
            if (!zip64) return std::unexpected(zip64.error());
            if (little(*zip64, 0, 4) != zip64_end_signature) return malformed();
            dir = {little(*zip64, 32, 8), little(*zip64, 40, 8), little(*zip64, 48, 8)};
            std::string field(2, '\0');
            put16(field, 0, version);
            if (auto w = archive.write_at(zip64_at + 12, field); !w) return io(w.error());
        }
    }

    auto records = read(dir.offset, static_cast<std::size_t>(dir.size));
    if (!records) return std::unexpected(records.error());
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        if (at + central_fixed_size > records->size() ||
            little(*records, at, 4) != central_signature) {
            return malformed();
        }
        put16(*records, at + 4, version);
        at += central_fixed_size + little(*records, at + 28, 2) + little(*records, at + 30, 2) +
              little(*records, at + 32, 2);
    }
    if (at != records->size()) return malformed();
    if (auto w = archive.write_at(dir.offset, *records); !w) return io(w.error());
    return {};
}

}  // namespace kelm::backup
