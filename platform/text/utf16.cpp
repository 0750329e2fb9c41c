/*
 * Converts between UTF-16 units and byte forms. for_each_code_point pairs surrogates and passes
 * unpaired ones on unchanged, and append_utf8 writes each code point as bytes, so an unpaired
 * surrogate becomes the three bytes that is_encoded_surrogate recognises on the way back.
 * utf16_from_wtf8 splits the bytes at those three-byte surrogates, decodes the runs between them
 * through utf8_lossy, and writes each surrogate back as a single unit.
 */
#include "utf16.hpp"

#include "text.hpp"

namespace kelm::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Example: 0x1F600 less 0x10000 is 0xF600, whose top ten bits 0x3D and low ten bits 0x200
        // give the units D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Calls `each` with every code point of the units; an unpaired surrogate
// comes as itself.
template <class Each>
void for_each_code_point(std::u16string_view units, Each each) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate with no low one right after it, or a lone low one, falls to the else
        // branch and reaches `each` as itself.
        if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            each(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            each(u);
        }
    }
}

// The three bytes by which generalised UTF-8 writes a surrogate.
bool is_encoded_surrogate(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    return i + 2 < s.size() && byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF &&
           byte(i + 2) >= 0x80 && byte(i + 2) <= 0xBF;
}

}  // namespace

std::string wtf8_from_utf16(std::u16string_view units) {
    std::string out;
    // A lower bound only: every unit yields at least one byte.
    out.reserve(units.size());
    for_each_code_point(units, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::string utf8_lossy_from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for_each_code_point(units, [&](char32_t c) {
        // Pairs were already combined by for_each_code_point, so any surrogate reaching here is
        // unpaired.
        append_utf8(out, is_high_surrogate(c) || is_low_surrogate(c) ? replacement : c);
    });
    return out;
}

std::u16string utf16_from_wtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    // Between the encoded surrogates the bytes are UTF-8 proper; a surrogate's
    // lead byte can never continue a sequence begun before it.
    auto plain = [&](std::string_view run) {
        std::string text = utf8_lossy(run);
        for (std::size_t pos = 0; pos < text.size();) append_utf16(out, next_code_point(text, pos));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (!is_encoded_surrogate(bytes, i)) {
            ++i;
            continue;
        }
        plain(bytes.substr(start, i - start));
        std::size_t pos = i;
        // Rebuilds the unit from the low six bits of the second and third bytes: ED A0 80 gives
        // 0xD000 | (0x20 << 6) | 0 = 0xD800.
        out.push_back(static_cast<char16_t>(
            0xD000 | ((static_cast<unsigned char>(bytes[pos + 1]) & 0x3F) << 6) |
            (static_cast<unsigned char>(bytes[pos + 2]) & 0x3F)));
        i += 3;
        start = i;
    }
    // The run after the last surrogate, or the whole input when there is none.
    plain(bytes.substr(start));
    return out;
}

}  // namespace kelm::text
