// A libzip source that hands over one entry's data already compressed by the
// DeflatePipeline: it reports DEFLATE as its method, so libzip copies the
// data as it is, and reports the CRC-32 and sizes of exactly the bytes read
// once the data is through.
#pragma once

#include <zip.h>

#include <cstdint>
#include <exception>
#include <optional>

#include "deflate_pipeline.hpp"

namespace kelm::backup {

class PipelineSource {
  public:
    PipelineSource(DeflatePipeline& pipeline, std::size_t entry);
    ~PipelineSource();
    PipelineSource(const PipelineSource&) = delete;
    PipelineSource& operator=(const PipelineSource&) = delete;

    // A libzip source over this object, which must outlive the archive.
    zip_source_t* make_source(zip_t* archive);

    // The entry's input bytes, once libzip has read the entry in full.
    std::uint64_t input_size() const { return input_size_; }
    // Why reading the entry failed: its file could not be opened or read.
    const std::optional<fs::IoError>& failure() const { return failure_; }
    // An exception met while reading, to be raised again after libzip returns.
    std::exception_ptr crash() const { return crash_; }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
    zip_int64_t read(void* data, zip_uint64_t length);
    zip_int64_t stat(zip_stat_t* st);
    // Whether the entry's data has outgrown the header libzip wrote before it.
    bool outgrew_header() const;

    DeflatePipeline& pipeline_;
    std::size_t entry_;
    // The size given to libzip before the data, which decided the header.
    std::optional<std::uint64_t> announced_size_;
    DeflatedPiece piece_;
    std::size_t piece_offset_ = 0;
    bool complete_ = false;   // the entry's last piece is taken
    bool delivered_ = false;  // and handed over in full
    std::uint32_t crc_ = 0;
    std::uint64_t input_size_ = 0;
    std::uint64_t compressed_size_ = 0;
    std::optional<fs::IoError> failure_;
    std::exception_ptr crash_;
    zip_error_t error_;
};

}  // namespace kelm::backup
