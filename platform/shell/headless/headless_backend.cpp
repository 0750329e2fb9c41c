// The headless backend: JSON lines on standard input, one answer per line on
// standard output, written as each answer is produced.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/text/text.hpp"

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

std::string scheme_answer(const std::string& id, const SchemeResponse& r) {
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) headers.push_back({name, text::utf8_lossy(value)});
    return "{\"id\":" + id + ",\"status\":" + std::to_string(r.status) +
           ",\"headers\":" + headers.dump() + ",\"body_base64\":\"" + crypto::base64_encode(r.body) + "\"}";
}

class HeadlessBackend final : public Backend {
public:
    int run(App& app) override {
        app.ready();
        AppHandle handle = app.handle();
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            serve_line(handle, line);
        }
        out_.wait_idle();
        return 0;
    }

private:
    void serve_line(const AppHandle& app, const std::string& line) {
        Json request = Json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            out_.line("{\"id\":null,\"ok\":false,\"error\":" +
                      text::json_string("request is not a JSON object") + "}");
            return;
        }
        std::string id = request.contains("id") ? request["id"].dump() : "null";
        out_.begin();
        if (request.contains("scheme")) {
            SchemeRequest scheme_request;
            scheme_request.uri = request.value("uri", "");
            scheme_request.method = request.value("method", "GET");
            app.serve_scheme(request.value("scheme", ""), std::move(scheme_request),
                             SchemeResponder([this, id](SchemeResponse r) {
                                 out_.line(scheme_answer(id, r));
                                 out_.end();
                             }));
            return;
        }
        InvokeRequest call;
        call.cmd = request.value("cmd", "");
        call.body = request.contains("args") ? request["args"] : Json::object();
        call.window = request.value("window", "main");
        call.webview = call.window;
        if (request.value("origin", "local") != "local") call.origin = Origin::remote(request.value("origin", ""));
        std::string cmd = call.cmd;
        app.dispatch(std::move(call), Responder(cmd, [this, id](Answer a) {
                         out_.line(call_answer(id, a));
                         out_.end();
                     }));
    }

    Output out_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace kelm::shell
