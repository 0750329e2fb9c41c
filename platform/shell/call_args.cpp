/*
 * Implements the argument readers on two lookups: `optional_value` requires a JSON body and finds
 * the key in an object, and `value` turns an absent key into the missing-key failure. The typed
 * readers build on these, and every failure text passes through `invalid`, so it names the key and
 * the command.
 */
#include "call_args.hpp"

#include <limits>

#include "platform/text/text.hpp"

namespace kelm::shell {

std::string CallArgs::invalid(std::string_view key, std::string_view reason) const {
    return text::fill("invalid args `{}` for command `{}`: {}", key, command(), reason);
}

std::expected<const Json*, std::string> CallArgs::optional_value(std::string_view key) const {
    // A bytes payload has no keys, so every reader fails on it, even for a key that may be absent.
    const Json* body = std::get_if<Json>(&body_);
    if (!body) {
        return std::unexpected(invalid(
            key, text::fill(
                     "command {} expected a value for key {} but the IPC call used a bytes payload",
                     command(), key)));
    }
    // A JSON body that is not an object, such as an array, reads as if every key were absent.
    if (body->is_object()) {
        if (auto it = body->find(std::string(key)); it != body->end()) return &*it;
    }
    return nullptr;
}

std::expected<const Json*, std::string> CallArgs::value(std::string_view key) const {
    auto v = optional_value(key);
    if (v && !*v) {
        return std::unexpected(
            invalid(key, text::fill("command {} missing required key {}", command(), key)));
    }
    return v;
}

std::expected<std::optional<std::string>, std::string> CallArgs::optional_text(
    std::string_view key) const {
    auto v = optional_value(key);
    if (!v) return std::unexpected(v.error());
    // Absent and null both give nothing; any other value goes through `text`, which looks the key
    // up again and fails on a non-string.
    if (!*v || (*v)->is_null()) return std::nullopt;
    return text(key);
}

std::expected<std::string, std::string> CallArgs::text(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return std::unexpected(invalid(key, invalid_type(**v, "a string")));
    return (*v)->get<std::string>();
}

std::expected<std::int64_t, std::string> CallArgs::i64(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    const Json& j = **v;
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    auto out_of_range = [&](std::string_view written) {
        return std::unexpected(
            invalid(key, text::fill("invalid value: integer `{}`, expected i64", written)));
    };
    // Unsigned storage is accepted only up to the i64 maximum: 9223372036854775807 converts, while
    // 9223372036854775808 fails showing its digits as dumped.
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return out_of_range(j.dump());
    }
    // Beyond both 64-bit ranges the value holds only floating point; the
    // digits as written are kept beside it.
    if (j.is_number_float() && wide_) {
        // The wide-number table is keyed by the JSON pointer of the top-level key, so key "n" is
        // looked up as "/n"; a float with no entry there fails as a wrong type.
        auto it = wide_->find((Json::json_pointer() / std::string(key)).to_string());
        if (it != wide_->end()) return out_of_range(it->second);
    }
    return std::unexpected(invalid(key, invalid_type(j, "i64")));
}

std::expected<std::vector<std::string>, std::string> CallArgs::texts(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    const Json& j = **v;
    if (!j.is_array()) return std::unexpected(invalid(key, invalid_type(j, "a sequence")));
    std::vector<std::string> out;
    // One non-string element fails the whole list, and the text names the outer key, not the
    // element's position.
    out.reserve(j.size());
    for (const Json& item : j) {
        if (!item.is_string()) return std::unexpected(invalid(key, invalid_type(item, "a string")));
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace kelm::shell
