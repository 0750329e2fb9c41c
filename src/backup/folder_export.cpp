#include "folder_export.hpp"

#include "backup_dirs.hpp"
#include "plain_names.hpp"
#include "platform/text/text.hpp"

namespace kelm::backup {

namespace {

constexpr int first_number = 2;
constexpr int last_number = 999;
constexpr std::string_view root_name = "Job Applications";

// A file name is taken when the file system reports anything there; a failed
// lookup counts as free.
bool is_free(const fs::Path& path) { return !fs::symlink_metadata(path); }

// The first refused name of the request, before anything is touched.
std::optional<std::string> refused_name(const FolderArchiveRequest& request) {
    // The root names formed with the suffix must be plain names; the
    // numbered ones end in ")", so the dated one decides (a separator or
    // colon in the suffix, or on Windows a suffix ending in a dot or space).
    if (!is_plain_name(text::fill("{} - {}", root_name, request.date_suffix))) {
        return text::fill("invalid date suffix: {}", request.date_suffix);
    }
    for (const auto& application : request.applications) {
        if (!is_plain_name(application.folder_name)) {
            return text::fill("invalid folder name: {}", application.folder_name);
        }
        for (const auto& file : application.files) {
            if (!is_plain_name(file.dest_filename)) {
                return text::fill("invalid file name: {}", file.dest_filename);
            }
        }
    }
    return std::nullopt;
}

// The export belongs to the user from the reply on, as a plain copy would:
// its files appear whole or not at all, and are left to the system to flush.
BackupResult<void> write_text_file(const fs::Path& folder, std::string_view name,
                                   std::string_view text) {
    if (auto w = fs::write_file_atomically(fs::join(folder, name), text, fs::Flush::Cache); !w) {
        return std::unexpected(w.error());
    }
    return {};
}

BackupResult<void> copy_document(const fs::Path& documents, const fs::Path& folder,
                                 const FolderFileSpec& file) {
    auto target = unique_file_path(folder, file.dest_filename);
    if (!target) return std::unexpected(target.error());
    if (!is_plain_relative_path(file.source_stored_path)) return {};
    fs::Path source = join_relative(documents, file.source_stored_path);
    if (!fs::metadata(source)) return {};
    if (auto copied = fs::copy_file(source, *target, fs::Flush::Cache); !copied) {
        return std::unexpected(copied.error());
    }
    return {};
}

BackupResult<void> write_application(const fs::Path& root, const fs::Path& documents,
                                     const FolderApplicationSpec& application) {
    auto app_dir = create_unique_folder(root, application.folder_name, std::nullopt);
    if (!app_dir) return std::unexpected(app_dir.error());
    if (auto w = write_text_file(*app_dir, "details.txt", application.details_txt); !w) return w;
    // Written only when present and not blank, and then untrimmed.
    auto optional_text = [&](std::string_view name,
                             const std::optional<std::string>& content) -> BackupResult<void> {
        if (!content || text::is_blank(*content)) return {};
        return write_text_file(*app_dir, name, *content);
    };
    if (auto w = optional_text("job-description.txt", application.job_description_txt); !w) {
        return w;
    }
    if (auto w = optional_text("notes.txt", application.notes_txt); !w) return w;
    // Made for the first file that goes there, once: the application's folder
    // is this export's own, so it stays.
    std::optional<fs::Path> other_files;
    for (const auto& file : application.files) {
        if (file.in_other_folder && !other_files) {
            fs::Path folder = fs::join(*app_dir, "other-files");
            if (auto made = fs::create_dir(folder); !made) return std::unexpected(made.error());
            other_files = std::move(folder);
        }
        const fs::Path& folder = file.in_other_folder ? *other_files : *app_dir;
        if (auto copied = copy_document(documents, folder, file); !copied) return copied;
    }
    return {};
}

}  // namespace

BackupResult<fs::Path> create_unique_folder(const fs::Path& parent, std::string_view base,
                                            const std::optional<std::string_view>& suffix) {
    // The k-th name of the sequence: the base, then "{} - {}" with the
    // suffix, then numbered from 2.
    auto name = [&](int k) {
        if (k == 0) return std::string(base);
        if (!suffix) return text::fill("{} ({})", base, k);
        return k == 1 ? text::fill("{} - {}", base, *suffix)
                      : text::fill("{} - {} ({})", base, *suffix, k);
    };
    for (int k = 0; k <= last_number; ++k) {
        if (k == 1 && !suffix) continue;
        fs::Path candidate = fs::join(parent, name(k));
        auto made = fs::create_new_dir(candidate);
        if (!made) return std::unexpected(made.error());
        if (*made) return candidate;
    }
    return std::unexpected(BackupError::invalid_backup(
        text::fill("could not pick unique folder name under {}", fs::lossy_text(parent))));
}

BackupResult<fs::Path> unique_file_path(const fs::Path& folder, std::string_view name) {
    if (fs::Path plain = fs::join(folder, name); is_free(plain)) return plain;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) dot = name.size();
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = name.substr(dot);
    for (int n = first_number; n <= last_number; ++n) {
        fs::Path candidate = fs::join(folder, text::fill("{} ({}){}", stem, n, extension));
        if (is_free(candidate)) return candidate;
    }
    return std::unexpected(BackupError::invalid_backup(
        text::fill("could not pick unique filename for {} in {}", name, fs::lossy_text(folder))));
}

BackupResult<FolderArchiveResult> export_folder_archive(const shell::AppHandle& app,
                                                        const FolderArchiveRequest& request) {
    if (auto refused = refused_name(request)) {
        return std::unexpected(BackupError::invalid_backup(std::move(*refused)));
    }
    const fs::Path dest = fs::path_from_bytes(request.dest_dir);
    if (auto m = fs::metadata(dest); !m || !m->is_dir) {
        return std::unexpected(BackupError::invalid_backup(
            text::fill("destination is not a directory: {}", request.dest_dir)));
    }
    auto documents = backup_documents_dir(app);
    if (!documents) return std::unexpected(documents.error());
    auto root = create_unique_folder(dest, root_name, std::string_view(request.date_suffix));
    if (!root) return std::unexpected(root.error());
    for (const auto& application : request.applications) {
        if (auto written = write_application(*root, *documents, application); !written) {
            return std::unexpected(written.error());
        }
    }
    return FolderArchiveResult{fs::lossy_text(*root), request.applications.size()};
}

std::string folder_archive_result_to_json(const FolderArchiveResult& result) {
    return "{\"root_path\":" + text::json_string(result.root_path) +
           ",\"applications_written\":" + std::to_string(result.applications_written) + "}";
}

}  // namespace kelm::backup
