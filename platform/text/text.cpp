#include "text.hpp"

#include <array>
#include <cstring>

namespace kelm::text {

namespace detail {
void fill_next(std::string& out, std::string_view& rest, std::string_view value) {
    auto at = rest.find("{}");
    if (at == std::string_view::npos) return;
    out.append(rest.substr(0, at));
    out.append(value);
    rest.remove_prefix(at + 2);
}
}  // namespace detail

namespace {

// What follows the backslash for each byte that JSON requires escaped ('u'
// for the \u00XX form), 0 for a byte written as itself.
constexpr std::array<char, 256> json_escapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    return table;
}();

constexpr std::uint64_t every_byte(unsigned char c) {
    return std::uint64_t{0x0101010101010101} * c;
}

// Eight bytes of text as one word, for tests on all of them at once.
std::uint64_t word_at(const char* eight) {
    std::uint64_t word;
    std::memcpy(&word, eight, sizeof word);
    return word;
}

// Whether any of eight bytes is a control character, a quote or a
// backslash: a byte below n is found by the borrow of subtracting n from it.
bool needs_json_escape(const char* eight) {
    std::uint64_t word = word_at(eight);
    auto below = [](std::uint64_t w, unsigned char n) {
        return (w - every_byte(n)) & ~w & every_byte(0x80);
    };
    return (below(word, 0x20) | below(word ^ every_byte('"'), 1) |
            below(word ^ every_byte('\\'), 1)) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out.push_back('"');
    // Runs of bytes written as themselves are appended whole; eight bytes
    // at a time are passed over while none of them needs an escape.
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        while (i + sizeof(std::uint64_t) <= utf8.size() && !needs_json_escape(utf8.data() + i)) {
            i += sizeof(std::uint64_t);
        }
        if (i == utf8.size()) break;
        auto c = static_cast<unsigned char>(utf8[i]);
        char escape = json_escapes[c];
        if (escape == 0) continue;
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        if (escape == 'u') {
            const char unicode[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(unicode, sizeof unicode);
        } else {
            const char pair[] = {'\\', escape};
            out.append(pair, sizeof pair);
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out.push_back('"');
}

std::string json_string(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    append_json_string(out, utf8);
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the
// length of the maximal invalid subpart (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        unsigned char b = byte(i + k);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    if (k > need) return need + 1;
    bad = k;
    return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = valid_sequence(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        if (i + sizeof(std::uint64_t) <= bytes.size() &&
            (word_at(bytes.data() + i) & every_byte(0x80)) == 0) {
            i += sizeof(std::uint64_t);
            continue;
        }
        std::size_t bad = 0;
        std::size_t n = valid_sequence(bytes, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    char32_t c = b(pos);
    if (c < 0x80) {
        pos += 1;
        return c;
    }
    if (c < 0xE0) {
        char32_t r = ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F);
        pos += 2;
        return r;
    }
    if (c < 0xF0) {
        char32_t r = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
        pos += 3;
        return r;
    }
    char32_t r = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                 (b(pos + 3) & 0x3F);
    pos += 4;
    return r;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view utf8) {
    std::string lossy;
    if (!is_valid_utf8(utf8)) {
        lossy = utf8_lossy(utf8);
        utf8 = lossy;
    }
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (!is_white_space(next_code_point(utf8, pos))) return false;
    }
    return true;
}

std::string_view trim_end_ascii(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace kelm::text
