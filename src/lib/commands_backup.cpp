/*
 * Reads each backup command's parameters from its call, runs the backup operation and turns the
 * result into an answer. Every row runs as a runtime task.
 */
#include "command_table.hpp"
#include "src/backup/backup_import.hpp"
#include "src/backup/backup_writer.hpp"
#include "src/backup/folder_export.hpp"

namespace kelm::lib {

namespace {

using backup::BackupResult;
using shell::Answer;

// A failure answers with the backup error's display text; a success answers with the text that
// encode makes of the value, sent as the reply.
template <class T, class Encode>
Answer encoded(const BackupResult<T>& result, Encode encode) {
    if (!result) return Answer::failure(backup::backup_error_display(result.error()));
    return Answer::reply(encode(*result));
}

Answer null_or_failure(const BackupResult<void>& result) {
    if (!result) return Answer::failure(backup::backup_error_display(result.error()));
    // "null" is the JSON reply for an operation that yields nothing.
    return Answer::reply("null");
}

// Parameters are read in order, and the first one missing or mistyped ends the call with its
// reader's error, so later ones are never read.
Answer write_backup_zip(const CommandArgs& args) {
    auto dest = args.text("destPath");
    if (!dest) return Answer::failure(dest.error());
    auto manifest = args.text("manifestJson");
    if (!manifest) return Answer::failure(manifest.error());
    auto data = args.text("dataJson");
    if (!data) return Answer::failure(data.error());
    auto stored = args.texts("documentStoredPaths");
    if (!stored) return Answer::failure(stored.error());
    return encoded(backup::write_backup_zip(args.app(), *dest, *manifest, *data, *stored),
                   [](std::uint64_t total) { return std::to_string(total); });
}

Answer prepare_backup_import(const CommandArgs& args) {
    auto src = args.text("srcPath");
    if (!src) return Answer::failure(src.error());
    return encoded(backup::prepare_backup_import(args.app(), *src),
                   backup::prepared_import_to_json);
}

Answer import_backup_document(const CommandArgs& args) {
    auto staged = args.text("stagingRelativePath");
    if (!staged) return Answer::failure(staged.error());
    auto app_id = args.i64("targetAppId");
    if (!app_id) return Answer::failure(app_id.error());
    auto filename = args.text("targetFilename");
    if (!filename) return Answer::failure(filename.error());
    return null_or_failure(backup::import_backup_document(args.app(), *staged, *app_id, *filename));
}

Answer cleanup_backup_staging(const CommandArgs& args) {
    // Takes no parameters, only the application handle.
    return null_or_failure(backup::cleanup_backup_staging(args.app()));
}

Answer export_folder_archive(const CommandArgs& args) {
    auto value = args.value("request");
    if (!value) return Answer::failure(value.error());
    // The raw JSON value is parsed here rather than by a reader. A parse error is wrapped by
    // args.invalid with the parameter's name.
    auto request = backup::read_folder_archive_request(**value);
    if (!request) return Answer::failure(args.invalid("request", request.error()));
    return encoded(backup::export_folder_archive(args.app(), *request),
                   backup::folder_archive_result_to_json);
}

constexpr CommandSpec commands[] = {
    {"write_backup_zip", Mode::Task, write_backup_zip},
    {"prepare_backup_import", Mode::Task, prepare_backup_import},
    {"import_backup_document", Mode::Task, import_backup_document},
    {"cleanup_backup_staging", Mode::Task, cleanup_backup_staging},
    {"export_folder_archive", Mode::Task, export_folder_archive},
};

}  // namespace

std::span<const CommandSpec> backup_commands() { return commands; }

}  // namespace kelm::lib
