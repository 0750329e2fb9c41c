// Path rules as pure text functions. The Windows rules are used by the
// Windows build and tested everywhere; the POSIX rules are what the Linux
// build applies. `native` names the set for the platform being built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::paths {

namespace windows {

enum class PrefixKind {
    None,
    Disk,          // C:
    Unc,           // \\server\share
    VerbatimDisk,  // \\?\C:
    VerbatimUnc,   // \\?\UNC\server\share
    Verbatim,      // \\?\anything
    Device,        // \\.\name
};

struct Components {
    PrefixKind prefix = PrefixKind::None;
    std::string prefix_text;  // drive letter upper-cased, or server and share, or device name
    bool root = false;
    std::vector<std::string_view> names;
};

bool is_separator(char c);
Components components(std::string_view path);
// A drive, a colon and a separator; a UNC server and share; a device or
// verbatim path.
bool is_absolute(std::string_view path);
bool equal(std::string_view a, std::string_view b);
// Puts "\" between unless `folder` already ends in "\" or "/". A verbatim
// folder takes every character literally, so the name's "/" become "\".
std::string join(std::string_view folder, std::string_view name);
// Whether Windows takes a file name as written. It strips a trailing dot or
// space ("..." and "cv." name other entries than they say), and takes a
// device name (CON, NUL, COM1, ..., also with an extension as in "nul.txt")
// for the device itself.
bool keeps_name(std::string_view name);

}  // namespace windows

namespace posix {

struct Components {
    bool root = false;
    std::vector<std::string_view> names;
};

Components components(std::string_view path);
bool is_absolute(std::string_view path);
bool equal(std::string_view a, std::string_view b);
std::string join(std::string_view folder, std::string_view name);
// Every name is taken as written.
inline bool keeps_name(std::string_view) { return true; }

}  // namespace posix

#ifdef _WIN32
namespace native = windows;
#else
namespace native = posix;
#endif

// A name from outside (a command argument, a request, a backup archive) that
// may be joined into a path as one component: not empty, neither "." nor
// "..", holding none of "/", "\" and ":" (no separator, drive or stream), and
// taken by this system as written.
bool is_plain_name(std::string_view name);

}  // namespace kelm::paths
