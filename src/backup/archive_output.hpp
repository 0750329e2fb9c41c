// The file libzip writes a new archive into: an open file of the caller's,
// written through the file layer. Left to itself, libzip would write a
// temporary of its own, under a name of its own making, beside the archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/file.hpp"

namespace kelm::backup {

class ArchiveOutput {
  public:
    // The file must be empty and outlive this object.
    explicit ArchiveOutput(fs::File& file);
    ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // A libzip source for zip_open_from_source, over this object, which must
    // outlive the archive. Nothing when libzip cannot make one.
    zip_source_t* make_source(zip_error_t* error);

    // Why writing failed, as the file layer told it.
    const std::optional<fs::IoError>& failure() const { return failure_; }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
    zip_int64_t write(const char* data, std::uint64_t length);
    // Writes out the bytes gathered so far.
    bool flush();
    zip_int64_t failed(const fs::IoError& error);

    fs::File& file_;
    // Bytes gathered for one large write at `buffer_at_`, which libzip hands
    // over a few kilobytes at a time.
    std::string buffer_;
    std::uint64_t buffer_at_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    std::optional<fs::IoError> failure_;
    zip_error_t error_;
};

}  // namespace kelm::backup
