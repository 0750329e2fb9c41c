/*
 * Writes and reads the data-folder record. config_to_bytes produces a fixed one-key JSON object.
 * parse_config reads it back under strict rules, counting top-level occurrences of the key while
 * parsing, so a duplicate is refused even though the parsed object keeps only one.
 */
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
    int seen = 0;
    auto parsed = shell::parse_json(text, [&](std::size_t depth, const std::string& name) {
        if (depth == 1 && name == key) ++seen;
    });
    if (!parsed || seen > 1) return std::nullopt;
    const shell::Json& v = parsed->value;
    if (v.is_object()) {
        auto it = v.find(key);
        if (it == v.end()) return Config{};
        return from_value(*it);
    }
    // A one-element array such as [null] or ["D:/data"] is read as the bare value.
    if (v.is_array() && v.size() == 1) return from_value(v[0]);
    return std::nullopt;
}

}  // namespace kelm::data_dir
