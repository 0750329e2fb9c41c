#include "archive_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace kelm::backup {

namespace {

constexpr std::size_t buffer_size = 256 << 10;

}  // namespace

ArchiveOutput::ArchiveOutput(fs::File file)
    : file_(std::move(file)), buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)) {
    zip_error_init(&error_);
}

ArchiveOutput::~ArchiveOutput() { zip_error_fini(&error_); }

zip_t* ArchiveOutput::open_archive(zip_error_t* error) {
    zip_source_t* source = zip_source_function_create(&ArchiveOutput::callback, this, error);
    if (!source) return nullptr;
    zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!archive) zip_source_free(source);
    return archive;
}

zip_int64_t ArchiveOutput::callback(void* self, void* data, zip_uint64_t length,
                                    zip_source_cmd_t cmd) {
    auto& out = *static_cast<ArchiveOutput*>(self);
    switch (cmd) {
        case ZIP_SOURCE_STAT:
            // Nothing to read: libzip starts a new archive.
            zip_error_set(&out.error_, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            return out.write(data, length);
        case ZIP_SOURCE_SEEK_WRITE:
            return out.seek(data, length);
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(out.position_);
        case ZIP_SOURCE_COMMIT_WRITE:
            return out.commit() ? 0 : -1;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            // The caller removes the file it gave.
            out.buffered_ = 0;
            return 0;
        case ZIP_SOURCE_REMOVE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&out.error_, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&out.error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

void ArchiveOutput::failed(const fs::IoError& error) {
    failure_ = error;
    zip_error_set(&error_, ZIP_ER_WRITE, 0);
}

bool ArchiveOutput::flush() {
    if (buffered_ > 0) {
        auto ok = file_.write_at(buffer_at_, {buffer_.get(), buffered_});
        if (!ok) {
            failed(ok.error());
            return false;
        }
    }
    buffer_at_ += buffered_;
    buffered_ = 0;
    return true;
}

// Mostly the next bytes of the file; after a step back to a local header,
// the few bytes of that header, gathered on their own.
zip_int64_t ArchiveOutput::write(const void* data, zip_uint64_t length) {
    if (position_ != buffer_at_ + buffered_) {
        if (!flush()) return -1;
        buffer_at_ = position_;
    }
    auto bytes = std::string_view(static_cast<const char*>(data), length);
    while (!bytes.empty()) {
        if (buffered_ == buffer_size && !flush()) return -1;
        const std::size_t n = std::min(bytes.size(), buffer_size - buffered_);
        std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
        buffered_ += n;
        bytes.remove_prefix(n);
    }
    position_ += length;
    end_ = std::max(end_, position_);
    return static_cast<zip_int64_t>(length);
}

zip_int64_t ArchiveOutput::seek(void* args, zip_uint64_t length) {
    const zip_int64_t to = zip_source_seek_compute_offset(position_, end_, args, length, &error_);
    if (to < 0) return -1;
    position_ = static_cast<std::uint64_t>(to);
    return 0;
}

bool ArchiveOutput::commit() {
    if (!flush()) return false;
    auto ok = file_.close();
    if (!ok) failed(ok.error());
    return ok.has_value();
}

}  // namespace kelm::backup
