#include "chunk_deflater.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace kelm::backup {

namespace {

const Bytef* bytes(std::string_view s) { return reinterpret_cast<const Bytef*>(s.data()); }

// Memory for the hash chains, as zlib's own default.
constexpr int memory_level = 8;
// Negative: a raw stream, no zlib header or trailer, as ZIP entries hold.
constexpr int raw_window_bits = -15;

}  // namespace

ChunkDeflater::ChunkDeflater(int level) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, raw_window_bits, memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
}

ChunkDeflater::~ChunkDeflater() { deflateEnd(&stream_); }

void ChunkDeflater::deflate(std::string_view dictionary, std::string_view input, bool last,
                            std::string& out) {
    deflateReset(&stream_);
    if (!dictionary.empty()) {
        deflateSetDictionary(&stream_, bytes(dictionary), static_cast<uInt>(dictionary.size()));
    }
    stream_.next_in = const_cast<Bytef*>(bytes(input));
    stream_.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    // The bound of a whole stream, and a little for the flush marker, is
    // nearly always enough for one round.
    std::size_t room = deflateBound(&stream_, static_cast<uLong>(input.size())) + 16;
    for (;;) {
        std::size_t start = out.size();
        out.resize(start + room);
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        stream_.avail_out = static_cast<uInt>(room);
        int rc = ::deflate(&stream_, flush);
        out.resize(out.size() - stream_.avail_out);
        if (rc == Z_STREAM_ERROR) throw std::logic_error("deflate: inconsistent stream state");
        bool done = last ? rc == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0;
        if (done) return;
        room = 64 * 1024;
    }
}

std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(second_size)));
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
