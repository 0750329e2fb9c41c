// Serving the embedded assets: every request decompresses its entry anew.
// Besides the real table, a synthetic script bundle of the size the finished
// user interface ships (701,594 bytes) shows the cost of the largest file.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <random>

#include "config/context.hpp"
#include "platform/shell/app.hpp"

namespace {

using namespace kelm;

// The length the synthetic text is cut to, and the decompressed byte count credited per iteration,
// so throughput is measured against what is served rather than what is stored.
constexpr std::size_t bundle_size = 701594;

// Script-like text: words from a small vocabulary, as minified code repeats
// its identifiers.
std::string script_like_text(std::size_t size) {
    const char* words[] = {"function", "return",    "const",  "let",       "=>",       "{",
                           "}",        "(",         ")",      ";",         "useState", "props",
                           "children", "className", "null",   "undefined", "this",     "await",
                           "async",    "map",       "filter", "length",    "push"};
    // The fixed seed 42 gives the same text on every run, and therefore the same compressed size.
    std::mt19937 random(42);
    std::string text;
    while (text.size() < size) {
        text += words[random() % std::size(words)];
        // One draw in seven glues a number below 1000 straight onto the word; the other draws add
        // a space, so words and numbers alternate much as in minified code.
        text += (random() % 7 == 0) ? std::to_string(random() % 1000) : " ";
    }
    // The loop can overshoot by one word plus its separator, so the text is trimmed to exactly
    // `size`.
    text.resize(size);
    return text;
}

struct SyntheticBundle {
    std::vector<std::uint8_t> stored;
    shell::AssetEntry entry;

    SyntheticBundle() {
        std::string text = script_like_text(bundle_size);
        // The buffer is sized to Brotli's upper bound so compression cannot run short; `size` goes
        // in as that capacity and comes back as the bytes written.
        stored.resize(BrotliEncoderMaxCompressedSize(text.size()));
        std::size_t size = stored.size();
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                              text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                              &size, stored.data());
        // Shrinks the buffer to the real compressed length, which is what the stored_bytes counter
        // later reports.
        stored.resize(size);
        entry = {"/bundle.js", stored};
    }
};

// The local static is built on the first call, which happens before the timed loop, so compressing
// the bundle is not timed.
const SyntheticBundle& synthetic() {
    static const SyntheticBundle bundle;
    return bundle;
}

void LookUpSyntheticBundle(benchmark::State& state) {
    // The lookup callback ignores its key and always returns the one synthetic entry.
    shell::AssetTable table({&synthetic().entry, 1},
                            [](std::string_view) { return &synthetic().entry; }, {});
    // Each get decompresses the entry again, so every iteration pays the full decompression.
    for (auto _ : state) benchmark::DoNotOptimize(table.get("/bundle.js"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle_size));
    state.counters["stored_bytes"] = static_cast<double>(synthetic().stored.size());
}
BENCHMARK(LookUpSyntheticBundle);

void ServeEntryPage(benchmark::State& state) {
    shell::Context context;
    context.assets = config::embedded_assets();
    shell::SchemeRequest request;
    request.uri = "kelm://localhost/";
    for (auto _ : state) benchmark::DoNotOptimize(shell::serve_app_scheme(context, request));
}
BENCHMARK(ServeEntryPage);

void ServeEachEmbeddedFile(benchmark::State& state) {
    shell::Context context;
    context.assets = config::embedded_assets();
    std::vector<shell::SchemeRequest> requests;
    std::int64_t bytes = 0;
    // Requests and the byte total are prepared outside the timed loop; `bytes` adds the served
    // size of each entry as get returns it.
    for (const shell::AssetEntry& e : context.assets.iter()) {
        shell::SchemeRequest r;
        r.uri = "kelm://localhost" + std::string(e.key);
        requests.push_back(r);
        bytes += static_cast<std::int64_t>(context.assets.get(e.key)->size());
    }
    for (auto _ : state) {
        for (const auto& r : requests)
            benchmark::DoNotOptimize(shell::serve_app_scheme(context, r));
    }
    // One iteration serves the whole table, so each iteration is credited with the sum of all
    // entries.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(ServeEachEmbeddedFile);

void FindMissingKey(benchmark::State& state) {
    shell::AssetTable table = config::embedded_assets();
    for (auto _ : state) benchmark::DoNotOptimize(table.get("/assets/index-DujmG4z_.jx"));
}
BENCHMARK(FindMissingKey);

}  // namespace

BENCHMARK_MAIN();
