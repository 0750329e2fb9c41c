#include "config_file.hpp"

#include "platform/shell/json.hpp"
#include "platform/text/text.hpp"

namespace kelm::data_dir {

namespace {

constexpr std::string_view key = "custom_data_dir";

std::optional<Config> from_value(const shell::Json& v) {
    if (v.is_null()) return Config{};
    if (v.is_string()) return Config{v.get<std::string>()};
    return std::nullopt;
}

}  // namespace

std::string config_to_bytes(const Config& config) {
    std::string value =
        config.custom_data_dir ? text::json_string(*config.custom_data_dir) : "null";
    return "{\n  \"custom_data_dir\": " + value + "\n}";
}

std::optional<Config> parse_config(std::string_view text) {
    // The JSON reader would pass over a byte-order mark; the file must not hold one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    bool duplicate = false;
    int seen = 0;
    auto watch = [&](int depth, shell::Json::parse_event_t event, shell::Json& parsed) {
        if (event == shell::Json::parse_event_t::key && depth == 1 && parsed == key) {
            if (++seen > 1) duplicate = true;
        }
        return true;
    };
    shell::Json v = shell::Json::parse(text.begin(), text.end(), watch, false);
    if (v.is_discarded() || duplicate) return std::nullopt;
    if (v.is_object()) {
        auto it = v.find(key);
        if (it == v.end()) return Config{};
        return from_value(*it);
    }
    if (v.is_array() && v.size() == 1) return from_value(v[0]);
    return std::nullopt;
}

}  // namespace kelm::data_dir
