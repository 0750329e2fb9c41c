/*
 * Builds the packaged context on a thread of its own with an 8 MiB stack and returns it to the
 * caller. build_context_on_thread runs the body, which by default is context_thread_body
 * forwarding to generated_context, then joins the thread, and ends the process when no context
 * came back.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "context.hpp"
#include "platform/shell/panic.hpp"
#include "platform/thread/thread.hpp"

namespace kelm::config {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}  // namespace

shell::Context context_thread_body(shell::AssetTable assets) {
    return generated_context(std::move(assets));
}

shell::Context build_context_on_thread(shell::AssetTable assets, ContextBody body) {
    std::optional<shell::Context> context;
    auto joined = thread::run_and_join(context_stack_size, "kelm-context", [&] {
        try {
            // Every exception is caught inside the thread so none escapes it; after any failure
            // the optional stays empty, and that is what the caller checks.
            context.emplace(body(std::move(assets)));
        } catch (const shell::Panic&) {
            // The stop has written its own message.
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    });
    if (!joined) shell::fatal("unable to create thread with 8MiB stack: " + joined.error());
    // Empty here means the body threw. std::_Exit skips destructors and does not flush streams, so
    // stderr is flushed first to keep the message.
    if (!context) {
        std::fputs("the packaged context failed during creation\n", stderr);
        std::fflush(stderr);
        std::_Exit(shell::fatal_exit_status);
    }
    return std::move(*context);
}

}  // namespace kelm::config
