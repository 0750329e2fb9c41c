#include "body_stream.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/thread/thread.hpp"

namespace kelm::shell::webkit {

namespace {

// How the filling thread ended when it could not deliver the whole file; the
// reader reports it once it meets the end of the pipe too early.
class PumpFailure {
  public:
    void set(const fs::IoError& error) {
        std::lock_guard lock(mutex_);
        text_ = error.text();
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_.value_or(body_cut_short().text());
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

}  // namespace

}  // namespace kelm::shell::webkit

// The read end of the pipe as a pollable stream that knows the body's length:
// the end of the pipe before that length is an error, not the end of the body.
struct KelmPipeBody {
    GInputStream parent;
    int fd;
    gint64 length;
    gint64 delivered;
    std::shared_ptr<kelm::shell::webkit::PumpFailure>* failure;
};

struct KelmPipeBodyClass {
    GInputStreamClass parent;
};

static void kelm_pipe_body_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(KelmPipeBody, kelm_pipe_body, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              kelm_pipe_body_pollable_init))

namespace {

KelmPipeBody* pipe_body(gpointer stream) { return static_cast<KelmPipeBody*>(stream); }

// The outcome of one read() on the pipe as GIO counts it.
gssize counted(KelmPipeBody* self, ssize_t n, GError** error) {
    if (n < 0) {
        int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
    if (n == 0 && self->delivered < self->length) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "could not read the file: %s",
                    (*self->failure)->text().c_str());
        return -1;
    }
    self->delivered += n;
    return n;
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    KelmPipeBody* self = pipe_body(stream);
    // Without a pipe the body ends at once, which reports the failure.
    if (self->fd < 0) return counted(self, 0, error);
    ssize_t n;
    do {
        n = ::read(self->fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no data yet");
        return -1;
    }
    return counted(self, n, error);
}

// A blocking read, for readers that do not poll: waits for the pipe (or the
// cancellable), then reads.
gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
    KelmPipeBody* self = pipe_body(stream);
    for (;;) {
        GError* would_block = nullptr;
        gssize n = read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buffer, count, &would_block);
        if (n >= 0) return n;
        if (!g_error_matches(would_block, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            g_propagate_error(error, would_block);
            return -1;
        }
        g_error_free(would_block);
        GPollFD fds[2] = {{self->fd, G_IO_IN, 0}, {0, 0, 0}};
        bool cancellable_fd = g_cancellable_make_pollfd(cancellable, &fds[1]);
        g_poll(fds, cancellable_fd ? 2 : 1, -1);
        if (cancellable_fd) g_cancellable_release_fd(cancellable);
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    }
}

gboolean can_poll(GPollableInputStream*) { return TRUE; }

gboolean is_readable(GPollableInputStream* stream) {
    struct pollfd fd = {pipe_body(stream)->fd, POLLIN, 0};
    return fd.fd < 0 || ::poll(&fd, 1, 0) > 0;
}

GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    int fd = pipe_body(stream)->fd;
    GSource* readable = fd < 0 ? g_timeout_source_new(0) : g_unix_fd_source_new(fd, G_IO_IN);
    GSource* source = g_pollable_source_new_full(stream, readable, cancellable);
    g_source_unref(readable);
    return source;
}

gboolean close_pipe(GInputStream* stream, GCancellable*, GError**) {
    KelmPipeBody* self = pipe_body(stream);
    if (self->fd >= 0) ::close(std::exchange(self->fd, -1));
    return TRUE;
}

void finalize(GObject* object) {
    KelmPipeBody* self = pipe_body(object);
    if (self->fd >= 0) ::close(self->fd);
    delete self->failure;
    G_OBJECT_CLASS(kelm_pipe_body_parent_class)->finalize(object);
}

}  // namespace

static void kelm_pipe_body_class_init(KelmPipeBodyClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = read_blocking;
    G_INPUT_STREAM_CLASS(klass)->close_fn = close_pipe;
}

static void kelm_pipe_body_init(KelmPipeBody* self) {
    self->fd = -1;
    self->length = 0;
    self->delivered = 0;
    self->failure = nullptr;
}

static void kelm_pipe_body_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = can_poll;
    iface->is_readable = is_readable;
    iface->create_source = create_source;
    iface->read_nonblocking = read_nonblocking;
}

namespace kelm::shell::webkit {

namespace {

constexpr std::size_t pipe_size = 1 << 20;

// Copies through a buffer, for a file system that cannot splice.
void copy_through_buffer(fs::File& file, std::uint64_t left, int pipe_in, PumpFailure& failure) {
    std::vector<char> buffer(std::min<std::uint64_t>(left, pipe_size));
    while (left > 0) {
        auto got = file.read({buffer.data(), std::min<std::uint64_t>(left, buffer.size())});
        if (!got) return failure.set(got.error());
        if (*got == 0) return failure.set(body_cut_short());
        for (std::size_t done = 0; done < *got;) {
            ssize_t n = ::write(pipe_in, buffer.data() + done, *got - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;  // the reader has gone
            done += static_cast<std::size_t>(n);
        }
        left -= *got;
    }
}

// Fills the pipe from the file until the body is through, the reader has
// closed its end, or the file fails. The kernel moves the file's pages into
// the pipe without copying them.
void pump(FileBody& body, int pipe_in, PumpFailure& failure) {
    // A reader that has gone must end the copy, not the process.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    std::uint64_t left = body.size;
    while (left > 0) {
        ssize_t n =
            ::splice(body.file.descriptor(), nullptr, pipe_in, nullptr,
                     std::min<std::uint64_t>(left, pipe_size), SPLICE_F_MOVE | SPLICE_F_MORE);
        if (n > 0) {
            left -= static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            return failure.set(body_cut_short());
        } else if (errno == EINVAL && left == body.size) {
            return copy_through_buffer(body.file, left, pipe_in, failure);
        } else if (errno == EPIPE) {
            return;
        } else if (errno != EINTR) {
            return failure.set(fs::IoError::last_os_error());
        }
    }
}

BodyStream memory_stream(Bytes bytes) {
    auto* owned = new Bytes(std::move(bytes));
    GBytes* view = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(view);
    g_bytes_unref(view);
    return {stream, static_cast<gint64>(owned->size())};
}

BodyStream pipe_stream(FileBody body) {
    auto failure = std::make_shared<PumpFailure>();
    auto length = static_cast<gint64>(body.size);
    auto* stream = static_cast<KelmPipeBody*>(g_object_new(kelm_pipe_body_get_type(), nullptr));
    stream->length = length;
    stream->failure = new std::shared_ptr<PumpFailure>(failure);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        failure->set(fs::IoError::last_os_error());
        return {G_INPUT_STREAM(stream), length};
    }
    stream->fd = ends[0];
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // A larger pipe lets the filling thread run further ahead of the reader;
    // the system may refuse, which costs only wake-ups.
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(pipe_size));
    auto owned = std::make_shared<FileBody>(std::move(body));
    int pipe_in = ends[1];
    bool started = thread::spawn_detached([owned, pipe_in, failure] {
        pump(*owned, pipe_in, *failure);
        ::close(pipe_in);
    });
    if (!started) {
        failure->set(fs::IoError::with_message("could not start a thread"));
        ::close(pipe_in);
    }
    return {G_INPUT_STREAM(stream), length};
}

}  // namespace

BodyStream body_stream(Body body) {
    if (auto* bytes = std::get_if<Bytes>(&body)) return memory_stream(std::move(*bytes));
    return pipe_stream(std::move(std::get<FileBody>(body)));
}

}  // namespace kelm::shell::webkit
