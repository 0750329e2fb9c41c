// Feeds arbitrary addresses to the viewer's request handling: the path
// split, the percent decoding, the name and id checks and the headers built
// from the name must hold their promises for every input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/text.hpp"
#include "src/documents/stored_path.hpp"
#include "src/documents/viewer_request.hpp"
#include "src/documents/viewer_response.hpp"

namespace {

using namespace kelm;

// Aborting rather than returning is what turns a broken promise into a crash, which the fuzzer
// records together with its input.
void require(bool holds) {
    if (!holds) std::abort();
}

// What the page writes: every byte but letters, digits and -_.!~*'() escaped.
std::string encode_component(std::string_view text) {
    // Indexed by the high and the low four bits of a byte, so the byte 0x20 is written %20.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// Takes one optional leading minus and then at least one digit. "-7" and "7" pass; "-" and ""
// fail. Length is not limited.
bool is_decimal_id(std::string_view id) {
    if (id.starts_with('-')) id.remove_prefix(1);
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string_view path = documents::uri_path(input);
    // Whatever the input, the path handed on is never empty and holds no query or fragment mark.
    require(!path.empty() && path.find_first_of("?#") == std::string_view::npos);

    std::string decoded = documents::percent_decode(input);
    require(text::is_valid_utf8(decoded));
    // The round trip is required only for valid UTF-8 input: decoding must always give valid
    // UTF-8, so invalid input could never come back as itself.
    if (text::is_valid_utf8(input))
        require(documents::percent_decode(encode_component(input)) == input);

    auto target = documents::viewer_target(path);
    if (!target) {
        const std::string& e = target.error();
        // A refused path may fail with only these three texts; any other text aborts.
        require(e == "missing filename" || e == "invalid filename" ||
                e == "missing application id");
        return 0;
    }
    require(is_decimal_id(target->application_id));
    require(documents::is_plain_name(target->name) && text::is_valid_utf8(target->name));

    std::string_view type = documents::content_type_for(target->name);
    require(documents::is_valid_header_value(type));
    std::string disposition = documents::content_disposition(target->name);
    require(disposition.starts_with("inline; filename=\"") && disposition.ends_with('"'));
    // The opening quote sits at offset 17. Searching from 18 must find only the closing quote, so
    // no quote inside the name survives unescaped.
    require(disposition.find('"', 18) == disposition.size() - 1);
    // Any disposition accepted as a header value must contain only tab, visible characters and
    // bytes above 0x7F: no other control bytes and no DEL.
    if (documents::is_valid_header_value(disposition)) {
        for (unsigned char c : disposition) require(c == '\t' || (c >= 0x20 && c != 0x7F));
    }
    return 0;
}
