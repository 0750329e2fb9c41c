#include "runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <thread>

#include "panic.hpp"

namespace kelm::shell {

struct Runtime::Impl {
    explicit Impl(unsigned n) : pool(n) {}
    asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads)
    : impl_(std::make_unique<Impl>(threads ? threads
                                           : std::max(2u, std::thread::hardware_concurrency()))) {}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) {
    asio::post(impl_->pool, [task = std::move(task)] {
        try {
            task();
        } catch (const Panic&) {
            // The stop's message is already on the error stream.
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
    });
}

void Runtime::join() { impl_->pool.join(); }

}  // namespace kelm::shell
