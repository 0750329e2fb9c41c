/*
 * Answers each viewer-scheme request on a detached thread that serves the document, so the calling
 * thread only starts that thread and returns at once.
 */
#include "viewer_protocol.hpp"

#include "platform/shell/panic.hpp"
#include "platform/thread/thread.hpp"
#include "src/documents/viewer_response.hpp"

namespace kelm::lib {

namespace {

void viewer_request_thread_body(const shell::AppHandle& app, const shell::SchemeRequest& request,
                                const shell::SchemeResponder& responder) {
    documents::serve_viewer_document(app, request, responder);
}

}  // namespace

void viewer_protocol_handler(shell::SchemeContext context, shell::SchemeRequest request,
                             shell::SchemeResponder responder) {
    // All file work happens on the request's own thread; the window thread
    // only starts it.
    bool started =
        thread::spawn_detached([app = std::move(context.app), request = std::move(request),
                                responder = std::move(responder)] {
            // The closure owns the moved app handle, request and responder, so they stay alive on
            // the detached thread after the handler has returned.
            viewer_request_thread_body(app, request, responder);
        });
    // A thread that cannot be started is fatal to the app.
    if (!started) shell::fatal("failed to spawn thread");
}

}  // namespace kelm::lib
