// The embedded user-interface files: a constant table of Brotli streams,
// generated when the program is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::shell {

class AppHandle;

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> stored;  // a Brotli stream
};

struct ScriptHashes {
    std::vector<std::string> global;  // hash sources, e.g. 'sha256-...'
    std::map<std::string, std::vector<std::string>> per_page;
};

class AssetTable {
  public:
    // Finds an entry by exact key without a search through the entries.
    using Finder = const AssetEntry* (*)(std::string_view key);

    AssetTable() = default;
    AssetTable(std::span<const AssetEntry> entries, Finder find, ScriptHashes hashes)
        : entries_(entries), find_(find), hashes_(std::move(hashes)) {}

    void setup(const AppHandle&) const {}
    // The file's bytes, decompressed into a buffer of the caller's; nothing
    // when the key is absent or its stream does not decode.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    std::span<const AssetEntry> iter() const { return entries_; }
    std::vector<std::string> csp_hashes(std::string_view page) const;

  private:
    std::span<const AssetEntry> entries_;
    Finder find_ = nullptr;
    ScriptHashes hashes_;
};

}  // namespace kelm::shell
