// config.json as any file on disk may hold it: reading never fails hard, and
// whatever reads as a folder is written back to bytes that read the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/data_dir/config_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm::data_dir;
    auto config = parse_config(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    auto again = parse_config(config_to_bytes(*config));
    if (!again || again->custom_data_dir != config->custom_data_dir) std::abort();
    return 0;
}
