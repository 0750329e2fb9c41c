#include "pipeline_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chunk_deflater.hpp"

namespace kelm::backup {

PipelineSource::PipelineSource(DeflatePipeline& pipeline, std::size_t entry,
                               std::uint64_t listed_size)
    : pipeline_(pipeline), entry_(entry), listed_size_(listed_size) {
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
            piece_ = std::move(*next);
            piece_offset_ = 0;
            crc_ = crc32_join(crc_, piece_.crc, piece_.input_size);
            input_size_ += piece_.input_size;
            compressed_size_ += piece_.data.size();
            complete_ = piece_.last;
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
        // data goes now (swapped out: assigning an empty string keeps it).
        std::string().swap(piece_.data);
        piece_offset_ = 0;
        delivered_ = true;
    }
    return static_cast<zip_int64_t>(n);
}

// Before the data has gone through, only the size listed for the entry is
// known; libzip decides from it whether the entry needs ZIP64 records.
zip_int64_t PipelineSource::stat(zip_stat_t* st) const {
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    st->size = listed_size_;
    if (delivered_) {
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->size = input_size_;
        st->crc = crc_;
        st->comp_size = compressed_size_;
    }
    return sizeof(zip_stat_t);
}

}  // namespace kelm::backup
