// The per-user folders that the platform names for a program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kelm::paths {

// The resolver's only failure.
inline constexpr const char* unknown_path = "unknown path";

// The per-user roaming application-data folder.
std::expected<std::filesystem::path, std::string> roaming_data_dir();
// The per-user local application-data folder (the web view keeps its own data there).
std::expected<std::filesystem::path, std::string> local_data_dir();

}  // namespace kelm::paths
