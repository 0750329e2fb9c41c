// The whole-file read that both platforms' file systems share; each supplies
// how to advise the system on a fresh buffer.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "file.hpp"
#include "io_error.hpp"

namespace kelm::fs::detail {

// Reads a regular file whole, into the buffer itself: one byte more than the size the file had
// when opened leaves room for the read that sees the end, so a file that
// keeps its size is read without growing the buffer. `prepare(data, size)`
// sees the buffer before it is first touched. More than `limit` bytes fail with
// "File too large": a file that is already larger before anything is
// allocated, one that grows while read once the buffer has passed the limit.
template <class Prepare>
IoResult<std::string> read_whole(const Path& path, std::size_t limit, Prepare prepare) {
    auto in = File::open_read(path);
    if (!in) return std::unexpected(in.error());
    const std::uint64_t expected = in->size().value_or(0);
    if (expected > limit) return std::unexpected(IoError(EFBIG));
    const auto size = static_cast<std::size_t>(expected);
    std::string out;
    out.reserve(size + 1 < 1 << 16 ? 1 << 16 : size + 1);
    prepare(out.data(), out.capacity());
    out.resize(out.capacity());
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) out.resize(out.size() * 2);
        auto n = in->read({out.data() + filled, out.size() - filled});
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        filled += *n;
        if (filled > limit) return std::unexpected(IoError(EFBIG));
    }
    out.resize(filled);
    return out;
}

}  // namespace kelm::fs::detail
