/*
 * Serves the archive file to libzip through a function source that patches bytes on their way out.
 * The constructor collects the offset of the byte holding the UTF-8 name flag, for each central
 * record and for the local header it points at. open() then builds the source and opens the
 * archive read-only. Each read clears the flag bit in any listed byte that the read covers, while
 * the file itself is only read.
 */
#include "unflagged_source.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

#include "zip_failure.hpp"
#include "zip_records.hpp"

namespace kelm::backup {

namespace {

using namespace zip_records;

// The flags are little-endian: the UTF-8 flag lies in their second byte.
constexpr std::uint64_t flag_byte_at = 1;
// The bit mask of the flag within that byte.
constexpr char flag_in_byte = static_cast<char>(utf8_name_flag >> 8);

}  // namespace

UnflaggedSource::UnflaggedSource(fs::File file, const CentralDirectory* directory)
    : file_(std::move(file)) {
    zip_error_init(&error_);
    // Without a directory the list stays empty, and every byte passes through unchanged.
    if (!directory) return;
    for (const CentralEntry& entry : directory->entries) {
        flag_bytes_.push_back(entry.record_offset + central_flags_at + flag_byte_at);
        flag_bytes_.push_back(entry.local_offset + local_flags_at + flag_byte_at);
    }
    // Sorted so that read() can find the first offset at or after its position by binary search.
    // Two records naming one local header give a duplicate, which only clears the same bit twice.
    std::sort(flag_bytes_.begin(), flag_bytes_.end());
}

UnflaggedSource::~UnflaggedSource() { zip_error_fini(&error_); }

std::expected<zip_t*, ZipError> UnflaggedSource::open() {
    // The size is fixed here and serves the stat answer, seeking and the end of reads.
    auto size = file_.size();
    if (!size) return std::unexpected(ZipError::io(size.error()));
    size_ = *size;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&UnflaggedSource::callback, this, &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        // A source that no archive took stays the caller's.
        if (source) zip_source_free(source);
        ZipError failure = zip_failure(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    zip_error_fini(&error);
    return za;
}

zip_int64_t UnflaggedSource::callback(void* self, void* data, zip_uint64_t length,
                                      zip_source_cmd_t cmd) {
    auto& source = *static_cast<UnflaggedSource*>(self);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            source.position_ = 0;
            return 0;
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
        // An empty file is no archive, not an empty one.
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0;
        case ZIP_SOURCE_READ:
            return source.read(static_cast<char*>(data), length);
        case ZIP_SOURCE_SEEK: {
            // The new position is computed from the current one, the size and the seek arguments
            // libzip passed. A negative result means the error is already set in error_.
            zip_int64_t at = zip_source_seek_compute_offset(source.position_, source.size_, data,
                                                            length, &source.error_);
            if (at < 0) return -1;
            source.position_ = static_cast<std::uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(source.position_);
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = source.size_;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error_, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&source.error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

zip_int64_t UnflaggedSource::read(char* data, zip_uint64_t length) {
    if (position_ >= size_) return 0;
    // Reads never go past the end of the file; at or beyond it they return 0, which tells libzip
    // there is no more data.
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - position_));
    auto got = file_.read_at(position_, std::span<char>(data, n));
    if (!got) {
        int code = got.error().code().value();
        zip_error_set(&error_, ZIP_ER_READ, code ? code : EIO);
        return -1;
    }
    const std::uint64_t end = position_ + *got;
    // Only flag bytes inside the bytes actually read are touched, with the end counted from *got
    // rather than n. For example, a flag byte at 1009, in a read from 1000 that got 100 bytes, is
    // data[9].
    for (auto it = std::lower_bound(flag_bytes_.begin(), flag_bytes_.end(), position_);
         it != flag_bytes_.end() && *it < end; ++it) {
        data[*it - position_] &= static_cast<char>(~flag_in_byte);
    }
    position_ = end;
    return static_cast<zip_int64_t>(*got);
}

}  // namespace kelm::backup
