// The file a backup archive is written into, as libzip's output. libzip
// hands over the archive 8 KiB at a time and goes back to fill in each local
// header after its data; here the bytes are gathered and written in runs of
// a few MiB, which spares the system tens of thousands of small writes.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/fs/file.hpp"

namespace kelm::backup {

class ArchiveOutput {
  public:
    // The file must be empty; it is closed once libzip has finished.
    explicit ArchiveOutput(fs::File file);
    ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // A new archive that libzip writes into the file; this object must
    // outlive it. Null, with `error` set, when libzip refuses.
    zip_t* open_archive(zip_error_t* error);

    // Why writing the file failed, in the system's words.
    const std::optional<fs::IoError>& failure() const { return failure_; }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
    zip_int64_t write(const void* data, zip_uint64_t length);
    zip_int64_t seek(void* args, zip_uint64_t length);
    // Writes out what is gathered; false when the system refuses.
    bool flush();
    bool commit();
    void failed(const fs::IoError& error);

    fs::File file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t buffer_at_ = 0;  // where in the file the gathered bytes go
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    std::optional<fs::IoError> failure_;
    zip_error_t error_;
};

}  // namespace kelm::backup
