// Raw DEFLATE of one piece of a longer input, so that the pieces of one
// entry can be compressed on several threads at once. Each piece is
// compressed on its own as a whole stream, which is then left open: its last
// block loses the final mark and an empty stored block takes the stream to a
// byte boundary (what a sync flush ends with). Only the entry's last piece
// stays final; the pieces' outputs, joined in order, are one valid DEFLATE
// stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string_view>

struct libdeflate_compressor;

namespace kelm::backup {

class ChunkDeflater {
  public:
    explicit ChunkDeflater(int level);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // The compressed form of `input`, valid until the next call.
    std::string_view deflate(std::string_view input, bool last);

  private:
    // Clears the final mark of the stream in the output's first `size`
    // bytes and appends the empty stored block; answers the new size.
    std::size_t leave_open(std::size_t size);
    // Reused from piece to piece: a fresh buffer per piece would cost more
    // in page faults and clearing than deflating data that compresses well.
    void reserve(std::size_t size);

    libdeflate_compressor* compressor_;
    std::unique_ptr<unsigned char[]> out_;
    std::size_t capacity_ = 0;
    // Where the last block begins is found only by decoding the blocks
    // before it; the decoded bytes are dropped into a scratch buffer.
    z_stream scanner_{};
    std::unique_ptr<unsigned char[]> scratch_;
};

// The CRC-32 of two pieces joined, from theirs and the second one's length.
std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);
std::uint32_t crc32_of(std::string_view bytes);

}  // namespace kelm::backup
