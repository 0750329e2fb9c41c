/*
 * Splits Windows and POSIX paths into prefix, root and names, as text alone, and builds
 * is_absolute, equal and join on that split. components does the work: on Windows it first
 * classifies a leading verbatim, device, UNC or drive prefix and finds where names begin; both
 * sides then walk the rest, dropping empty names and every "." except a relative path's leading
 * one. equal compares these splits, so repeated or mixed separators and drive-letter case do not
 * matter. is_plain_name checks a single component with the native set's keeps_name.
 */
#include "path_rules.hpp"

#include <cctype>

namespace kelm::paths {

namespace windows {

bool is_separator(char c) { return c == '\\' || c == '/'; }

namespace {

// ASCII only, so the locale never decides what counts as a drive letter.
bool ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the next run of non-separators starting at `pos`.
std::size_t name_end(std::string_view p, std::size_t pos) {
    while (pos < p.size() && !is_separator(p[pos])) ++pos;
    return pos;
}

// In verbatim paths only "\" separates.
std::size_t verbatim_name_end(std::string_view p, std::size_t pos) {
    while (pos < p.size() && p[pos] != '\\') ++pos;
    return pos;
}

}  // namespace

Components components(std::string_view p) {
    Components c;
    std::size_t pos = 0;
    bool verbatim = false;
    // In a "\\?\" path only backslashes separate and every "." stays a name.
    if (p.size() >= 4 && p.substr(0, 4) == "\\\\?\\") {
        verbatim = true;
        pos = 4;
        std::string_view rest = p.substr(4);
        if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\")) {
            // Position 8 is just past "\\?\UNC\". For "\\?\UNC\srv\sh\a" the server ends at 11,
            // the share at 14, the prefix text is "srv\sh", and names continue from "\a".
            std::size_t s_end = verbatim_name_end(p, 8);
            std::size_t sh_end = s_end < p.size() ? verbatim_name_end(p, s_end + 1) : s_end;
            c.prefix = PrefixKind::VerbatimUnc;
            c.prefix_text = std::string(p.substr(8, sh_end - 8));
            pos = sh_end;
        } else if (rest.size() >= 2 && ascii_alpha(rest[0]) && rest[1] == ':') {
            c.prefix = PrefixKind::VerbatimDisk;
            c.prefix_text = std::string(1, static_cast<char>(std::toupper(rest[0])));
            // Names begin after "\\?\C:", at position 6.
            pos = 6;
        } else {
            std::size_t end = verbatim_name_end(p, 4);
            c.prefix = PrefixKind::Verbatim;
            c.prefix_text = std::string(p.substr(4, end - 4));
            pos = end;
        }
    } else if (p.size() >= 4 && is_separator(p[0]) && is_separator(p[1]) && p[2] == '.' &&
               is_separator(p[3])) {
        std::size_t end = name_end(p, 4);
        c.prefix = PrefixKind::Device;
        c.prefix_text = std::string(p.substr(4, end - 4));
        pos = end;
    } else if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        std::size_t s_end = name_end(p, 2);
        // Server and share must both be non-empty; "\\srv" and "\\\x" get no prefix, and their
        // leading separator makes only a root.
        if (s_end > 2 && s_end < p.size()) {
            std::size_t sh_end = name_end(p, s_end + 1);
            if (sh_end > s_end + 1) {
                c.prefix = PrefixKind::Unc;
                // Stored as server, backslash, share whatever separator was written, so "//srv/sh"
                // and "\\srv\sh" give the same prefix text.
                c.prefix_text = std::string(p.substr(2, s_end - 2)) + "\\" +
                                std::string(p.substr(s_end + 1, sh_end - s_end - 1));
                pos = sh_end;
            }
        }
    } else if (p.size() >= 2 && ascii_alpha(p[0]) && p[1] == ':') {
        c.prefix = PrefixKind::Disk;
        c.prefix_text = std::string(1, static_cast<char>(std::toupper(p[0])));
        pos = 2;
    }
    auto sep = [&](char ch) { return verbatim ? ch == '\\' : is_separator(ch); };
    if (pos < p.size() && sep(p[pos])) {
        c.root = true;
    } else if (c.prefix == PrefixKind::Unc || c.prefix == PrefixKind::VerbatimUnc ||
               c.prefix == PrefixKind::Device) {
        // A share or a device always stands at a root, so "\\.\pipe" and
        // "\\.\pipe\" differ only by a trailing separator.
        c.root = true;
    }
    bool first = true;
    while (pos < p.size()) {
        while (pos < p.size() && sep(p[pos])) ++pos;
        if (pos >= p.size()) break;
        std::size_t end = pos;
        while (end < p.size() && !sep(p[end])) ++end;
        std::string_view name = p.substr(pos, end - pos);
        // "." leads a relative path, a drive-relative one ("C:.\x") included.
        bool keep_dot = first && !c.root;
        // For ".\a\.\b" the names are ".", "a" and "b"; for "\a\.\b" only "a" and "b". Verbatim
        // paths keep every ".".
        if (name != "." || keep_dot || verbatim) c.names.push_back(name);
        first = false;
        pos = end;
    }
    return c;
}

bool is_absolute(std::string_view p) {
    Components c = components(p);
    switch (c.prefix) {
        case PrefixKind::Disk:
            // A drive without a root, as in "C:x", is relative to that drive's current folder.
            return c.root;
        case PrefixKind::None:
            return false;
        // UNC, device and every verbatim prefix are absolute.
        default:
            return true;
    }
}

bool equal(std::string_view a, std::string_view b) {
    // The same text is the same prefix kind and the same components.
    if (a == b) return true;
    Components ca = components(a);
    Components cb = components(b);
    if (ca.prefix != cb.prefix || ca.root != cb.root) return false;
    // Drive letters were upper-cased, so "c:\a" and "C:/a" are equal; names still compare with
    // letter case counting.
    if (ca.prefix_text != cb.prefix_text) return false;
    if (ca.names.size() != cb.names.size()) return false;
    for (std::size_t i = ca.names.size(); i-- > 0;) {
        if (ca.names[i] != cb.names[i]) return false;
    }
    return true;
}

std::string join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    bool verbatim = folder.size() >= 4 && folder.substr(0, 4) == "\\\\?\\";
    if (!is_separator(out.back())) out.push_back('\\');
    if (verbatim) {
        for (char ch : name) out.push_back(ch == '/' ? '\\' : ch);
    } else {
        out.append(name);
    }
    return out;
}

bool keeps_name(std::string_view name) {
    // An empty name is returned as kept here; is_plain_name refuses it on its own.
    if (name.empty()) return true;
    if (name.back() == '.' || name.back() == ' ') return false;
    // The device is chosen by the name before its first dot, spaces before
    // that dot ignored, in any letter case.
    std::string_view stem = name.substr(0, name.find('.'));
    // "nul .txt" has the stem "nul ", trimmed to "nul" and refused. A stem of only spaces becomes
    // empty, as npos + 1 wraps to 0.
    stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
    std::string upper;
    for (char ch : stem)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : devices) {
        if (upper == device) return false;
    }
    // COM and LPT with a digit, or with a superscript one, two or three (UTF-8).
    if (upper.starts_with("COM") || upper.starts_with("LPT")) {
        std::string_view number = std::string_view(upper).substr(3);
        // "COM1" and "lpt0.log" are refused; "COM10" and "COM" are kept.
        bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
        bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
        if (digit || superscript) return false;
    }
    return true;
}

}  // namespace windows

namespace posix {

Components components(std::string_view p) {
    Components c;
    c.root = !p.empty() && p[0] == '/';
    std::size_t pos = 0;
    bool first = true;
    while (pos < p.size()) {
        while (pos < p.size() && p[pos] == '/') ++pos;
        if (pos >= p.size()) break;
        std::size_t end = p.find('/', pos);
        if (end == std::string_view::npos) end = p.size();
        std::string_view name = p.substr(pos, end - pos);
        // "./a/./b" gives ".", "a" and "b"; "/a/./b" gives "a" and "b".
        if (name != "." || (first && !c.root)) c.names.push_back(name);
        first = false;
        pos = end;
    }
    return c;
}

bool is_absolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

bool equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    Components ca = components(a);
    Components cb = components(b);
    // Repeated and trailing slashes vanish in the split, so "a//b/" equals "a/b"; ".." is compared
    // as a name, never resolved.
    if (ca.root != cb.root || ca.names.size() != cb.names.size()) return false;
    for (std::size_t i = ca.names.size(); i-- > 0;) {
        if (ca.names[i] != cb.names[i]) return false;
    }
    return true;
}

std::string join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    // Only a missing trailing slash is added, so a name that starts with "/" leaves a double
    // slash, as in "a//b".
    if (out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace posix

bool is_plain_name(std::string_view name) {
    // ":" is refused on every platform, not only where it names a drive or stream.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos && native::keeps_name(name);
}

}  // namespace kelm::paths
