// The main of every unit-test program: GoogleTest's own, with a watchdog
// that ends the program when a case runs past its bound, naming that case.
// Under wine and under ThreadSanitizer a whole program is one run, so a case
// that hangs would otherwise leave nothing but a program that never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Set with the other bounds on tests, in tests/CMakeLists.txt.
constexpr std::chrono::seconds case_bound{KELM_CASE_TIMEOUT};

class Watchdog final : public testing::EmptyTestEventListener {
  public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void OnTestStart(const testing::TestInfo& info) override {
        {
            std::lock_guard lock(mutex_);
            running_ = std::string(info.test_suite_name()) + "." + info.name();
            deadline_ = std::chrono::steady_clock::now() + case_bound;
        }
        changed_.notify_one();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        running_.reset();
    }

  private:
    // Plain condition variables only: the atomic waits of the Windows build's
    // C++ library (and with them std::latch, semaphores and the stop tokens'
    // callbacks) can miss a wake-up.
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!running_) {
                changed_.wait(lock, [&] { return stopping_ || running_.has_value(); });
                continue;
            }
            auto deadline = deadline_;
            changed_.wait_until(lock, deadline, [&] { return stopping_ || deadline_ != deadline; });
            if (!stopping_ && running_ && deadline_ == deadline &&
                std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "[  HUNG    ] %s did not end within %lld s\n",
                             running_->c_str(), static_cast<long long>(case_bound.count()));
                std::fflush(nullptr);
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::optional<std::string> running_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    // The watchdog's thread is there before any death test: a child made by
    // a plain fork would hold a copy of its lock in any state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    Watchdog watchdog;
    listeners.Append(&watchdog);
    int status = RUN_ALL_TESTS();
    listeners.Release(&watchdog);
    return status;
}
