// Folder comparison as get_db_info and set_data_dir do it: the same text,
// the same folder written differently, and two different folders.
#include <benchmark/benchmark.h>

#include "platform/paths/path_rules.hpp"

namespace {

using namespace kelm::paths;

const char* const folder = "C:\\Users\\someone\\AppData\\Roaming\\kelm-app";

void windows_pair(benchmark::State& state, const char* other) {
    for (auto _ : state) benchmark::DoNotOptimize(windows::equal(folder, other));
}

void posix_pair(benchmark::State& state, const char* a, const char* b) {
    for (auto _ : state) benchmark::DoNotOptimize(posix::equal(a, b));
}

BENCHMARK_CAPTURE(windows_pair, same_text, "C:\\Users\\someone\\AppData\\Roaming\\kelm-app");
BENCHMARK_CAPTURE(windows_pair, written_differently, "c:/Users/someone/AppData/Roaming/kelm-app/");
BENCHMARK_CAPTURE(windows_pair, other_folder, "D:\\Jobs");
BENCHMARK_CAPTURE(posix_pair, same_text, "/home/someone/.local/share/kelm-app",
                  "/home/someone/.local/share/kelm-app");
BENCHMARK_CAPTURE(posix_pair, written_differently, "/home/someone/.local/share/kelm-app",
                  "/home/someone//.local/./share/kelm-app/");

}  // namespace
