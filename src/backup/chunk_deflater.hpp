// Raw DEFLATE of one piece of a longer input, so that the pieces of one
// entry can be compressed on several threads at once. Each piece is
// compressed on its own as a whole stream, which is then left open: its last
// block loses the final mark and the stream is taken to a byte boundary
// (what a sync flush ends with). Only the entry's last piece stays final;
// the pieces' outputs, joined in order, are one valid DEFLATE stream.
//
// Most documents are already compressed (images, PDF streams, office
// files): a piece that will not shrink goes out as stored blocks, copied
// without running the compressor over it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace kelm::backup {

// A piece's input laid out as the stored blocks that would hold it: runs of
// up to 65,535 bytes, each behind five bytes left for its block's header.
// Read straight into this form, a piece that goes out stored is not copied.
inline constexpr std::size_t stored_block_max = 0xFFFF;
inline constexpr std::size_t stored_header = 5;
// The room that `size` input bytes take so.
std::size_t stored_size(std::size_t size);
// Where the input's byte at `offset` lies in it.
constexpr std::size_t stored_position(std::size_t offset) {
    return offset + stored_header * (offset / stored_block_max + 1);
}
// Replaces `framed` with `input` in that layout.
void frame(std::string_view input, std::string& framed);

class ChunkDeflater {
  public:
    explicit ChunkDeflater(int level);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // `framed` holds `size` input bytes laid out as stored blocks; it is
    // replaced with their DEFLATE form: those very bytes, their blocks'
    // headers filled in, when they will not shrink; else the compressor's
    // output, made in the room of `spare`, which takes the other's room.
    void deflate(std::string& framed, std::size_t size, bool last, std::string& spare);

  private:
    // Whether compressing the framed input would make it smaller, judged
    // from a few samples spread over it.
    bool will_shrink(const char* framed, std::size_t size);
    // Clears the final mark of the stream in the output's first `size`
    // bytes and appends the empty stored block; answers the new size.
    std::size_t leave_open(unsigned char* data, std::size_t size);

    libdeflate_compressor* compressor_;
    // The fastest level, for the samples: what it cannot shrink at all, the
    // ordinary level shrinks by little more than its blocks' headers.
    libdeflate_compressor* sampler_;
    // Where the last block begins is found only by decoding the blocks
    // before it; the decoded bytes are dropped into a scratch buffer.
    z_stream scanner_{};
    std::unique_ptr<unsigned char[]> scratch_;
};

// The CRC-32 of two pieces joined, from theirs and the second one's length.
std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);
// The CRC-32 of `bytes` following bytes whose CRC-32 is `crc`.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace kelm::backup
