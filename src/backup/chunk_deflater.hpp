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

class ChunkDeflater {
  public:
    explicit ChunkDeflater(int level);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // Replaces `out` with the compressed form of `input`; a string handed
    // back from an earlier piece keeps its room.
    void deflate(std::string_view input, bool last, std::string& out);

  private:
    // Whether compressing `input` would make it smaller, judged from a few
    // samples spread over it.
    bool will_shrink(std::string_view input);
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
std::uint32_t crc32_of(std::string_view bytes);

}  // namespace kelm::backup
