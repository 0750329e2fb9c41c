#include "archive_output.hpp"

#include <algorithm>
#include <cerrno>

namespace kelm::backup {

namespace {

// Large enough to spare the system most of libzip's small writes, small
// enough to stay in the cache between them (4 MiB measured slower).
constexpr std::size_t gather_size = 256 << 10;

}  // namespace

ArchiveOutput::ArchiveOutput(fs::File& file) : file_(file) { zip_error_init(&error_); }

ArchiveOutput::~ArchiveOutput() { zip_error_fini(&error_); }

zip_source_t* ArchiveOutput::make_source(zip_error_t* error) {
    return zip_source_function_create(&ArchiveOutput::callback, this, error);
}

zip_int64_t ArchiveOutput::failed(const fs::IoError& error) {
    failure_ = error;
    zip_error_set(&error_, ZIP_ER_WRITE, error.code().value());
    return -1;
}

bool ArchiveOutput::flush() {
    if (buffer_.empty()) return true;
    if (auto written = file_.write_at(buffer_at_, buffer_); !written) {
        failed(written.error());
        return false;
    }
    buffer_.clear();
    return true;
}

zip_int64_t ArchiveOutput::write(const char* data, std::uint64_t length) {
    // Gathered while the writes follow each other; a write elsewhere (libzip
    // goes back to fill in a header) first writes out what was gathered.
    if (position_ != buffer_at_ + buffer_.size() || buffer_.size() + length > gather_size) {
        if (!flush()) return -1;
        buffer_at_ = position_;
    }
    if (length >= gather_size) {
        if (auto written = file_.write_at(position_, {data, length}); !written) {
            return failed(written.error());
        }
        buffer_at_ = position_ + length;
    } else {
        buffer_.append(data, length);
    }
    position_ += length;
    end_ = std::max(end_, position_);
    return static_cast<zip_int64_t>(length);
}

zip_int64_t ArchiveOutput::callback(void* self, void* data, zip_uint64_t length,
                                    zip_source_cmd_t cmd) {
    auto& out = *static_cast<ArchiveOutput*>(self);
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            // libzip writes only to what it could also read; a new archive
            // is never read.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // No archive stands here yet: libzip starts a new one.
            zip_error_set(&out.error_, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&out.error_, data, length);
        case ZIP_SOURCE_BEGIN_WRITE:
            out.buffer_.clear();
            out.buffer_at_ = out.position_ = out.end_ = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            return out.write(static_cast<const char*>(data), length);
        case ZIP_SOURCE_SEEK_WRITE: {
            zip_int64_t to =
                zip_source_seek_compute_offset(out.position_, out.end_, data, length, &out.error_);
            if (to < 0) return -1;
            out.position_ = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(out.position_);
        case ZIP_SOURCE_COMMIT_WRITE:
            return out.flush() ? 0 : -1;
        // The caller keeps or removes the file: a rollback or a removal of
        // the archive leaves it to it.
        case ZIP_SOURCE_ROLLBACK_WRITE:
            out.buffer_.clear();
            return 0;
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(&out.error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace kelm::backup
