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

// Bytes that no encoder can shrink, as compressed documents hold.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// Text of words, as documents hold: it compresses to less than half.
std::string words_text(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words(5000);
    for (std::string& word : words) {
        word.resize(2 + random() % 10);
        for (char& c : word) c = static_cast<char>('a' + random() % 26);
    }
    std::string out;
    while (out.size() < size) out += words[random() % words.size()] + (random() % 9 ? " " : "\n");
    out.resize(size);
    return out;
}

// The blocks of a raw DEFLATE stream, as an independent decoder finds them:
// zlib stops between blocks and tells where the next header begins.
struct Block {
    unsigned type = 0;  // 0 stored, 1 fixed codes, 2 dynamic codes
    std::size_t stored_length = 0;
};

std::vector<Block> blocks_of(const std::string& compressed) {
    const auto* data = reinterpret_cast<const unsigned char*>(compressed.data());
    std::vector<Block> blocks;
    auto bit_at = [&](std::size_t bit) { return (data[bit / 8] >> (bit % 8)) & 1u; };
    // A header: the final mark, then the type in two bits; a stored block's
    // length follows at the next byte boundary.
    auto header_at = [&](std::size_t bit) {
        Block block;
        block.type = bit_at(bit + 1) | bit_at(bit + 2) << 1;
        if (block.type == 0) {
            const std::size_t at = (bit + 3 + 7) / 8;
            block.stored_length = data[at] | std::size_t{data[at + 1]} << 8;
        }
        blocks.push_back(block);
    };
    header_at(0);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out(1 << 16, '\0');
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END) break;
        EXPECT_EQ(rc, Z_OK);
        if (rc != Z_OK) break;
        const bool between = (z.data_type & 128) != 0, after_final = (z.data_type & 64) != 0;
        if (between && !after_final) {
            const auto taken = static_cast<std::size_t>(z.next_in - data);
            header_at(taken * 8 - static_cast<std::size_t>(z.data_type & 7));
        }
    }
    inflateEnd(&z);
    return blocks;
}

std::size_t stored_bytes(const std::vector<Block>& blocks) {
    std::size_t n = 0;
    for (const Block& b : blocks) n += b.type == 0 ? b.stored_length : 0;
    return n;
}

// One piece's DEFLATE form, as the pipeline makes it.
std::string deflated(ChunkDeflater& deflater, std::string_view piece, bool last) {
    std::string framed;
    std::string spare;
    frame(piece, framed);
    deflater.deflate(framed, piece.size(), last, spare);
    return framed;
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
            EXPECT_EQ(t.pieces, std::max<std::size_t>(1, (in.size() + MiB - 1) / MiB));
            EXPECT_EQ(t.size, in.size());
            EXPECT_EQ(t.crc, crc32_of(in));
            EXPECT_TRUE(inflate_raw(t.compressed) == in)
                << "entry " << entry << ", workers " << workers;
        }
    }
}

// Documents mix what compresses with what does not; each piece is judged on
// its own, and whatever the mix and wherever the pieces' boundaries fall,
// the entry inflates to its input, read from memory or from a file.
TEST_F(Pipeline, EntriesOfMixedPiecesInflateToTheirInput) {
    const std::string text = words_text(3 * MiB, 1);
    const std::string noise = random_bytes(3 * MiB, 2);
    auto t = [&](std::size_t n) { return text.substr(0, n); };
    auto r = [&](std::size_t n) { return noise.substr(0, n); };
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"alternating pieces", t(MiB) + r(MiB) + t(MiB) + r(MiB) + t(MiB)},
        {"boundaries inside runs of either kind",
         t(MiB + MiB / 2) + r(2 * MiB + MiB / 4) + t(3 * MiB / 4) + r(300'000)},
        {"one piece that does not compress", r(300'000)},
        {"one piece that compresses", t(300'000)},
        {"one piece half of each", t(MiB / 2) + r(MiB / 2)},
        {"whole pieces that do not compress", r(3 * MiB)},
        {"empty", ""},
    };
    DeflatePipeline pipeline(6, 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        pipeline.add_bytes(cases[i].input);
        pipeline.add_file(file("in" + std::to_string(i), cases[i].input), cases[i].input.size());
    }
    pipeline.start();
    for (std::size_t entry = 0; entry < 2 * std::size(cases); ++entry) {
        const std::string& in = cases[entry / 2].input;
        SCOPED_TRACE(std::string(cases[entry / 2].name) + (entry % 2 ? ", from a file" : ""));
        Taken taken = take_entry(pipeline, entry);
        EXPECT_EQ(taken.size, in.size());
        EXPECT_EQ(taken.crc, crc32_of(in));
        EXPECT_TRUE(inflate_raw(taken.compressed) == in);
    }
}

// Random bytes go out as stored blocks, each piece's in blocks of 65,535
// bytes behind five bytes of header, with nothing else. Text
// keeps its compressed blocks, and stored ones only where its pieces join.
// In a document of both, stored are exactly the pieces of random bytes.
TEST_F(Pipeline, TheStoredChoiceShowsInTheBlockTypes) {
    const std::string noise = random_bytes(2 * MiB + 12345, 3);
    const std::string text = words_text(2 * MiB + 999, 4);
    const std::string mixed =
        text.substr(0, MiB) + noise.substr(0, MiB) + text.substr(0, MiB) + noise.substr(0, MiB / 2);
    DeflatePipeline pipeline(6, 4);
    pipeline.add_file(file("noise.pdf", noise), noise.size());
    pipeline.add_file(file("text.txt", text), text.size());
    pipeline.add_file(file("mixed.docx", mixed), mixed.size());
    pipeline.start();

    const Taken stored = take_entry(pipeline, 0);
    const std::vector<Block> stored_blocks = blocks_of(stored.compressed);
    for (const Block& b : stored_blocks) EXPECT_EQ(b.type, 0u);
    EXPECT_EQ(stored_bytes(stored_blocks), noise.size());
    std::size_t framed = 0;
    for (std::size_t at = 0; at < noise.size(); at += MiB) {
        const std::size_t n = std::min(MiB, noise.size() - at);
        framed += n + 5 * ((n + 65534) / 65535);
    }
    EXPECT_EQ(stored.compressed.size(), framed);

    const Taken compressed = take_entry(pipeline, 1);
    EXPECT_EQ(stored_bytes(blocks_of(compressed.compressed)), 0u);
    EXPECT_LT(compressed.compressed.size(), text.size() / 2);

    const Taken both = take_entry(pipeline, 2);
    EXPECT_EQ(stored_bytes(blocks_of(both.compressed)), MiB + MiB / 2);
    EXPECT_TRUE(inflate_raw(both.compressed) == mixed);
}

// A piece half text, half random bytes is compressed, not stored: the text
// in it still shrinks.
TEST(ChunkDeflater, PieceWithSomeTextIsCompressed) {
    ChunkDeflater deflater(6);
    const std::string piece = random_bytes(MiB - MiB / 8, 5) + words_text(MiB / 8, 6);
    const std::string out = deflated(deflater, piece, true);
    EXPECT_LT(out.size(), piece.size() - MiB / 16);
    EXPECT_TRUE(inflate_raw(out) == piece);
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
        joined += deflated(deflater, piece, false);
    }
    joined += deflated(deflater, "end", true);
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

// A file cut short after it was opened ends where its bytes end; the pieces
// planned for the rest are dropped, and the entry after it follows as usual.
TEST_F(Pipeline, FileThatShrinksWhileReadEndsWhereItsBytesEnd) {
    const std::string ahead = sample(3 * MiB, 8);
    const std::string data = sample(4 * MiB, 9);
    const fs::Path path = file("shrinking", data);
    // One worker's window is three pieces, all of them the first entry's:
    // the file is opened, and none of its pieces read, until they are taken.
    DeflatePipeline pipeline(6, 1);
    pipeline.add_bytes(ahead);
    pipeline.add_file(path, data.size());
    pipeline.add_bytes("after");
    pipeline.start();
    EXPECT_EQ(pipeline.expected_size(1), data.size());
    std::filesystem::resize_file(path, MiB + MiB / 2);
    EXPECT_TRUE(inflate_raw(take_entry(pipeline, 0).compressed) == ahead);
    const Taken cut = take_entry(pipeline, 1);
    EXPECT_EQ(cut.size, MiB + MiB / 2);
    EXPECT_EQ(cut.crc, crc32_of(data.substr(0, MiB + MiB / 2)));
    EXPECT_TRUE(inflate_raw(cut.compressed) == data.substr(0, MiB + MiB / 2));
    EXPECT_EQ(inflate_raw(take_entry(pipeline, 2).compressed), "after");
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
