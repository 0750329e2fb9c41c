#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <random>

#include "src/backup/chunk_deflater.hpp"
#include "src/backup/deflate_pipeline.hpp"
#include "tests/support/os_errors.hpp"
#include "tests/support/test_home.hpp"
#include "tree.hpp"

namespace kelm::backup {
namespace {

using test::TestHome;
using test::tree;

constexpr std::size_t MiB = DeflatePipeline::piece_size;
// DEFLATE's reach back: matches cross the boundaries of pieces shorter than it.
constexpr std::size_t deflate_window = 32 * 1024;

// A random block, shorter than the window, repeated with changes: matches
// reach back across the boundaries between pieces.
std::string sample(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string block(20000, '\0');
    for (char& c : block) c = static_cast<char>('a' + random() % 26);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        block[random() % block.size()] = static_cast<char>(random());
        out.append(block, 0, std::min(block.size(), size - out.size()));
    }
    return out;
}

std::string inflate_raw(const std::string& compressed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "data after the end of the stream";
    inflateEnd(&z);
    return out;
}

struct Taken {
    std::string compressed;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::size_t pieces = 0;
};

Taken take_entry(DeflatePipeline& pipeline, std::size_t entry) {
    Taken t;
    for (bool last = false; !last;) {
        auto piece = pipeline.next(entry);
        EXPECT_TRUE(piece);
        if (!piece) return t;
        t.compressed += piece->data;
        t.crc = crc32_join(t.crc, piece->crc, piece->input_size);
        t.size += piece->input_size;
        ++t.pieces;
        last = piece->last;
    }
    return t;
}

class Pipeline : public TestHome {};

TEST_F(Pipeline, PiecesJoinIntoOneStreamPerEntry) {
    const std::size_t sizes[] = {0,   1,       deflate_window - 1,   deflate_window, MiB - 1,
                                 MiB, MiB + 1, 2 * MiB + MiB / 2 + 7};
    std::vector<std::string> inputs;
    for (std::size_t size : sizes) inputs.push_back(sample(size, static_cast<unsigned>(size)));
    for (unsigned workers : {1u, 3u, 8u}) {
        DeflatePipeline pipeline(6, workers);
        // Every size once in memory and once from a file, interleaved.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            pipeline.add_bytes(inputs[i]);
            pipeline.add_file(file("in" + std::to_string(i), inputs[i]), inputs[i].size());
        }
        pipeline.start();
        for (std::size_t entry = 0; entry < 2 * inputs.size(); ++entry) {
            const std::string& in = inputs[entry / 2];
            Taken t = take_entry(pipeline, entry);
            // A file's end is seen only by the read that finds nothing more.
            const bool from_file = entry % 2 == 1;
            EXPECT_EQ(t.pieces, from_file ? in.size() / MiB + 1
                                          : std::max<std::size_t>(1, (in.size() + MiB - 1) / MiB));
            EXPECT_EQ(t.size, in.size());
            EXPECT_EQ(t.crc, crc32_of(in));
            EXPECT_TRUE(inflate_raw(t.compressed) == in)
                << "entry " << entry << ", workers " << workers;
        }
    }
}

// Text of words, as documents hold: compressed in pieces, each on its own,
// it is still no larger than zlib's one stream at the same level.
TEST_F(Pipeline, PiecesCompressAboutAsWellAsOneStream) {
    std::mt19937 random(5);
    std::vector<std::string> words(5000);
    for (std::string& word : words) {
        word.resize(2 + random() % 10);
        for (char& c : word) c = static_cast<char>('a' + random() % 26);
    }
    std::string in;
    while (in.size() < 4 * MiB) in += words[random() % words.size()] + (random() % 9 ? " " : "\n");
    DeflatePipeline pipeline(6, 4);
    pipeline.add_bytes(in);
    pipeline.start();
    uLong whole = compressBound(static_cast<uLong>(in.size()));
    std::string zlib_stream(whole, '\0');
    ASSERT_EQ(
        compress2(reinterpret_cast<Bytef*>(zlib_stream.data()), &whole,
                  reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), 6),
        Z_OK);
    EXPECT_LE(take_entry(pipeline, 0).compressed.size(), whole);
}

// Each piece's stream ends anywhere in its last byte; whatever the bit, the
// pieces join into one stream.
TEST(ChunkDeflater, PiecesEndingAtEveryBitJoin) {
    std::mt19937 random(9);
    ChunkDeflater deflater(6);
    std::string joined_input;
    std::string joined;
    for (std::size_t size = 0; size < 400; size += 1 + random() % 3) {
        std::string piece(size, '\0');
        // Letters, and runs of one letter, so blocks of every kind come up.
        for (char& c : piece) c = static_cast<char>('a' + (random() % 4 ? random() % 26 : 0));
        joined_input += piece;
        joined += deflater.deflate(piece, false);
    }
    joined += deflater.deflate("end", true);
    EXPECT_TRUE(inflate_raw(joined) == joined_input + "end");
}

TEST_F(Pipeline, FileThatChangedSinceListedIsReadToItsEnd) {
    const std::string data = sample(3 * MiB, 7);
    const std::string expected[] = {data, data.substr(0, 3000), data.substr(0, MiB + 5),
                                    data.substr(0, MiB)};
    const std::uint64_t listed[] = {2 * MiB + 3, 1000, 3 * MiB, 3 * MiB};
    DeflatePipeline pipeline(6, 2);
    for (std::size_t entry = 0; entry < std::size(expected); ++entry) {
        pipeline.add_file(file("in" + std::to_string(entry), expected[entry]), listed[entry]);
    }
    pipeline.start();
    for (std::size_t entry = 0; entry < std::size(expected); ++entry) {
        EXPECT_EQ(pipeline.expected_size(entry), expected[entry].size()) << entry;
        Taken t = take_entry(pipeline, entry);
        EXPECT_EQ(t.size, expected[entry].size());
        EXPECT_EQ(t.crc, crc32_of(expected[entry]));
        EXPECT_TRUE(inflate_raw(t.compressed) == expected[entry]) << entry;
    }
}

// The expected size decides whether the entry gets ZIP64 records before a
// byte of it is written: a file listed small that is large when opened must
// be expected large, long before the reader gets to its end.
TEST_F(Pipeline, ExpectedSizeIsTheSizeAtOpeningWhileTheFileIsRead) {
    const std::uint64_t large = (std::uint64_t{4} << 30) + 1;
    const fs::Path big = file("big");
    std::filesystem::resize_file(big, large);
    const std::string text = "manifest";
    DeflatePipeline pipeline(6, 2);
    pipeline.add_bytes(text);
    pipeline.add_file(big, 1000);
    pipeline.start();
    EXPECT_EQ(pipeline.expected_size(0), text.size());
    EXPECT_EQ(pipeline.expected_size(1), large);
    // Abandoned with the reader waiting for room in the big file.
}

TEST_F(Pipeline, UnreadableFileFailsItsEntry) {
    file(root() / "present", "abc");
    DeflatePipeline pipeline(6, 4);
    pipeline.add_file(root() / "present", 3);
    pipeline.add_file(root() / "vanished", 10);
    pipeline.start();
    EXPECT_EQ(inflate_raw(take_entry(pipeline, 0).compressed), "abc");
    auto failed = pipeline.next(1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), test::not_found_text());
}

TEST_F(Pipeline, FolderFailsOnRead) {
    DeflatePipeline pipeline(6, 1);
    pipeline.add_file(root(), 4096);
    pipeline.start();
    auto failed = pipeline.next(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), test::is_a_directory_text());
}

#ifndef _WIN32  // FIFOs, and links to devices, are POSIX's
// Opening a FIFO for reading would wait for a writer, and a device may give
// bytes without end: each fails at once instead of being read.
TEST_F(Pipeline, PipesAndDevicesFailAtOnce) {
    const fs::Path fifo = root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::Path device = root() / "zero";
    std::filesystem::create_symlink("/dev/zero", device);
    for (const fs::Path& path : {fifo, device}) {
        DeflatePipeline pipeline(6, 1);
        pipeline.add_file(path, 0);
        pipeline.start();
        auto failed = pipeline.next(0);
        ASSERT_FALSE(failed) << path;
        EXPECT_EQ(failed.error().text(), test::not_a_regular_file_text());
    }
}
#endif

TEST_F(Pipeline, StopsCleanlyWhenAbandoned) {
    const std::string big = sample(8 * MiB, 3);
    DeflatePipeline pipeline(6, 4);
    for (int i = 0; i < 20; ++i) pipeline.add_bytes(big);
    pipeline.start();
    EXPECT_TRUE(pipeline.next(0));
    // Destroyed with pieces in flight and the reader waiting for room.
}

}  // namespace
}  // namespace kelm::backup
