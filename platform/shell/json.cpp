#include "json.hpp"

#include <vector>

#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

// Builds the value from the reader's events, as the library's own builder
// does, but leaves out every array and object that begins beyond the depth
// limit, so nothing deeper than the limit ever exists.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
  public:
    BoundedBuilder(Json& root, WideWholeNumbers& wide, const JsonKeyWatch& watch)
        : root_(root), wide_(wide), watch_(watch) {}

    bool too_deep() const { return too_deep_; }

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t& written) override {
        // The reader falls back to floating point for a whole number beyond
        // both 64-bit ranges; its digits are kept for the readers' texts,
        // recorded once placing it has forgotten what it replaces.
        if (skipped_ || !is_whole_number(written)) return put(v);
        std::string at = pointer_here();
        put(v);
        wide_.insert_or_assign(std::move(at), written);
        return true;
    }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::value_t::object); }
    bool key(string_t& k) override {
        if (skipped_) return true;
        if (watch_) watch_(open_.size(), k);
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::value_t::array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
        return false;
    }

  private:
    static bool is_whole_number(std::string_view written) {
        if (written.starts_with('-')) written.remove_prefix(1);
        return !written.empty() && written.find_first_not_of("0123456789") == std::string::npos;
    }

    template <class Value>
    Json* place(Value&& v) {
        if (open_.empty()) {
            root_ = std::forward<Value>(v);
            return &root_;
        }
        Json& top = *open_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            return &items.emplace_back(std::forward<Value>(v));
        }
        auto& members = top.get_ref<Json::object_t&>();
        // A key given again: the later value stands, so the wide numbers of
        // the one it replaces are no longer there.
        if (!wide_.empty()) {
            auto it = members.find(key_);
            if (it != members.end() &&
                (it->second.is_number_float() || it->second.is_structured())) {
                forget_wide_under(pointer_here());
            }
        }
        return &members.insert_or_assign(std::move(key_), std::forward<Value>(v)).first->second;
    }

    template <class Value>
    bool put(Value&& v) {
        if (!skipped_) place(std::forward<Value>(v));
        return true;
    }

    bool open(Json::value_t type) {
        if (skipped_ || open_.size() == max_json_depth) {
            ++skipped_;
            too_deep_ = true;
        } else {
            open_.push_back(place(Json(type)));
        }
        return true;
    }

    bool close() {
        if (skipped_) {
            --skipped_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    // The records of the value at `at` and of everything inside it, whose
    // pointers run from at + "/" to before at + "0" ('0' follows '/').
    void forget_wide_under(const std::string& at) {
        wide_.erase(at);
        wide_.erase(wide_.lower_bound(at + '/'), wide_.lower_bound(at + '0'));
    }

    // The pointer of the value about to be placed; asked only for the rare
    // wide number, so the path is not kept while reading.
    std::string pointer_here() const {
        Json::json_pointer at;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Json& level = *open_[i];
            const Json* child = i + 1 < open_.size() ? open_[i + 1] : nullptr;
            if (level.is_array()) {
                const auto& items = level.get_ref<const Json::array_t&>();
                at /= child ? static_cast<std::size_t>(child - items.data()) : items.size();
            } else if (!child) {
                at /= key_;
            } else {
                for (const auto& [name, value] : level.get_ref<const Json::object_t&>()) {
                    if (&value == child) at /= name;
                }
            }
        }
        return at.to_string();
    }

    Json& root_;
    WideWholeNumbers& wide_;
    const JsonKeyWatch& watch_;
    std::vector<Json*> open_;
    std::string key_;
    // Arrays and objects open beyond the limit.
    std::size_t skipped_ = 0;
    bool too_deep_ = false;
};

}  // namespace

std::string JsonError::text() const {
    if (kind == Kind::too_deep)
        return text::fill("JSON text nests deeper than {} levels", max_json_depth);
    return "not a JSON text";
}

std::expected<ParsedJson, JsonError> parse_json(std::string_view text, const JsonKeyWatch& watch) {
    // The reader takes a NUL byte for the end of its input, which would let
    // anything after one pass unread.
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(JsonError{JsonError::Kind::syntax, {}});
    ParsedJson parsed;
    BoundedBuilder builder(parsed.value, parsed.wide_whole_numbers, watch);
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return std::unexpected(JsonError{JsonError::Kind::syntax, {}});
    if (builder.too_deep())
        return std::unexpected(JsonError{JsonError::Kind::too_deep, std::move(parsed.value)});
    return parsed;
}

WideWholeNumbers wide_whole_numbers_under(const WideWholeNumbers& numbers, std::string_view key) {
    std::string member = (Json::json_pointer() / std::string(key)).to_string();
    WideWholeNumbers out;
    for (const auto& [pointer, written] : numbers) {
        if (pointer.size() > member.size() && pointer.starts_with(member) &&
            pointer[member.size()] == '/') {
            out.emplace(pointer.substr(member.size()), written);
        }
    }
    return out;
}

std::string describe_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return text::fill("boolean `{}`", value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return text::fill("integer `{}`", value.dump());
        case Json::value_t::number_float: {
            std::string number = value.dump();
            if (number.find_first_of(".eE") == std::string::npos && number != "null")
                number += ".0";
            return text::fill("floating point `{}`", number);
        }
        case Json::value_t::string:
            return text::fill("string {}", text::json_string(value.get_ref<const std::string&>()));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return text::fill("invalid type: {}, expected {}", describe_found(found), expected);
}

}  // namespace kelm::shell
