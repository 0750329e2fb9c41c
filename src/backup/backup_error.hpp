// BackupError, the one failure of the backup, import and export commands,
// and ZipError, the failure of the ZIP reader or writer that it may carry.
// Each keeps what failed and forms its text only when displayed.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "platform/fs/io_error.hpp"

namespace kelm::backup {

class ZipError {
  public:
    enum class Kind { Io, Invalid, Unsupported };

    static ZipError io(fs::IoError error) { return {Kind::Io, std::move(error)}; }
    static ZipError invalid(std::string reason) { return {Kind::Invalid, std::move(reason)}; }
    static ZipError unsupported(std::string reason) {
        return {Kind::Unsupported, std::move(reason)};
    }

    Kind kind() const { return kind_; }
    // "i/o error: {}", "invalid Zip archive: {}" or "unsupported Zip archive: {}".
    std::string text() const;

  private:
    ZipError(Kind kind, std::variant<fs::IoError, std::string> detail)
        : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::variant<fs::IoError, std::string> detail_;
};

// The reasons that callers and the page rely on.
namespace zip_reason {
inline constexpr const char* duplicate_filename = "Duplicate filename";
inline constexpr const char* no_end_record = "Could not find EOCD";
inline constexpr const char* invalid_file_path = "Invalid file path";
inline constexpr const char* symlink = "Symlink is not inherently safe";
inline constexpr const char* compression_method = "Compression method not supported";
inline constexpr const char* password_required = "Password required to decrypt file";
inline constexpr const char* invalid_checksum = "Invalid checksum";
inline constexpr const char* directory_too_large = "Central directory too large";
inline constexpr const char* inconsistent = "Zip archive inconsistent";
inline constexpr const char* overlapping_entries = "Overlapping entries (possible zip bomb)";
inline constexpr const char* size_mismatch = "Entry data does not match its declared size";
}  // namespace zip_reason

class BackupError {
  public:
    enum class Kind { Io, Zip, Path, InvalidBackup };

    // A failure of a file operation, or of the ZIP reader or writer, converts
    // on return.
    BackupError(fs::IoError error) : kind_(Kind::Io), detail_(std::move(error)) {}
    BackupError(ZipError error) : kind_(Kind::Zip), detail_(std::move(error)) {}
    static BackupError path(std::string message) { return {Kind::Path, std::move(message)}; }
    static BackupError invalid_backup(std::string message) {
        return {Kind::InvalidBackup, std::move(message)};
    }

    Kind kind() const { return kind_; }

    friend std::string backup_error_display(const BackupError& error);

  private:
    BackupError(Kind kind, std::string message) : kind_(kind), detail_(std::move(message)) {}

    Kind kind_;
    std::variant<fs::IoError, ZipError, std::string> detail_;
};

template <class T>
using BackupResult = std::expected<T, BackupError>;

// "io error: {}", "zip error: {}", "path error: {}" or "invalid backup: {}".
std::string backup_error_display(const BackupError& error);
// The display text as a JSON string value, the form in which a command fails.
std::string backup_error_to_json(const BackupError& error);

}  // namespace kelm::backup
