/*
 * Turns each error into its display text by switching on its kind and reading the matching
 * alternative of the detail variant; the JSON form wraps that whole text as one string value.
 */
#include "backup_error.hpp"

#include "platform/text/text.hpp"

namespace kelm::backup {

std::string ZipError::text() const {
    // Each factory pairs a kind with one alternative (Io with IoError, the others with text), so
    // std::get always meets the held one; the empty return after the switch is reached only by a
    // kind outside the enum.
    switch (kind_) {
        case Kind::Io:
            return "i/o error: " + std::get<fs::IoError>(detail_).text();
        case Kind::Invalid:
            return "invalid Zip archive: " + std::get<std::string>(detail_);
        case Kind::Unsupported:
            return "unsupported Zip archive: " + std::get<std::string>(detail_);
    }
    return {};
}

std::string backup_error_display(const BackupError& error) {
    switch (error.kind_) {
        case BackupError::Kind::Io:
            return "io error: " + std::get<fs::IoError>(error.detail_).text();
        case BackupError::Kind::Zip:
            return "zip error: " + std::get<ZipError>(error.detail_).text();
        case BackupError::Kind::Path:
            return "path error: " + std::get<std::string>(error.detail_);
        case BackupError::Kind::InvalidBackup:
            return "invalid backup: " + std::get<std::string>(error.detail_);
    }
    return {};
}

std::string backup_error_to_json(const BackupError& error) {
    return text::json_string(backup_error_display(error));
}

}  // namespace kelm::backup
