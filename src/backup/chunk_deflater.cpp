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

void ChunkDeflater::reserve(std::size_t size) {
    if (size <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    std::copy_n(out_.get(), capacity_, grown.get());
    out_ = std::move(grown);
    capacity_ = size;
}

std::string_view ChunkDeflater::deflate(std::string_view dictionary, std::string_view input,
                                        bool last) {
    deflateReset(&stream_);
    if (!dictionary.empty()) {
        deflateSetDictionary(&stream_, bytes(dictionary), static_cast<uInt>(dictionary.size()));
    }
    stream_.next_in = const_cast<Bytef*>(bytes(input));
    stream_.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    // The bound of a whole stream, and a little for the flush marker, is
    // nearly always room enough for one round.
    reserve(deflateBound(&stream_, static_cast<uLong>(input.size())) + 16);
    std::size_t used = 0;
    for (;;) {
        stream_.next_out = reinterpret_cast<Bytef*>(out_.get() + used);
        stream_.avail_out = static_cast<uInt>(capacity_ - used);
        int rc = ::deflate(&stream_, flush);
        used = capacity_ - stream_.avail_out;
        if (rc == Z_STREAM_ERROR) throw std::logic_error("deflate: inconsistent stream state");
        bool done = last ? rc == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0;
        if (done) return {out_.get(), used};
        reserve(2 * capacity_);
    }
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
