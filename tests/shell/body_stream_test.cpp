// The streams the web view reads bodies from, read the way the engine reads
// them (8 KiB at a time through the loop) and the way a plain reader does.
#include "platform/shell/webkit/body_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.hpp"

namespace kelm::shell::webkit {
namespace {

struct Drained {
    std::string bytes;
    std::string failure;
};

// Reads to the end with asynchronous 8 KiB reads on a loop of its own.
Drained drain_on_loop(GInputStream* stream) {
    struct Reader {
        GMainLoop* loop;
        char piece[8192];
        Drained got;
        static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Reader*>(data);
            GError* error = nullptr;
            gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
            if (n > 0) {
                self->got.bytes.append(self->piece, static_cast<std::size_t>(n));
                self->next(G_INPUT_STREAM(source));
                return;
            }
            if (error) self->got.failure = error->message;
            g_clear_error(&error);
            g_main_loop_quit(self->loop);
        }
        void next(GInputStream* s) {
            g_input_stream_read_async(s, piece, sizeof piece, G_PRIORITY_DEFAULT, nullptr, on_read,
                                      this);
        }
    };
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Reader reader{g_main_loop_new(context, FALSE), {}, {}};
    reader.next(stream);
    g_main_loop_run(reader.loop);
    g_main_loop_unref(reader.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return reader.got;
}

// Reads to the end with blocking reads of a larger size.
Drained drain_blocking(GInputStream* stream) {
    Drained got;
    std::string piece(1 << 17, '\0');
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(stream, piece.data(), piece.size(), nullptr, &error);
        if (n > 0) {
            got.bytes.append(piece.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (error) got.failure = error->message;
        g_clear_error(&error);
        return got;
    }
}

// Where the file's bytes are when the stream is read: in the memory of the
// system, or only on the disk, so that a piece is read in by a thread first
// (where the file system lets its cached pages go; tmpfs keeps them).
enum class Cached { Yes, No };

class BodyStreams : public ::testing::Test {
  protected:
    BodyStream file_stream(const std::string& content, std::uint64_t size,
                           Cached cached = Cached::Yes) {
        test::put(dir / "body", content);
        auto file = fs::File::open_read(dir / "body");
        EXPECT_TRUE(file);
        if (cached == Cached::No) {
            EXPECT_EQ(::fdatasync(file->descriptor()), 0);
            EXPECT_EQ(::posix_fadvise(file->descriptor(), 0, 0, POSIX_FADV_DONTNEED), 0);
        }
        return body_stream(FileBody{std::move(*file), size});
    }
    test::TempDir dir;
};

TEST_F(BodyStreams, AFileArrivesWholeEitherWayAndThePollableWayWhereverItsBytesAre) {
    std::string content;
    for (int i = 0; content.size() < (5u << 20); ++i) content += std::to_string(i) + ' ';
    for (auto cached : {Cached::Yes, Cached::No}) {
        for (auto drain : {drain_on_loop, drain_blocking}) {
            BodyStream body = file_stream(content, content.size(), cached);
            EXPECT_EQ(body.length, static_cast<gint64>(content.size()));
            ASSERT_TRUE(G_IS_POLLABLE_INPUT_STREAM(body.stream));
            EXPECT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(body.stream)));
            Drained got = drain(body.stream);
            EXPECT_EQ(got.failure, "");
            EXPECT_TRUE(got.bytes == content) << got.bytes.size() << " of " << content.size();
            g_object_unref(body.stream);
        }
    }
}

TEST_F(BodyStreams, AFileThatEndsBeforeItsSizeFailsTheStreamInsteadOfCuttingItShort) {
    for (auto cached : {Cached::Yes, Cached::No}) {
        for (auto drain : {drain_on_loop, drain_blocking}) {
            BodyStream body = file_stream("short", 6, cached);
            Drained got = drain(body.stream);
            EXPECT_EQ(got.bytes, "short");
            EXPECT_EQ(got.failure, "could not read the file: the file ended before its size");
            g_object_unref(body.stream);
        }
    }
}

TEST_F(BodyStreams, AFileLongerThanItsSizeEndsAtItsSize) {
    BodyStream body = file_stream("longer than said", 6);
    Drained got = drain_on_loop(body.stream);
    EXPECT_EQ(got.bytes, "longer");
    EXPECT_EQ(got.failure, "");
    g_object_unref(body.stream);
}

TEST_F(BodyStreams, AReaderMayStopEarlyEvenWhileAPieceIsReadInAndBytesStayInMemory) {
    BodyStream early = file_stream(std::string(4 << 20, 'x'), 4 << 20);
    char piece[100];
    EXPECT_EQ(g_input_stream_read(early.stream, piece, sizeof piece, nullptr, nullptr), 100);
    g_object_unref(early.stream);

    // The thread reading the piece in outlives the stream it reads for.
    BodyStream pending = file_stream(std::string(4 << 20, 'y'), 4 << 20, Cached::No);
    GError* error = nullptr;
    g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(pending.stream), piece,
                                             sizeof piece, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(pending.stream);

    BodyStream bytes = body_stream(Bytes{'a', 'b', 'c'});
    EXPECT_EQ(bytes.length, 3);
    EXPECT_EQ(drain_on_loop(bytes.stream).bytes, "abc");
    g_object_unref(bytes.stream);
}

}  // namespace
}  // namespace kelm::shell::webkit
