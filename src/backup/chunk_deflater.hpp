// Raw DEFLATE of one piece of a longer input, so that the pieces of one
// entry can be compressed on several threads at once. Each piece is primed
// with the 32 KiB of input before it as the dictionary and ends on a byte
// boundary (a sync flush), except the last, which ends the stream; the
// pieces' outputs, joined in order, are one valid DEFLATE stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelm::backup {

inline constexpr std::size_t deflate_window = 32 * 1024;

class ChunkDeflater {
  public:
    explicit ChunkDeflater(int level);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // The compressed form of `input`, valid until the next call.
    std::string_view deflate(std::string_view dictionary, std::string_view input, bool last);

  private:
    // Reused from piece to piece: a fresh buffer per piece would cost more
    // in page faults and clearing than deflating data that compresses well.
    void reserve(std::size_t size);

    z_stream stream_{};
    std::unique_ptr<char[]> out_;
    std::size_t capacity_ = 0;
};

// The CRC-32 of two pieces joined, from theirs and the second one's length.
std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);
std::uint32_t crc32_of(std::string_view bytes);

}  // namespace kelm::backup
