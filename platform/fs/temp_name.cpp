/*
 * Makes and recognizes the names of temporary files written beside their target. is_temp_name
 * accepts exactly the shape that temp_path_beside builds, so both read the same four constants
 * below: changing one changes what counts as a temporary.
 */
#include "temp_name.hpp"

#include <algorithm>
#include <random>

#include "file.hpp"

namespace kelm::fs {

namespace {

constexpr std::string_view prefix = ".kelm-";
constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_length = 6;
constexpr std::string_view suffix = ".partial";

}  // namespace

Path detail::temp_path_beside(const Path& target) {
    // Each thread seeds its own generator once, so concurrent callers share no generator state.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name(prefix);
    for (std::size_t i = 0; i < random_length; ++i) name += alphabet[pick(random)];
    name += suffix;
    Path folder = target.parent_path();
    // A target without a folder gives a bare name, taken relative to the current folder.
    return folder.empty() ? path_from_bytes(name) : folder / path_from_bytes(name);
}

bool is_temp_name(std::string_view name) {
    if (name.size() != prefix.size() + random_length + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    std::string_view random = name.substr(prefix.size(), random_length);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return alphabet.find(c) != std::string_view::npos; });
}

}  // namespace kelm::fs
