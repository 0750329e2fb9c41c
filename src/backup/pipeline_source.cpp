#include "pipeline_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chunk_deflater.hpp"

namespace kelm::backup {

namespace {

// libzip writes an entry's local header before the data and again after it,
// and refuses to finish when the two differ in having ZIP64 fields. The first
// has them when the size announced before the data passes the largest input
// whose DEFLATE form surely fits 32 bits (5 bytes per 16 KiB and 6 more);
// the second when a true size reaches 0xFFFFFFFF.
constexpr std::uint64_t zip64_announced_above = 4'293'656'963u;
constexpr std::uint64_t zip64_from = 0xFFFF'FFFFu;

}  // namespace

PipelineSource::PipelineSource(DeflatePipeline& pipeline, std::size_t entry)
    : pipeline_(pipeline), entry_(entry) {
    zip_error_init(&error_);
}

PipelineSource::~PipelineSource() { zip_error_fini(&error_); }

zip_source_t* PipelineSource::make_source(zip_t* archive) {
    return zip_source_function(archive, &PipelineSource::callback, this);
}

zip_int64_t PipelineSource::callback(void* self, void* data, zip_uint64_t length,
                                     zip_source_cmd_t cmd) {
    auto& source = *static_cast<PipelineSource*>(self);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return source.read(data, length);
        case ZIP_SOURCE_STAT:
            return source.stat(static_cast<zip_stat_t*>(data));
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error_, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&source.error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// libzip is C: nothing may be thrown through it, so an exception is kept
// and the read fails.
zip_int64_t PipelineSource::read(void* data, zip_uint64_t length) {
    try {
        while (!complete_ && piece_offset_ == piece_.data.size()) {
            auto next = pipeline_.next(entry_);
            if (!next) {
                failure_ = next.error();
                int code = next.error().code().value();
                zip_error_set(&error_, ZIP_ER_READ, code ? code : EIO);
                return -1;
            }
            pipeline_.recycle(std::move(piece_.data));
            piece_ = std::move(*next);
            piece_offset_ = 0;
            crc_ = crc32_join(crc_, piece_.crc, piece_.input_size);
            input_size_ += piece_.input_size;
            compressed_size_ += piece_.data.size();
            complete_ = piece_.last;
            if (outgrew_header()) {
                failure_ = fs::IoError::with_message(
                    "a document grew past 4 GiB while the backup read it");
                zip_error_set(&error_, ZIP_ER_READ, EFBIG);
                return -1;
            }
        }
    } catch (...) {
        crash_ = std::current_exception();
        zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
        return -1;
    }
    std::size_t n = std::min<std::size_t>(length, piece_.data.size() - piece_offset_);
    std::memcpy(data, piece_.data.data() + piece_offset_, n);
    piece_offset_ += n;
    if (complete_ && piece_offset_ == piece_.data.size()) {
        // Every entry's source lives until the archive is closed, so the
        // data goes now, to be filled again by a later piece.
        pipeline_.recycle(std::move(piece_.data));
        piece_.data.clear();
        piece_offset_ = 0;
        delivered_ = true;
    }
    return static_cast<zip_int64_t>(n);
}

bool PipelineSource::outgrew_header() const {
    return announced_size_.value_or(0) <= zip64_announced_above &&
           (input_size_ >= zip64_from || compressed_size_ >= zip64_from);
}

// Before the data has gone through, its size is only expected; libzip
// decides from it whether the entry needs ZIP64 records, so it is asked for
// once, when libzip starts the entry.
zip_int64_t PipelineSource::stat(zip_stat_t* st) {
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    if (!announced_size_) announced_size_ = pipeline_.expected_size(entry_);
    st->size = *announced_size_;
    if (delivered_) {
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->size = input_size_;
        st->crc = crc_;
        st->comp_size = compressed_size_;
    }
    return sizeof(zip_stat_t);
}

}  // namespace kelm::backup
