// A built application without an event loop, and a way to collect the
// answers of calls made on it from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/shell/app.hpp"

namespace kelm::test {

class AppFixture {
  public:
    AppFixture() {
        shell::Context context;
        context.config.identifier = "kelm-app";
        app_.emplace(*shell::Builder().build(std::move(context)));
    }
    shell::AppHandle handle() const { return app_->handle(); }

    // A call of `cmd` with the given arguments whose answer lands here.
    shell::Invoke invoke(std::string cmd, shell::InvokeBody body) {
        shell::InvokeRequest request;
        request.cmd = cmd;
        request.body = std::move(body);
        shell::Responder responder(cmd, [this](shell::Answer a) {
            std::lock_guard lock(mutex_);
            answers_.push_back({std::move(a), std::this_thread::get_id()});
            arrived_.notify_all();
        });
        return shell::Invoke{std::move(request), std::move(responder), handle(), {}, {}};
    }

    struct Arrival {
        shell::Answer answer;
        std::thread::id thread;
    };
    std::vector<Arrival> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::vector<Arrival> wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= n; });
        return answers_;
    }

  private:
    std::optional<shell::App> app_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Arrival> answers_;
};

}  // namespace kelm::test
