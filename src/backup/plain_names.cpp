#include "plain_names.hpp"

#include "platform/paths/path_rules.hpp"

namespace kelm::backup {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Calls `piece` with every text between separators, the empty ones included.
template <class Fn>
bool all_pieces(std::string_view text, Fn piece) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            if (!piece(text.substr(start, i - start))) return false;
            start = i + 1;
        }
    }
    return true;
}

}  // namespace

bool is_plain_relative_path(std::string_view path) {
    return !path.empty() && !is_separator(path.front()) && all_pieces(path, is_plain_name);
}

fs::Path join_relative(const fs::Path& folder, std::string_view plain_relative_path) {
    fs::Path out = folder;
    all_pieces(plain_relative_path, [&](std::string_view name) {
        out = fs::join(out, name);
        return true;
    });
    return out;
}

std::optional<std::vector<std::string_view>> entry_components(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && is_separator(name.front())) return std::nullopt;
    std::vector<std::string_view> parts;
    bool inside = all_pieces(name, [&](std::string_view piece) {
        if (piece.empty() || piece == ".") return true;
        if (piece == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            return true;
        }
        // A colon makes a drive ("C:x") or a stream designator ("a:b"); a
        // name the system would take as another one could land elsewhere.
        if (piece.find(':') != std::string_view::npos || !paths::native::keeps_name(piece)) {
            return false;
        }
        parts.push_back(piece);
        return true;
    });
    if (!inside) return std::nullopt;
    return parts;
}

}  // namespace kelm::backup
