#include "archive_unpacker.hpp"

#include <zip.h>

#include <memory>

#include "plain_names.hpp"
#include "zip_failure.hpp"

namespace kelm::backup {

namespace {

constexpr std::size_t copy_buffer_size = 256 * 1024;
constexpr zip_uint32_t symlink_type_bits = 0120000;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

using Failure = std::unexpected<ZipError>;

Failure io(const fs::IoError& error) { return Failure(ZipError::io(error)); }

bool ends_in_separator(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Recorded by a Unix system with the link bits in its mode.
bool is_symlink(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    zip_uint32_t mode = attributes >> 16;
    return opsys == ZIP_OPSYS_UNIX && (mode & symlink_type_bits) == symlink_type_bits;
}

std::expected<void, ZipError> copy_entry(zip_t* za, zip_uint64_t index, const fs::Path& place,
                                         std::unique_ptr<char[]>& buffer) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
    if (!entry) return Failure(zip_failure(zip_get_error(za)));
    auto out = fs::File::create(place);
    if (!out) return io(out.error());
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(copy_buffer_size);
    // libzip compares the CRC-32 on the read that finds the end.
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.get(), copy_buffer_size);
        if (n < 0) return Failure(zip_failure(zip_file_get_error(entry.get())));
        if (n == 0) break;
        if (auto w = out->write_all({buffer.get(), static_cast<std::size_t>(n)}); !w) {
            return io(w.error());
        }
    }
    if (auto c = out->close(); !c) return io(c.error());
    return {};
}

std::expected<void, ZipError> unpack_entry(zip_t* za, zip_uint64_t index, const fs::Path& folder,
                                           std::unique_ptr<char[]>& buffer) {
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0) return Failure(zip_failure(zip_get_error(za)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return Failure(ZipError::unsupported(zip_reason::password_required));
    }
    std::string_view name = (st.valid & ZIP_STAT_NAME) ? st.name : "";
    auto components = entry_components(name);
    if (!components) return Failure(ZipError::invalid(zip_reason::invalid_file_path));
    fs::Path place = folder;
    for (std::string_view component : *components) place = fs::join(place, component);
    if (!components->empty()) {
        if (auto made = fs::create_dir_all(place.parent_path()); !made) return io(made.error());
    }
    if (is_symlink(za, index)) return Failure(ZipError::invalid(zip_reason::symlink));
    if (ends_in_separator(name)) {
        if (auto made = fs::create_dir_all(place); !made) return io(made.error());
        return {};
    }
    if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
        (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
        return Failure(ZipError::unsupported(zip_reason::compression_method));
    }
    return copy_entry(za, index, place, buffer);
}

}  // namespace

std::expected<void, ZipError> unpack_archive(fs::File archive, const fs::Path& folder) {
    int code = 0;
    int fd = archive.release();
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_fdopen(fd, ZIP_RDONLY, &code));
    if (!za) {
        fs::File::adopt(fd);  // still ours: closed here
        return Failure(zip_failure(code));
    }
    std::unique_ptr<char[]> buffer;
    zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (auto ok = unpack_entry(za.get(), static_cast<zip_uint64_t>(i), folder, buffer); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace kelm::backup
