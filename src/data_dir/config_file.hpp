// `config.json`: the record of the chosen data folder, its exact bytes and
// the rules by which it is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelm::data_dir {

struct Config {
    std::optional<std::string> custom_data_dir;
};

// "{\n  \"custom_data_dir\": <null or JSON string>\n}" with no final line feed.
std::string config_to_bytes(const Config& config);

// Nothing when the text is not a valid `Config`: a byte-order mark, trailing
// data (a NUL byte included), the key twice, a value of another type, any
// other JSON shape than an object or a one-element array, or nesting beyond
// the host's JSON depth limit.
std::optional<Config> parse_config(std::string_view text);

}  // namespace kelm::data_dir
