/*
 * Runs threads through pthreads. run_and_join hands run_job a Job that lives on its own stack,
 * joins the thread, then rethrows any exception the body threw. spawn_detached hands run_detached
 * a heap copy of the body, which run_detached then owns and deletes.
 */
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "platform/text/text.hpp"
#include "thread.hpp"

namespace kelm::thread {

namespace {

struct Job {
    std::function<void()> body;
    std::string name;
    std::exception_ptr failure;
};

void* run_job(void* raw) {
    auto* job = static_cast<Job*>(raw);
#if defined(__linux__) || defined(_WIN32)
    // The name is cut to 15 bytes because the system limits thread names to 16 bytes, the
    // terminating NUL included.
    if (!job->name.empty()) pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
#endif
    try {
        job->body();
    } catch (...) {
        // Kept for the caller, which rethrows it after the join instead of letting it escape the
        // thread function and end the process.
        job->failure = std::current_exception();
    }
    return nullptr;
}

void* run_detached(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_and_join(std::size_t stack_size, const std::string& name,
                                              std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    // Lives on this stack; the join below keeps it alive for as long as the thread uses it.
    Job job{std::move(body), name, nullptr};
    pthread_t handle;
    if (rc == 0) rc = pthread_create(&handle, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    // pthread functions return the error number rather than setting errno; a failed stack-size
    // setting skips creation and reports its own number.
    if (rc != 0) return std::unexpected(text::fill("{} (os error {})", std::strerror(rc), rc));
    pthread_join(handle, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return {};
}

bool spawn_detached(std::function<void()> body) {
    auto* heap = new std::function<void()>(std::move(body));
    pthread_t handle;
    if (pthread_create(&handle, nullptr, run_detached, heap) != 0) {
        // The thread never started, so the body is still ours to free.
        delete heap;
        return false;
    }
    pthread_detach(handle);
    return true;
}

unsigned available_parallelism() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (int n = CPU_COUNT(&set); n > 0) return static_cast<unsigned>(n);
    }
#endif
    // hardware_concurrency may return 0 when the count is unknown; max makes that 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kelm::thread
