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

// The temporary archive beside the destination, held open while it is
// written; removed unless it was renamed into place.
class PendingArchive {
  public:
    explicit PendingArchive(fs::TempFile temp) : temp_(std::move(temp)) {}
    ~PendingArchive() {
        if (committed_) return;
        // Closed first: Windows removes no file that is open.
        if (temp_.file.descriptor() >= 0) (void)temp_.file.close();
        (void)fs::remove_file(temp_.path);
    }
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;

    fs::File& file() { return temp_.file; }
    const fs::Path& path() const { return temp_.path; }
    void committed() { committed_ = true; }

  private:
    fs::TempFile temp_;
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
    ArchiveBuilder(zip_t* archive, const ArchiveOutput& output)
        : pipeline_(deflate_level, thread::available_parallelism()),
          output_(output),
          archive_(archive) {}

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
        // Writing the archive's bytes failed, as writing into an entry would.
        if (output_.failure()) return *output_.failure();
        return zip_failure(zip_get_error(archive_.get()));
    }

    // Declared first, destroyed last: libzip's sources point into these.
    DeflatePipeline pipeline_;
    std::vector<std::unique_ptr<PipelineSource>> sources_;
    std::vector<std::size_t> documents_;
    const ArchiveOutput& output_;
    OpenArchive archive_;
};

// The archive written by libzip into the empty `file`; the document bytes it
// holds.
BackupResult<std::uint64_t> write_archive(fs::File& file, std::string_view manifest_json,
                                          std::string_view data_json, const fs::Path& documents,
                                          const std::vector<std::string>& stored_paths) {
    ArchiveOutput output(file);
    zip_error_t error;
    zip_error_init(&error);
    zip_t* za = nullptr;
    if (zip_source_t* target = output.make_source(&error)) {
        za = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!za) zip_source_free(target);
    }
    if (!za) {
        ZipError failure = zip_failure(&error);
        zip_error_fini(&error);
        return std::unexpected(failure);
    }
    zip_error_fini(&error);
    ArchiveBuilder builder(za, output);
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
    return builder.close();
}

// Finishes the archive libzip wrote and renames it over the destination
// once it is on the disk; the reply confirms it, so its folder entry is
// flushed too.
BackupResult<void> put_in_place(PendingArchive& pending, const fs::Path& target) {
    fs::File& written = pending.file();
    if (auto ok = set_version_made_by(written, made_by_unix_4_5); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = set_utf8_flags(written); !ok) return std::unexpected(ok.error());
    if (auto ok = written.sync(); !ok) return std::unexpected(ok.error());
    if (auto ok = written.close(); !ok) return std::unexpected(ok.error());
    if (auto ok = fs::rename(pending.path(), target); !ok) return std::unexpected(ok.error());
    pending.committed();
    if (auto ok = fs::sync_dir(target.parent_path()); !ok) return std::unexpected(ok.error());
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
    // A short name, whatever the length of the destination's, of the form
    // that a sweep of the data folder knows.
    auto temp = fs::create_temp_beside(target);
    if (!temp) return std::unexpected(temp.error());
    PendingArchive pending(std::move(*temp));
    // A file that is replaced keeps its permissions, as when written in
    // place; set before anything is written, so that a private archive's
    // content is never open to others.
    if (fs::metadata(target)) {
        if (auto ok = fs::copy_permissions(target, pending.path()); !ok) {
            return std::unexpected(ok.error());
        }
    }

    auto total =
        write_archive(pending.file(), manifest_json, data_json, *documents, document_stored_paths);
    if (!total) return total;
    if (auto placed = put_in_place(pending, target); !placed) {
        return std::unexpected(placed.error());
    }
    return total;
}

}  // namespace kelm::backup
