#include "chunk_deflater.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace kelm::backup {

namespace {

const Bytef* bytes(std::string_view s) { return reinterpret_cast<const Bytef*>(s.data()); }

// Negative: a raw stream, no zlib header or trailer, as ZIP entries hold.
constexpr int raw_window_bits = -15;
constexpr std::size_t scratch_size = 256 * 1024;
// An empty stored block's length and its complement, after its three header
// bits (not final, type 0) and the padding to the byte boundary.
constexpr unsigned char empty_stored_lengths[] = {0x00, 0x00, 0xFF, 0xFF};

}  // namespace

ChunkDeflater::ChunkDeflater(int level)
    : compressor_(libdeflate_alloc_compressor(level)),
      scratch_(std::make_unique_for_overwrite<unsigned char[]>(scratch_size)) {
    if (!compressor_) throw std::bad_alloc();
    if (inflateInit2(&scanner_, raw_window_bits) != Z_OK) {
        libdeflate_free_compressor(compressor_);
        throw std::bad_alloc();
    }
}

ChunkDeflater::~ChunkDeflater() {
    inflateEnd(&scanner_);
    libdeflate_free_compressor(compressor_);
}

void ChunkDeflater::reserve(std::size_t size) {
    if (size <= capacity_) return;
    out_ = std::make_unique_for_overwrite<unsigned char[]>(size);
    capacity_ = size;
}

std::string_view ChunkDeflater::deflate(std::string_view input, bool last) {
    // Room for the empty stored block too: at most a byte of its header
    // bits past the stream's end, then its four bytes of lengths.
    reserve(libdeflate_deflate_compress_bound(compressor_, input.size()) + 1 +
            sizeof empty_stored_lengths);
    std::size_t size =
        libdeflate_deflate_compress(compressor_, input.data(), input.size(), out_.get(), capacity_);
    if (size == 0) throw std::logic_error("deflate: output exceeds its bound");
    if (!last) size = leave_open(size);
    return {reinterpret_cast<const char*>(out_.get()), size};
}

// The stream is decoded a block at a time: inflate stops between blocks and
// tells how many bits of the last byte it took are still unread, so the next
// block's header, whose first bit is the final mark, begins right there.
// After the final block the same tells where the stream ends.
std::size_t ChunkDeflater::leave_open(std::size_t size) {
    unsigned char* const data = out_.get();
    inflateReset(&scanner_);
    scanner_.next_in = data;
    scanner_.avail_in = static_cast<uInt>(size);
    std::size_t mark_at = 0;
    unsigned mark_bit = 1;
    unsigned unread = 0;
    for (;;) {
        scanner_.next_out = scratch_.get();
        scanner_.avail_out = static_cast<uInt>(scratch_size);
        if (inflate(&scanner_, Z_BLOCK) != Z_OK) {
            throw std::logic_error("deflate: the compressor's stream does not decode");
        }
        const bool between_blocks = (scanner_.data_type & 128) != 0;
        const bool after_final = (scanner_.data_type & 64) != 0;
        if (!between_blocks) continue;
        unread = static_cast<unsigned>(scanner_.data_type & 7);
        if (after_final) break;
        const auto taken = static_cast<std::size_t>(scanner_.next_in - data);
        mark_at = unread ? taken - 1 : taken;
        mark_bit = unread ? 0x100u >> unread : 1u;
    }
    if (scanner_.avail_in != 0) throw std::logic_error("deflate: bytes after the stream's end");
    data[mark_at] &= static_cast<unsigned char>(~mark_bit);
    // The final block ends inside the last byte, before its `unread` high
    // bits; the empty stored block's three zero header bits go there, and
    // into one more zero byte when fewer are free.
    data[size - 1] &= static_cast<unsigned char>((1u << (8 - unread)) - 1);
    if (unread < 3) data[size++] = 0;
    std::copy_n(empty_stored_lengths, sizeof empty_stored_lengths, data + size);
    return size + sizeof empty_stored_lengths;
}

std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
#ifdef _WIN32
    // zlib for Windows offers the combination only with its 32-bit length;
    // the pieces joined here are far smaller.
    return static_cast<std::uint32_t>(
        crc32_combine(first, second, static_cast<z_off_t>(second_size)));
#else
    return static_cast<std::uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(second_size)));
#endif
}

std::uint32_t crc32_of(std::string_view s) {
    std::uint32_t crc = 0;
    // zlib takes at most uInt bytes per call.
    while (!s.empty()) {
        auto n =
            static_cast<uInt>(std::min<std::size_t>(s.size(), std::numeric_limits<uInt>::max()));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes(s), n));
        s.remove_prefix(n);
    }
    return crc;
}

}  // namespace kelm::backup
