#include "chunk_deflater.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelm::backup {

namespace {

// Negative: a raw stream, no zlib header or trailer, as ZIP entries hold.
constexpr int raw_window_bits = -15;
constexpr std::size_t scratch_size = 256 * 1024;
// An empty stored block's length and its complement, after its three header
// bits (not final, type 0) and the padding to the byte boundary.
constexpr unsigned char empty_stored_lengths[] = {0x00, 0x00, 0xFF, 0xFF};

// Eight samples of 4 KiB: one piece in 32 is compressed to judge it, and a
// compressible stretch longer than an eighth of the piece is always met.
constexpr std::size_t samples = 8;
constexpr std::size_t sample_size = 4096;
constexpr int sample_level = 1;

std::size_t stored_blocks(std::size_t size) {
    return std::max<std::size_t>(1, (size + stored_block_max - 1) / stored_block_max);
}

// Fills in the headers of the stored blocks that hold `size` framed bytes:
// the final mark, then type 0 and the padding to the byte boundary, then the
// length and its complement. Every block is whole, so a stream left open
// after them is already at a byte boundary.
void fill_stored_headers(char* framed, std::size_t size, bool last) {
    const std::size_t blocks = stored_blocks(size);
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t n = std::min(stored_block_max, size - k * stored_block_max);
        const auto len = static_cast<std::uint16_t>(n);
        const auto nlen = static_cast<std::uint16_t>(~len);
        auto* header =
            reinterpret_cast<unsigned char*>(framed + k * (stored_block_max + stored_header));
        header[0] = last && k + 1 == blocks ? 1 : 0;
        header[1] = static_cast<unsigned char>(len);
        header[2] = static_cast<unsigned char>(len >> 8);
        header[3] = static_cast<unsigned char>(nlen);
        header[4] = static_cast<unsigned char>(nlen >> 8);
    }
}

libdeflate_compressor* new_compressor(int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) throw std::bad_alloc();
    return c;
}

}  // namespace

std::size_t stored_size(std::size_t size) { return size + stored_header * stored_blocks(size); }

void frame(std::string_view input, std::string& framed) {
    framed.resize_and_overwrite(stored_size(input.size()), [&](char* data, std::size_t room) {
        for (std::size_t at = 0; at < input.size(); at += stored_block_max) {
            const std::size_t n = std::min(stored_block_max, input.size() - at);
            std::memcpy(data + stored_position(at), input.data() + at, n);
        }
        return room;
    });
}

ChunkDeflater::ChunkDeflater(int level)
    : compressor_(new_compressor(level)),
      sampler_(nullptr),
      scratch_(std::make_unique_for_overwrite<unsigned char[]>(scratch_size)) {
    try {
        sampler_ = new_compressor(sample_level);
    } catch (...) {
        libdeflate_free_compressor(compressor_);
        throw;
    }
    if (inflateInit2(&scanner_, raw_window_bits) != Z_OK) {
        libdeflate_free_compressor(sampler_);
        libdeflate_free_compressor(compressor_);
        throw std::bad_alloc();
    }
}

ChunkDeflater::~ChunkDeflater() {
    inflateEnd(&scanner_);
    libdeflate_free_compressor(sampler_);
    libdeflate_free_compressor(compressor_);
}

bool ChunkDeflater::will_shrink(const char* framed, std::size_t size) {
    // Short input costs little to compress whole: no guessing.
    if (size < samples * sample_size) return true;
    const std::size_t step = (size - sample_size) / (samples - 1);
    for (std::size_t i = 0; i < samples; ++i) {
        // Each sample within one stored block's bytes: one that would cross
        // into the next block ends where its block does instead.
        std::size_t at = i * step;
        const std::size_t block_end = (at / stored_block_max + 1) * stored_block_max;
        if (at + sample_size > block_end) at = block_end - sample_size;
        // Room for one byte less than the sample: the compressor answers 0
        // unless it made the sample smaller, its block headers included.
        if (libdeflate_deflate_compress(sampler_, framed + stored_position(at), sample_size,
                                        scratch_.get(), sample_size - 1) != 0) {
            return true;
        }
    }
    return false;
}

void ChunkDeflater::deflate(std::string& framed, std::size_t size, bool last, std::string& spare) {
    char* const data = framed.data();
    if (!will_shrink(data, size)) {
        fill_stored_headers(data, size, last);
        framed.resize(stored_size(size));
        return;
    }
    // The compressor takes its input in one run.
    for (std::size_t at = 0; at < size; at += stored_block_max) {
        std::memmove(data + at, data + stored_position(at), std::min(stored_block_max, size - at));
    }
    // Room for the empty stored block too: at most a byte of its header
    // bits past the stream's end, then its four bytes of lengths.
    const std::size_t bound =
        libdeflate_deflate_compress_bound(compressor_, size) + 1 + sizeof empty_stored_lengths;
    spare.resize_and_overwrite(bound, [&](char* out, std::size_t room) {
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        std::size_t n = libdeflate_deflate_compress(compressor_, data, size, bytes, room);
        if (n == 0) throw std::logic_error("deflate: output exceeds its bound");
        return last ? n : leave_open(bytes, n);
    });
    framed.swap(spare);
}

// The stream is decoded a block at a time: inflate stops between blocks and
// tells how many bits of the last byte it took are still unread, so the next
// block's header, whose first bit is the final mark, begins right there.
// After the final block the same tells where the stream ends.
std::size_t ChunkDeflater::leave_open(unsigned char* data, std::size_t size) {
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

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace kelm::backup
