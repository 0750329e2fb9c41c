#include "runtime.hpp"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "panic.hpp"
#include "platform/text/text.hpp"

namespace kelm::shell {

// The workers are started here rather than by a ready-made pool: a pool
// whose constructor fails part-way has no way to report it, and the
// workers it has already started are left waiting for work forever.
struct Runtime::Impl {
    explicit Impl(unsigned threads) : io(static_cast<int>(threads)) {}
    asio::io_context io;
    // Keeps the workers waiting for tasks until `join`.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::vector<std::thread> workers;
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start(unsigned threads) {
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    std::unique_ptr<Runtime> runtime(new Runtime(threads));
    Impl& impl = *runtime->impl_;
    impl.workers.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i) {
            impl.workers.emplace_back([&io = impl.io] { io.run(); });
        }
    } catch (const std::system_error& e) {
        // Dropping the runtime joins the workers already started.
        return std::unexpected(
            text::fill("{} (os error {})", e.code().message(), e.code().value()));
    }
    return runtime;
}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) {
    asio::post(impl_->io, [task = std::move(task)] {
        try {
            task();
        } catch (const Panic&) {
            // The stop's message is already on the error stream.
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
    });
}

void Runtime::join() {
    impl_->work.reset();
    for (std::thread& worker : impl_->workers) {
        if (worker.joinable()) worker.join();
    }
}

}  // namespace kelm::shell
