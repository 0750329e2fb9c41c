#include "backup_writer.hpp"

#include <zip.h>

#include <memory>
#include <optional>

#include "archive_output.hpp"
#include "backup_dirs.hpp"
#include "deflate_pipeline.hpp"
#include "entry_names.hpp"
#include "pipeline_source.hpp"
#include "plain_names.hpp"
#include "platform/fs/file.hpp"
#include "platform/thread/thread.hpp"
#include "version_made_by.hpp"
#include "zip_failure.hpp"

namespace kelm::backup {

namespace {

constexpr int deflate_level = 6;
constexpr zip_uint16_t dos_date_1980_01_01 = 0x0021;
constexpr zip_uint16_t dos_time_midnight = 0x0000;
// A regular file with permissions 644, in the upper half.
constexpr zip_uint32_t regular_file_644 = 0100644u << 16;
constexpr std::string_view backup_temp_prefix = ".kelm-backup-";

// The temporary archive beside the destination; removed unless it was
// renamed into place.
class PendingArchive {
  public:
    explicit PendingArchive(fs::Path path) : path_(std::move(path)) {}
    ~PendingArchive() {
        if (!committed_) (void)fs::remove_file(path_);
    }
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;

    const fs::Path& path() const { return path_; }
    void committed() { committed_ = true; }

  private:
    fs::Path path_;
    bool committed_ = false;
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ArchiveCloser>;

// A link at the destination stays a link: the archive replaces its target.
fs::Path final_destination(const fs::Path& dest) {
    if (auto m = fs::symlink_metadata(dest); m && m->is_symlink) {
        std::error_code ec;
        fs::Path target = std::filesystem::canonical(dest, ec);
        if (!ec) return target;
    }
    return dest;
}

// What opening the destination for writing would meet, found without
// touching it: a folder, or a file that may not be written.
fs::IoResult<void> check_writable(const fs::Path& dest) {
    if (!dest.empty() && !fs::metadata(dest)) return {};
    // Opened in place, never created or cut: an empty path or a folder fails
    // as the system words it.
    auto file = fs::File::open_write(dest);
    if (!file) return std::unexpected(file.error());
    return {};
}

class ArchiveBuilder {
  public:
    explicit ArchiveBuilder(zip_t* archive)
        : pipeline_(deflate_level, thread::available_parallelism()), archive_(archive) {}

    // The bytes must outlive the builder.
    std::expected<void, ZipError> add_bytes(const std::string& name, std::string_view bytes) {
        return add(name, pipeline_.add_bytes(bytes));
    }
    // The file is read only while the archive is written, to its end,
    // whatever its listed size.
    std::expected<void, ZipError> add_file(const std::string& name, fs::Path path,
                                           std::uint64_t listed_size) {
        documents_.push_back(sources_.size());
        return add(name, pipeline_.add_file(std::move(path), listed_size));
    }

    // Writes the archive; the document bytes it holds, as read.
    BackupResult<std::uint64_t> close() {
        pipeline_.start();
        if (zip_close(archive_.get()) != 0) return std::unexpected(close_failure());
        archive_.release();
        std::uint64_t total = 0;
        for (std::size_t i : documents_) total += sources_[i]->input_size();
        return total;
    }

  private:
    std::expected<void, ZipError> add(const std::string& name, std::size_t entry) {
        auto& source = sources_.emplace_back(std::make_unique<PipelineSource>(pipeline_, entry));
        zip_t* za = archive_.get();
        zip_source_t* data = source->make_source(za);
        if (!data) return std::unexpected(zip_failure(zip_get_error(za)));
        // libzip's guess at the name's encoding is mended once the archive
        // is written (set_utf8_flags).
        zip_int64_t index = zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(data);
            return std::unexpected(zip_failure(zip_get_error(za)));
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, deflate_level) != 0 ||
            zip_file_set_dostime(za, i, dos_time_midnight, dos_date_1980_01_01, 0) != 0 ||
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, regular_file_644) != 0) {
            return std::unexpected(zip_failure(zip_get_error(za)));
        }
        return {};
    }

    BackupError close_failure() {
        for (const auto& source : sources_) {
            if (source->crash()) std::rethrow_exception(source->crash());
            // A document that vanished or cannot be read.
            if (source->failure()) return *source->failure();
        }
        return zip_failure(zip_get_error(archive_.get()));
    }

    // Declared first, destroyed last: libzip's sources point into these.
    DeflatePipeline pipeline_;
    std::vector<std::unique_ptr<PipelineSource>> sources_;
    std::vector<std::size_t> documents_;
    OpenArchive archive_;
};

// The archive at `path`, written by libzip; the document bytes it holds.
BackupResult<std::uint64_t> write_archive(const fs::Path& path, std::string_view manifest_json,
                                          std::string_view data_json, const fs::Path& documents,
                                          const std::vector<std::string>& stored_paths) {
    auto file = fs::File::open_write(path);
    if (!file) return std::unexpected(file.error());
    ArchiveOutput output(std::move(*file));
    zip_error_t refused;
    zip_error_init(&refused);
    zip_t* za = output.open_archive(&refused);
    if (!za) {
        ZipError failure = zip_failure(&refused);
        zip_error_fini(&refused);
        return std::unexpected(failure);
    }
    ArchiveBuilder builder(za);
    if (auto ok = builder.add_bytes("manifest.json", manifest_json); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = builder.add_bytes("data.json", data_json); !ok) {
        return std::unexpected(ok.error());
    }
    for (const std::string& stored : stored_paths) {
        if (!is_plain_relative_path(stored)) continue;
        fs::Path source = join_relative(documents, stored);
        auto m = fs::metadata(source);
        if (!m) continue;
        if (auto ok = builder.add_file("documents/" + stored, std::move(source), m->size); !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto total = builder.close();
    // Writing the archive's bytes failed, as writing into an entry would.
    if (!total && output.failure()) return std::unexpected(*output.failure());
    return total;
}

// Finishes the archive libzip wrote and renames it over the destination
// once it is on the disk.
BackupResult<void> put_in_place(PendingArchive& pending, const fs::Path& target) {
    auto written = fs::File::open_read_write(pending.path());
    if (!written) return std::unexpected(written.error());
    if (auto ok = set_version_made_by(*written, made_by_unix_4_5); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = set_utf8_flags(*written); !ok) return std::unexpected(ok.error());
    if (auto ok = written->sync(); !ok) return std::unexpected(ok.error());
    if (auto ok = written->close(); !ok) return std::unexpected(ok.error());
    // A file that is replaced keeps its permissions, as when written in place.
    if (fs::metadata(target)) (void)fs::copy_permissions(target, pending.path());
    if (auto ok = fs::rename(pending.path(), target); !ok) return std::unexpected(ok.error());
    pending.committed();
    // The archive is in place either way; this only hastens the rename to disk.
    (void)fs::sync_dir(target.parent_path());
    return {};
}

}  // namespace

BackupResult<std::uint64_t> write_backup_zip(
    const shell::AppHandle& app, const std::string& dest_path, std::string_view manifest_json,
    std::string_view data_json, const std::vector<std::string>& document_stored_paths) {
    const fs::Path dest = fs::path_from_bytes(dest_path);
    if (auto made = fs::create_dir_all(dest.parent_path()); !made) {
        return std::unexpected(made.error());
    }
    auto documents = backup_documents_dir(app);
    if (!documents) return std::unexpected(documents.error());

    const fs::Path target = final_destination(dest);
    if (auto ok = check_writable(target); !ok) return std::unexpected(ok.error());
    // A short name of its own, whatever the length of the destination's, that
    // tells a person what a killed backup left beside it.
    auto temp = fs::create_temp_beside(target, backup_temp_prefix);
    if (!temp) return std::unexpected(temp.error());
    PendingArchive pending(std::move(temp->path));
    // Opened again to be written.
    (void)temp->file.close();

    auto total =
        write_archive(pending.path(), manifest_json, data_json, *documents, document_stored_paths);
    if (!total) return total;
    if (auto placed = put_in_place(pending, target); !placed) {
        return std::unexpected(placed.error());
    }
    return total;
}

}  // namespace kelm::backup
