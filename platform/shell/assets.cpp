/*
 * Decompresses one embedded asset on request and collects a page's script hashes. `get` finds the
 * entry through the table's finder, then streams its Brotli data through a fixed stack buffer into
 * a growing vector; `csp_hashes` appends any hashes listed for the page to the global ones.
 */
#include "assets.hpp"

#include <brotli/decode.h>

namespace kelm::shell {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    // A default-constructed table has no finder, so every key answers nothing.
    const AssetEntry* entry = find_ ? find_(key) : nullptr;
    if (!entry) return std::nullopt;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = entry->stored.data();
    std::size_t available_in = entry->stored.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::uint8_t buffer[1 << 16];
    // Each round fills at most the 64 KiB buffer, so a 150 KiB file takes three rounds, the last
    // one reporting success.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.insert(out.end(), buffer, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // A stream that ends early or holds trailing bytes does not decode.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view page) const {
    std::vector<std::string> out = hashes_.global;
    if (auto it = hashes_.per_page.find(std::string(page)); it != hashes_.per_page.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

}  // namespace kelm::shell
