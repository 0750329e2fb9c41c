#include "body_stream.hpp"

#include <glib-unix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread/thread.hpp"

namespace kelm::shell::webkit {

namespace {

// What a file body's reader shares with the thread that reads a piece of the
// file the system could not give at once: the file, the piece once read (or
// why it could not be), and an event that tells the reader's loop it is
// there.
struct PieceRead {
    explicit PieceRead(fs::File f)
        : file(std::move(f)), done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    PieceRead(const PieceRead&) = delete;
    PieceRead& operator=(const PieceRead&) = delete;
    ~PieceRead() {
        if (done >= 0) ::close(done);
    }

    fs::File file;
    int done;
    std::mutex mutex;
    bool pending = false;
    std::vector<char> piece;
    std::size_t taken = 0;
    std::optional<std::string> failure;
};

}  // namespace

}  // namespace kelm::shell::webkit

// A file body as a pollable stream that knows its length. Reads take the
// bytes the system holds in memory where they are, without waiting; a piece
// that would have to come from the disk first is read by a thread of its own
// while the reader's loop goes on. The end of the file before that length is
// an error, not the end of the body.
struct KelmFileBody {
    GInputStream parent;
    std::shared_ptr<kelm::shell::webkit::PieceRead>* shared;
    gint64 length;
    gint64 delivered;
};

struct KelmFileBodyClass {
    GInputStreamClass parent;
};

static void kelm_file_body_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(KelmFileBody, kelm_file_body, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              kelm_file_body_pollable_init))

namespace {

using kelm::shell::webkit::PieceRead;

// Large enough that a thread per piece costs little beside the disk.
constexpr std::size_t piece_size = 1 << 20;

KelmFileBody* file_body(gpointer stream) { return static_cast<KelmFileBody*>(stream); }

gssize fail(GError** error, const std::string& text) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "could not read the file: %s", text.c_str());
    return -1;
}

gssize would_block(GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "not read in yet");
    return -1;
}

// Reads the next piece on a thread of its own; the reader is told through
// `done` when it is there.
void start_piece_read(const std::shared_ptr<PieceRead>& shared, std::uint64_t offset,
                      std::size_t size) {
    {
        std::lock_guard lock(shared->mutex);
        shared->pending = true;
        shared->piece.clear();
        shared->taken = 0;
        // The event of the piece before is spent.
        std::uint64_t spent;
        [[maybe_unused]] auto ignored = ::read(shared->done, &spent, sizeof spent);
    }
    bool started = kelm::thread::spawn_detached([shared, offset, size] {
        std::vector<char> piece(size);
        auto got = shared->file.read_at(offset, piece);
        {
            std::lock_guard lock(shared->mutex);
            if (!got) {
                shared->failure = got.error().text();
            } else if (*got == 0) {
                shared->failure = kelm::shell::body_cut_short().text();
            } else {
                piece.resize(*got);
                shared->piece = std::move(piece);
            }
            shared->pending = false;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(shared->done, &one, sizeof one);
    });
    if (!started) {
        std::lock_guard lock(shared->mutex);
        shared->pending = false;
        shared->failure = "could not start a thread";
    }
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    KelmFileBody* self = file_body(stream);
    const std::shared_ptr<PieceRead>& shared = *self->shared;
    const auto left = static_cast<std::uint64_t>(self->length - self->delivered);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    if (want == 0) return 0;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->pending) return would_block(error);
        if (shared->failure) return fail(error, *shared->failure);
        if (shared->taken < shared->piece.size()) {
            std::size_t n = std::min(want, shared->piece.size() - shared->taken);
            std::memcpy(buffer, shared->piece.data() + shared->taken, n);
            shared->taken += n;
            self->delivered += static_cast<gint64>(n);
            return static_cast<gssize>(n);
        }
    }
    iovec into{buffer, want};
    ssize_t n;
    do {
        n = ::preadv2(shared->file.descriptor(), &into, 1, self->delivered, RWF_NOWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        self->delivered += n;
        return n;
    }
    if (n == 0) return fail(error, kelm::shell::body_cut_short().text());
    // Not in memory yet, or a file system that cannot tell without waiting.
    if (errno == EAGAIN || errno == EOPNOTSUPP) {
        start_piece_read(shared, static_cast<std::uint64_t>(self->delivered),
                         static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, left)));
        return would_block(error);
    }
    return fail(error, kelm::fs::IoError::last_os_error().text());
}

// A blocking read, for readers that do not poll: waits for the piece being
// read in (or the cancellable), then reads.
gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
    KelmFileBody* self = file_body(stream);
    for (;;) {
        GError* blocked = nullptr;
        gssize n = read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buffer, count, &blocked);
        if (n >= 0) return n;
        if (!g_error_matches(blocked, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            g_propagate_error(error, blocked);
            return -1;
        }
        g_error_free(blocked);
        GPollFD fds[2] = {{(*self->shared)->done, G_IO_IN, 0}, {0, 0, 0}};
        bool cancellable_fd = g_cancellable_make_pollfd(cancellable, &fds[1]);
        g_poll(fds, cancellable_fd ? 2 : 1, -1);
        if (cancellable_fd) g_cancellable_release_fd(cancellable);
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    }
}

gboolean can_poll(GPollableInputStream*) { return TRUE; }

gboolean is_readable(GPollableInputStream* stream) {
    const std::shared_ptr<PieceRead>& shared = *file_body(stream)->shared;
    std::lock_guard lock(shared->mutex);
    return !shared->pending;
}

GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    const std::shared_ptr<PieceRead>& shared = *file_body(stream)->shared;
    GSource* readable =
        is_readable(stream) ? g_timeout_source_new(0) : g_unix_fd_source_new(shared->done, G_IO_IN);
    GSource* source = g_pollable_source_new_full(stream, readable, cancellable);
    g_source_unref(readable);
    return source;
}

void finalize(GObject* object) {
    // A piece still being read keeps the file open until it is done.
    delete file_body(object)->shared;
    G_OBJECT_CLASS(kelm_file_body_parent_class)->finalize(object);
}

}  // namespace

static void kelm_file_body_class_init(KelmFileBodyClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = read_blocking;
}

static void kelm_file_body_init(KelmFileBody* self) {
    self->shared = nullptr;
    self->length = 0;
    self->delivered = 0;
}

static void kelm_file_body_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = can_poll;
    iface->is_readable = is_readable;
    iface->create_source = create_source;
    iface->read_nonblocking = read_nonblocking;
}

namespace kelm::shell::webkit {

namespace {

BodyStream memory_stream(Bytes bytes) {
    auto* owned = new Bytes(std::move(bytes));
    GBytes* view = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(view);
    g_bytes_unref(view);
    return {stream, static_cast<gint64>(owned->size())};
}

BodyStream file_stream(FileBody body) {
    auto* stream = static_cast<KelmFileBody*>(g_object_new(kelm_file_body_get_type(), nullptr));
    stream->length = static_cast<gint64>(body.size);
    auto shared = std::make_shared<PieceRead>(std::move(body.file));
    if (shared->done < 0) shared->failure = fs::IoError::last_os_error().text();
    stream->shared = new std::shared_ptr<PieceRead>(std::move(shared));
    return {G_INPUT_STREAM(stream), stream->length};
}

}  // namespace

BodyStream body_stream(Body body) {
    if (auto* bytes = std::get_if<Bytes>(&body)) return memory_stream(std::move(*bytes));
    return file_stream(std::move(std::get<FileBody>(body)));
}

}  // namespace kelm::shell::webkit
