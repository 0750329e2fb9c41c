/*
 * Checks the table from embedded_assets against the UI build output under KELM_UI_DIST. Each
 * entry's stored bytes must decode as one brotli stream to the file with the same key. get must
 * return those bytes only for the exact key and nothing for a stream that fails to decode.
 * csp_hashes for the page must list the script bundle's SHA-256 source.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "config/context.hpp"
#include "platform/crypto/crypto.hpp"

namespace kelm::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_dist_file(std::string_view key) {
    // Dropping the leading "/" makes the key relative to the build folder. A missing file reads as
    // empty, which the test rejects.
    std::ifstream in(std::filesystem::path(KELM_UI_DIST) / key.substr(1), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An independent one-shot decode of a whole stream.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stored, std::size_t size) {
    // One byte of room beyond the file's size makes a decode that yields more bytes unequal to the
    // file instead of truncated to match it.
    Bytes out(size + 1);
    // decoded goes in as the buffer's capacity and comes out as the number of bytes written.
    std::size_t decoded = out.size();
    if (BrotliDecoderDecompress(stored.size(), stored.data(), &decoded, out.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
        return std::nullopt;
    }
    out.resize(decoded);
    return out;
}

// The exact set of keys the table must list, no more and no fewer.
const std::set<std::string> keys = {"/index.html", "/assets/index-DujmG4z_.js",
                                    "/assets/index-Cx6tOB0X.css", "/icon.svg",
                                    "/assets/icon-B86Bwi3M.png"};

TEST(Assets, StoreEachFileOfTheUiOutputAsABrotliStream) {
    shell::AssetTable table = embedded_assets();
    std::set<std::string> seen;
    for (const shell::AssetEntry& entry : table.iter()) {
        seen.insert(std::string(entry.key));
        Bytes file = read_dist_file(entry.key);
        ASSERT_FALSE(file.empty()) << entry.key;
        EXPECT_EQ(brotli_decode(entry.stored, file.size()), file) << entry.key;
        EXPECT_EQ(table.get(entry.key), file) << entry.key;
    }
    EXPECT_EQ(seen, keys);
}

// Case changes, a missing or extra slash, a changed or lengthened extension, the empty key and "/"
// all miss.
TEST(Assets, FindKeysByTheirExactBytesOnly) {
    shell::AssetTable table = embedded_assets();
    for (const char* key :
         {"/Index.html", "index.html", "/index.html/", "/index.htm", "/index.htmx",
          "/assets/index-DujmG4z_.JS", "/assets/icon-B86Bwi3M.pnh", "", "/"}) {
        EXPECT_FALSE(table.get(key)) << key;
    }
}

TEST(Assets, CountAStreamThatDoesNotDecodeAsNotFound) {
    shell::AssetTable real = embedded_assets();
    const shell::AssetEntry& page =
        *std::find_if(real.iter().begin(), real.iter().end(),
                      [](const auto& e) { return e.key == "/index.html"; });
    // Static storage lets the entries view these bytes and the capture-free lookup below refer to
    // entries.
    static Bytes truncated, flipped, trailing;
    truncated.assign(page.stored.begin(), page.stored.end() - 1);
    flipped.assign(page.stored.begin(), page.stored.end());
    // Changes one byte in the middle of an otherwise complete stream.
    flipped[flipped.size() / 2] ^= 0x5a;
    trailing.assign(page.stored.begin(), page.stored.end());
    // A zero byte after a complete stream still makes the entry count as not found.
    trailing.push_back(0);
    static const shell::AssetEntry entries[] = {
        {"/truncated", truncated}, {"/flipped", flipped}, {"/trailing", trailing}, {"/empty", {}}};
    shell::AssetTable broken(entries,
                             [](std::string_view key) -> const shell::AssetEntry* {
                                 for (const auto& e : entries) {
                                     if (e.key == key) return &e;
                                 }
                                 return nullptr;
                             },
                             {});
    // The table is built from entries of its own, so each damaged stream is checked through get
    // alone.
    for (const auto& e : entries) EXPECT_FALSE(broken.get(e.key)) << e.key;
}

TEST(Assets, CarryTheHashSourceOfTheScriptBundle) {
    shell::AssetTable table = embedded_assets();
    Bytes bundle = read_dist_file("/assets/index-DujmG4z_.js");
    auto digest = crypto::sha256(
        std::string_view(reinterpret_cast<const char*>(bundle.data()), bundle.size()));
    std::string source = "'sha256-" + crypto::base64_encode(digest) + "'";
    // 53 is 8 characters of "'sha256-", 44 base64 characters for the 32-byte digest, and the
    // closing quote.
    EXPECT_EQ(source.size(), 53u);
    EXPECT_EQ(table.csp_hashes("/index.html"), std::vector<std::string>{source});
}

}  // namespace
}  // namespace kelm::config
