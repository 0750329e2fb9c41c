// Serving a viewer copy, on a file that run.sh makes: KELM_BENCH_HOME is a
// folder that stands in for the per-user data folder and holds the viewer
// copy viewer-cache/1/KELM_BENCH_VIEWER_NAME.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/shell/app.hpp"
#include "src/data_dir/data_dir.hpp"
#include "src/documents/viewer_response.hpp"

namespace {

using namespace kelm;

// Reads a variable that run.sh must set; when it is unset, the process exits with status 2 before
// any timing.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        std::fprintf(stderr, "%s is not set\n", name);
        std::exit(2);
    }
    return value;
}

shell::AppHandle bench_app() {
    ::setenv("XDG_DATA_HOME", environment("KELM_BENCH_HOME").c_str(), 1);
    shell::Context context;
    context.config.identifier = "kelm-app";
    auto built = shell::Builder().build(std::move(context));
    if (!built) std::exit(2);
    shell::AppHandle app = built->handle();
    app.manage<data_dir::DataDirState>(*app.path().app_data_dir());
    return app;
}

void serve_viewer_document(benchmark::State& state) {
    shell::AppHandle app = bench_app();
    shell::SchemeRequest request{
        "GET", "viewerdoc://localhost/1/" + environment("KELM_BENCH_VIEWER_NAME"), {}, {}};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Reset on each iteration. If the responder has not run by the time the call returns, the
        // 0 is treated as a failure.
        int status = 0;
        documents::serve_viewer_document(app, request,
                                         shell::SchemeResponder([&](shell::SchemeResponse r) {
                                             status = r.status;
                                             bytes += r.body.size();
                                         }));
        if (status != 200) {
            state.SkipWithError("the viewer copy was not served");
            break;
        }
    }
    // The total accumulates over all iterations, so the bytes are counted once per served copy.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// A fixed 20 iterations on wall-clock time, since a single serve takes milliseconds.
BENCHMARK(serve_viewer_document)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
