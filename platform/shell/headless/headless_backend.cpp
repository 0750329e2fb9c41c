// The headless backend: JSON lines on standard input, one answer per line on
// standard output, written as each answer is produced.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/crypto/crypto.hpp"
#include "platform/shell/app.hpp"
#include "platform/text/text.hpp"
#include "request_line.hpp"

namespace kelm::shell {

namespace {

class Output {
  public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void begin() {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return pending_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    long pending_ = 0;
};

std::string call_answer(const std::string& id, const Answer& a) {
    if (a.ok) return "{\"id\":" + id + ",\"ok\":true,\"value\":" + a.json + "}";
    return "{\"id\":" + id + ",\"ok\":false,\"error\":" + a.json + "}";
}

// A body that fails while it is read (a file that ends before its size) is
// written as "body_error" with the failure's text in place of the body: the
// window's web view would see the load fail.
std::string scheme_answer(const std::string& id, SchemeResponse r) {
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) headers.push_back({name, text::utf8_lossy(value)});
    auto body = read_body(std::move(r.body));
    return "{\"id\":" + id + ",\"status\":" + std::to_string(r.status) +
           ",\"headers\":" + headers.dump() +
           (body ? ",\"body_base64\":\"" + crypto::base64_encode(*body) + "\"}"
                 : ",\"body_error\":" + text::json_string(body.error().text()) + "}");
}

class HeadlessBackend final : public Backend {
  public:
    int run(App& app) override {
        app.ready();
        AppHandle handle = app.handle();
        // Nothing else reads standard input: unsynchronised, the stream
        // reads it in blocks instead of a character at a time through stdio.
        std::ios::sync_with_stdio(false);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            serve_line(handle, line);
        }
        out_.wait_idle();
        return 0;
    }

  private:
    void serve_line(const AppHandle& app, std::string_view line) {
        headless::RequestLine read = headless::read_request_line(line);
        std::string id = std::move(read.id);
        if (auto* refusal = std::get_if<std::string>(&read.request)) {
            out_.line("{\"id\":" + id + ",\"ok\":false,\"error\":" + text::json_string(*refusal) +
                      "}");
            return;
        }
        out_.begin();
        if (auto* scheme = std::get_if<headless::SchemeLine>(&read.request)) {
            app.serve_scheme(scheme->scheme, std::move(scheme->request),
                             SchemeResponder([this, id](SchemeResponse r) {
                                 out_.line(scheme_answer(id, std::move(r)));
                                 out_.end();
                             }));
            return;
        }
        auto& call = std::get<InvokeRequest>(read.request);
        std::string cmd = call.cmd;
        app.dispatch(std::move(call), Responder(std::move(cmd), [this, id](Answer a) {
                         out_.line(call_answer(id, a));
                         out_.end();
                     }));
    }

    Output out_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace kelm::shell
