// The archive file as libzip reads it, with the UTF-8 flag of every name
// cleared. libzip refuses a whole archive as inconsistent where a name
// flagged UTF-8 holds a control character, which a name on Linux may; what
// each name means is decided from its stored bytes instead (entry_names.hpp).
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "backup_error.hpp"
#include "central_directory.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

class UnflaggedSource {
  public:
    // The flags cleared are those of the records in `directory` and of the
    // local headers they point at.
    UnflaggedSource(fs::File file, const CentralDirectory* directory);
    ~UnflaggedSource();
    UnflaggedSource(const UnflaggedSource&) = delete;
    UnflaggedSource& operator=(const UnflaggedSource&) = delete;

    // The archive opened read-only over this object, which must outlive it.
    std::expected<zip_t*, ZipError> open();

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
    zip_int64_t read(char* data, zip_uint64_t length);

    fs::File file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    // Where the byte holding the flag lies, for every header; ascending.
    std::vector<std::uint64_t> flag_bytes_;
    zip_error_t error_;
};

}  // namespace kelm::backup
