/*
 * Finds the per-user data and state folders from the XDG variables, falling back to the usual
 * folders under HOME.
 */
#include <cstdlib>
#include <string_view>

#include "user_dirs.hpp"

namespace kelm::paths {

namespace {

std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                          std::string_view home_relative) {
    // Only an absolute value counts: an unset, empty or relative variable falls through to HOME,
    // and a HOME that is not absolute gives unknown_path.
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return std::filesystem::path(value);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / std::filesystem::path(home_relative);
    }
    return std::unexpected(std::string(unknown_path));
}

}  // namespace

std::expected<std::filesystem::path, std::string> roaming_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> local_data_dir() {
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}

}  // namespace kelm::paths
