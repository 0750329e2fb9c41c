// UTF-16, the form in which Windows keeps names, and its byte forms. A
// Windows name may hold unpaired surrogates: the byte form of a path keeps
// them (generalised UTF-8, "WTF-8"), so that a name read from the system
// goes back to it unchanged, while text shown to a user or sent as JSON
// replaces each with U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kelm::text {

// Every code point as UTF-8; an unpaired surrogate as the three bytes of its
// own code point.
std::string wtf8_from_utf16(std::u16string_view units);

// The UTF-16 units of generalised UTF-8; every maximal invalid subpart
// becomes U+FFFD.
std::u16string utf16_from_wtf8(std::string_view bytes);

// UTF-8 text, every unpaired surrogate replaced by U+FFFD.
std::string utf8_lossy_from_utf16(std::u16string_view units);

}  // namespace kelm::text
