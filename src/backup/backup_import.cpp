/*
 * Restores a backup in steps that share only the staging folder on disk. prepare_backup_import
 * empties that folder, unpacks the archive into it and reads its two JSON texts.
 * import_backup_document then copies one staged file into an application's documents folder under
 * a checked name. cleanup_backup_staging removes the folder, after which no staged file can be
 * imported.
 */
#include "backup_import.hpp"

#include "archive_unpacker.hpp"
#include "backup_dirs.hpp"
#include "plain_names.hpp"
#include "platform/fs/file.hpp"
#include "platform/text/text.hpp"

namespace kelm::backup {

namespace {

// Refuses bytes that are not UTF-8 as an I/O error, so the failure shows as "io error: …" rather
// than as an invalid backup.
BackupResult<std::string> read_text(const fs::Path& path) {
    auto bytes = fs::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!text::is_valid_utf8(*bytes)) {
        return std::unexpected(fs::IoError::with_message("stream did not contain valid UTF-8"));
    }
    return std::move(*bytes);
}

}  // namespace

BackupResult<PreparedImport> prepare_backup_import(const shell::AppHandle& app,
                                                   const std::string& src_path) {
    auto staging = import_staging_dir(app);
    if (!staging) return std::unexpected(staging.error());
    // A folder left by an earlier import is removed first, so no entry of an older archive stays
    // beside this one's.
    if (fs::metadata(*staging)) {
        if (auto removed = fs::remove_dir_all(*staging); !removed) {
            return std::unexpected(removed.error());
        }
    }
    if (auto made = fs::create_dir_all(*staging); !made) return std::unexpected(made.error());

    auto archive = fs::File::open_read(fs::path_from_bytes(src_path));
    if (!archive) return std::unexpected(archive.error());
    if (auto unpacked = unpack_archive(std::move(*archive), *staging); !unpacked) {
        return std::unexpected(unpacked.error());
    }

    fs::Path manifest = fs::join(*staging, "manifest.json");
    fs::Path data = fs::join(*staging, "data.json");
    // Presence is checked before reading, so a missing file is reported as an invalid backup and
    // not as a failed read.
    if (!fs::metadata(manifest)) {
        return std::unexpected(BackupError::invalid_backup("missing manifest.json"));
    }
    if (!fs::metadata(data)) {
        return std::unexpected(BackupError::invalid_backup("missing data.json"));
    }
    auto manifest_json = read_text(manifest);
    if (!manifest_json) return std::unexpected(manifest_json.error());
    auto data_json = read_text(data);
    if (!data_json) return std::unexpected(data_json.error());
    return PreparedImport{fs::lossy_text(*staging), std::move(*manifest_json),
                          std::move(*data_json)};
}

// Built by hand; each value passes through json_string, so the three texts become JSON string
// values.
std::string prepared_import_to_json(const PreparedImport& prepared) {
    return "{\"staging_dir\":" + text::json_string(prepared.staging_dir) +
           ",\"manifest_json\":" + text::json_string(prepared.manifest_json) +
           ",\"data_json\":" + text::json_string(prepared.data_json) + "}";
}

BackupResult<void> import_backup_document(const shell::AppHandle& app,
                                          const std::string& staging_relative_path,
                                          std::int64_t target_app_id,
                                          const std::string& target_filename) {
    // A name of the host's temporaries would be taken for an abandoned one
    // and swept away; no stored name has that form.
    if (!is_plain_name(target_filename) || fs::is_temp_name(target_filename)) {
        return std::unexpected(BackupError::invalid_backup("invalid target filename"));
    }
    auto staging = import_staging_dir(app);
    if (!staging) return std::unexpected(staging.error());
    // The path is checked before it is joined, so a path that is not plain gets the same "not
    // found" error as a missing entry, and the empty Path is never looked up.
    const bool plain = is_plain_relative_path(staging_relative_path);
    const fs::Path staged = plain ? join_relative(*staging, staging_relative_path) : fs::Path();
    if (!plain || !fs::metadata(staged)) {
        return std::unexpected(BackupError::invalid_backup(
            text::fill("staging entry not found: {}", staging_relative_path)));
    }
    auto documents = backup_documents_dir(app);
    if (!documents) return std::unexpected(documents.error());
    // Each application's documents sit in a folder named by its decimal id: id 42 puts the file at
    // documents/42/<target_filename>.
    fs::Path app_dir = fs::join(*documents, std::to_string(target_app_id));
    if (auto made = fs::create_dir_all(app_dir); !made) return std::unexpected(made.error());
    // Renamed into place once whole: a link standing at the name is replaced,
    // never written through. The row the reply leads to names it, so it is
    // on the disk before that.
    if (auto copied = fs::copy_file(staged, fs::join(app_dir, target_filename), fs::Flush::Durable);
        !copied) {
        return std::unexpected(copied.error());
    }
    return {};
}

// Builds the path itself instead of calling import_staging_dir, which would create the folder only
// for it to be removed.
BackupResult<void> cleanup_backup_staging(const shell::AppHandle& app) {
    auto base = backup_app_data_dir(app);
    if (!base) return std::unexpected(base.error());
    fs::Path staging = fs::join(*base, staging_folder_name);
    if (fs::metadata(staging)) {
        if (auto removed = fs::remove_dir_all(staging); !removed) {
            return std::unexpected(removed.error());
        }
    }
    return {};
}

}  // namespace kelm::backup
