// What a folder holds, for comparing with what a test expects.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm::test {

// Every path below `folder`, relative and "/"-joined, folders ending in "/";
// sorted.
inline std::vector<std::string> tree(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string rel = e.path().lexically_relative(folder).generic_string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kelm::test
