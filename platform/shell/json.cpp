#include "json.hpp"

#include "platform/text/text.hpp"

namespace kelm::shell {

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
