// Asks the viewer scheme for one document the way the window does and writes
// its bytes to standard output:
//
//   viewer-fetch viewerdoc://localhost/<id>/<name> [TIMES]
//
// TIMES requests (default 1) are sent one after the other, each when the
// one before has been read to its end.
// The real handler answers on a thread of its own; the answer's body becomes
// the stream that the web view would read (body_stream), read here in pieces
// of the size cat reads, into a buffer aligned to a page as cat's is, so that
// the time is the serving's and not that of a consumer's buffer (the system's
// copy into a buffer 16 bytes off a 32-byte boundary took four times as long
// on one machine). The viewer cache is that of XDG_DATA_HOME.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/webkit/body_stream.hpp"
#include "src/lib/viewer_protocol.hpp"

using namespace kelm;

namespace {

struct Answer {
    int status;
    shell::webkit::BodyStream body;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The driver is the backend: once the application is ready it sends the one
// request, as the window does when a frame loads the address.
class FetchBackend final : public shell::Backend {
  public:
    int run(shell::App& app) override {
        app.ready();
        const auto& args = shell::command_line();
        int times = args.size() > 2 ? std::stoi(args[2]) : 1;
        for (int i = 0; i < times; ++i) {
            std::promise<Answer> answered;
            app.handle().serve_scheme(
                "viewerdoc", shell::SchemeRequest{"GET", args[1], {}, {}},
                shell::SchemeResponder([&](shell::SchemeResponse r) {
                    answered.set_value({r.status, shell::webkit::body_stream(std::move(r.body))});
                }));
            Answer answer = answered.get_future().get();
            int status = drain(answer);
            g_object_unref(answer.body.stream);
            if (status != 0) return status;
        }
        return 0;
    }

  private:
    // Writes the body to standard output, or a failure's text to the error
    // stream; answers the exit status.
    static int drain(const Answer& answer) {
        int out = answer.status == 200 ? STDOUT_FILENO : STDERR_FILENO;
        constexpr std::size_t page = 4096, size = 128 * 1024;  // cat's buffer on this system
        std::unique_ptr<char, decltype(&std::free)> piece(
            static_cast<char*>(std::aligned_alloc(page, size)), &std::free);
        GError* error = nullptr;
        gssize n;
        while ((n = g_input_stream_read(answer.body.stream, piece.get(), size, nullptr, &error)) >
               0) {
            if (!write_all(out, piece.get(), static_cast<std::size_t>(n))) return 1;
        }
        if (n < 0) {
            std::fprintf(stderr, "viewer-fetch: %s\n", error->message);
            g_error_free(error);
            return 1;
        }
        if (answer.status == 200) return 0;
        std::fprintf(stderr, "\nviewer-fetch: status %d\n", answer.status);
        return 1;
    }
};

}  // namespace

namespace kelm::shell {
std::unique_ptr<Backend> make_backend() { return std::make_unique<FetchBackend>(); }
}  // namespace kelm::shell

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: viewer-fetch VIEWERDOC-ADDRESS [TIMES]\n");
        return 2;
    }
    shell::set_command_line(argc, argv);
    shell::Builder builder;
    builder.register_asynchronous_uri_scheme_protocol("viewerdoc", lib::viewer_protocol_handler);
    shell::Context context;
    context.config.identifier = "kelm-app";
    auto app = builder.build(std::move(context));
    if (!app) return 2;
    app->run();
}
