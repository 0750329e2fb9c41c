/*
 * Document commands, all run as runtime tasks: each one reads its parameters, calls the documents
 * operation and answers with JSON. Errors from the operation go out as a JSON object, while a
 * missing parameter still fails with the reader's plain text, so callers see both shapes.
 */
#include "command_table.hpp"
#include "platform/text/text.hpp"
#include "src/documents/document_commands.hpp"
#include "src/documents/viewer_cache.hpp"

namespace kelm::lib {

namespace {

using documents::DocumentResult;
using shell::Answer;

// The DocumentError becomes a JSON object sent as the failure, rather than a string.
Answer failure(const documents::DocumentError& error) {
    return Answer::failure_json(documents::document_error_to_json(error));
}

Answer null_or_failure(const DocumentResult<void>& done) {
    return done ? Answer::reply("null") : failure(done.error());
}

// A path reply is a JSON string, so backslashes and quotes in a Windows path arrive escaped.
Answer path_or_failure(const DocumentResult<std::string>& path) {
    return path ? Answer::reply(text::json_string(*path)) : failure(path.error());
}

Answer attach_document(const CommandArgs& args) {
    auto id = args.i64("applicationId");
    if (!id) return Answer::failure(id.error());
    auto src = args.text("srcPath");
    if (!src) return Answer::failure(src.error());
    // Attaching answers with a JSON description of the stored document, not a bare path.
    auto attached = documents::attach_document(args.app(), *id, *src);
    if (!attached) return failure(attached.error());
    return Answer::reply(documents::attached_document_to_json(*attached));
}

Answer delete_document_file(const CommandArgs& args) {
    auto stored = args.text("storedPath");
    if (!stored) return Answer::failure(stored.error());
    return null_or_failure(documents::delete_document_file(args.app(), *stored));
}

Answer delete_application_documents(const CommandArgs& args) {
    auto id = args.i64("applicationId");
    if (!id) return Answer::failure(id.error());
    return null_or_failure(documents::delete_application_documents(args.app(), *id));
}

Answer resolve_document_path(const CommandArgs& args) {
    auto stored = args.text("storedPath");
    if (!stored) return Answer::failure(stored.error());
    return path_or_failure(documents::resolve_document_path(args.app(), *stored));
}

// The id is read as a 64-bit integer. The cache keeps the copy under that id with the desired
// name, and the cache code checks that name.
Answer prepare_document_for_viewing(const CommandArgs& args) {
    auto id = args.i64("applicationId");
    if (!id) return Answer::failure(id.error());
    auto stored = args.text("storedPath");
    if (!stored) return Answer::failure(stored.error());
    auto desired = args.text("desiredName");
    if (!desired) return Answer::failure(desired.error());
    return path_or_failure(
        documents::prepare_document_for_viewing(args.app(), *id, *stored, *desired));
}

constexpr CommandSpec commands[] = {
    {"attach_document", Mode::Task, attach_document},
    {"delete_document_file", Mode::Task, delete_document_file},
    {"delete_application_documents", Mode::Task, delete_application_documents},
    {"resolve_document_path", Mode::Task, resolve_document_path},
    {"prepare_document_for_viewing", Mode::Task, prepare_document_for_viewing},
};

}  // namespace

std::span<const CommandSpec> document_commands() { return commands; }

}  // namespace kelm::lib
