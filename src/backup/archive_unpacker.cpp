#include "archive_unpacker.hpp"

#include <zip.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "central_directory.hpp"
#include "entry_names.hpp"
#include "plain_names.hpp"
#include "unflagged_source.hpp"
#include "zip_failure.hpp"

namespace kelm::backup {

namespace {

constexpr std::size_t copy_buffer_size = 256 * 1024;
constexpr zip_uint32_t symlink_type_bits = 0120000;
// No system takes a longer path; a bound also keeps the folders on the way
// (one per component) few.
constexpr std::size_t max_name_length = 4096;
// What the disk gives each staged file at least, so that many small entries
// count for what they take.
constexpr std::uint64_t block_size = 4096;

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

// libzip lists what the directory read from the bytes lists: the same
// entries in the same order, the names as libzip shows them (a NUL turned
// into a space).
bool same_listing(zip_t* za, const CentralDirectory& directory) {
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(directory.entries.size())) {
        return false;
    }
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const CentralEntry& entry = directory.entries[i];
        zip_stat_t st;
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
        constexpr zip_uint64_t wanted = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        if ((st.valid & wanted) != wanted) return false;
        std::string shown = entry.name;
        std::replace(shown.begin(), shown.end(), '\0', ' ');
        if (shown != st.name || st.size != entry.size || st.comp_size != entry.compressed_size ||
            ((st.valid & ZIP_STAT_CRC) && st.crc != entry.crc)) {
            return false;
        }
    }
    return true;
}

// What the disk must hold for the whole archive, by the entries' own word.
std::uint64_t staged_size(const CentralDirectory& directory) {
    std::uint64_t total = 0;
    for (const auto& entry : directory.entries) {
        std::uint64_t blocks = entry.size / block_size + (entry.size % block_size != 0);
        std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
        if (blocks > room / block_size) return std::numeric_limits<std::uint64_t>::max();
        total += blocks * block_size;
    }
    return total;
}

// The entry's data inflated into a new file that takes the place's name only
// when the data was read to its end (libzip compares the CRC-32 on the read
// that finds it) and came to exactly `declared` bytes. Reading stops one byte
// past `declared`, so an entry that inflates to more is never inflated whole.
// False when the size was wrong; nothing is left at the place then.
std::expected<bool, ZipError> inflate_entry(zip_t* za, zip_uint64_t index, std::uint64_t declared,
                                            const fs::Path& place,
                                            std::unique_ptr<char[]>& buffer) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
    if (!entry) return Failure(zip_failure(zip_get_error(za)));
    auto temp = fs::create_temp_beside(place);
    if (!temp) return io(temp.error());
    auto discard = [&](auto failure) {
        (void)temp->file.close();
        (void)fs::remove_file(temp->path);
        return failure;
    };
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(copy_buffer_size);
    const std::uint64_t limit =
        declared == std::numeric_limits<std::uint64_t>::max() ? declared : declared + 1;
    std::uint64_t done = 0;
    while (done < limit) {
        auto want =
            static_cast<zip_uint64_t>(std::min<std::uint64_t>(copy_buffer_size, limit - done));
        zip_int64_t n = zip_fread(entry.get(), buffer.get(), want);
        if (n < 0) return discard(Failure(zip_failure(zip_file_get_error(entry.get()))));
        if (n == 0) break;
        if (auto w = temp->file.write_all({buffer.get(), static_cast<std::size_t>(n)}); !w) {
            return discard(io(w.error()));
        }
        done += static_cast<std::uint64_t>(n);
    }
    if (done != declared) return discard(false);
    if (auto c = temp->file.close(); !c) return discard(io(c.error()));
    if (auto r = fs::rename(temp->path, place); !r) return discard(io(r.error()));
    return true;
}

// Empties the folder again: an archive that lies about what it holds keeps
// nothing staged. A failure here leaves what could not be removed; the
// refusal is what the caller hears of.
void discard_staged(const fs::Path& folder) {
    if (fs::remove_dir_all(folder)) (void)fs::create_dir(folder);
}

std::expected<void, ZipError> unpack_entry(zip_t* za, zip_uint64_t index, const CentralEntry& entry,
                                           const fs::Path& folder,
                                           std::unique_ptr<char[]>& buffer) {
    zip_stat_t st;
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0) {
        return Failure(zip_failure(zip_get_error(za)));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return Failure(ZipError::unsupported(zip_reason::password_required));
    }
    // libzip shows a NUL in a name as a space: the stored bytes decide.
    if (entry.name.find('\0') != std::string::npos || entry.name.size() > max_name_length) {
        return Failure(ZipError::invalid(zip_reason::invalid_file_path));
    }
    auto name = entry_name(za, index, entry);
    if (!name) return Failure(name.error());
    auto components = entry_components(*name);
    if (!components) return Failure(ZipError::invalid(zip_reason::invalid_file_path));
    fs::Path place = folder;
    for (std::string_view component : *components) place = fs::join(place, component);
    if (!components->empty()) {
        if (auto made = fs::create_dir_all(place.parent_path()); !made) return io(made.error());
    }
    if (is_symlink(za, index)) return Failure(ZipError::invalid(zip_reason::symlink));
    if (ends_in_separator(*name)) {
        if (auto made = fs::create_dir_all(place); !made) return io(made.error());
        return {};
    }
    if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
        (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
        return Failure(ZipError::unsupported(zip_reason::compression_method));
    }
    auto whole = inflate_entry(za, index, entry.size, place, buffer);
    if (!whole) return std::unexpected(whole.error());
    if (!*whole) {
        discard_staged(folder);
        return Failure(ZipError::invalid(zip_reason::size_mismatch));
    }
    return {};
}

}  // namespace

std::expected<void, ZipError> unpack_archive(fs::File archive, const fs::Path& folder) {
    // Read from the bytes before libzip is given the file: libzip would load
    // a directory of any size, and it keeps the rest of what is checked here
    // to itself.
    if (auto bounded = check_directory_bound(archive); !bounded) return bounded;
    std::optional<CentralDirectory> directory = read_central_directory(archive);

    UnflaggedSource source(std::move(archive), directory ? &*directory : nullptr);
    auto opened = source.open();
    if (!opened) return Failure(opened.error());
    std::unique_ptr<zip_t, ArchiveCloser> za(*opened);
    if (!directory || !same_listing(za.get(), *directory)) {
        return Failure(ZipError::invalid(zip_reason::inconsistent));
    }
    if (auto apart = check_no_overlap(*directory); !apart) return apart;
    if (auto room = fs::check_free_space(folder, staged_size(*directory)); !room) {
        return io(room.error());
    }
    std::unique_ptr<char[]> buffer;
    for (std::size_t i = 0; i < directory->entries.size(); ++i) {
        if (auto ok = unpack_entry(za.get(), i, directory->entries[i], folder, buffer); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace kelm::backup
