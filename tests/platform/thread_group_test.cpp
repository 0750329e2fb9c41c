/*
 * Checks Group, which runs each body on a thread of its own. join waits until every spawned body
 * has finished, and a joined group accepts more work whose end its destruction also waits for. A
 * body's captured state is destroyed on the thread that ran it, and a body may spawn into its own
 * group before join returns.
 */
#include "platform/thread/group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace kelm::thread {
namespace {

TEST(ThreadGroup, JoinReturnsOnlyOnceEveryThreadHasEnded) {
    std::atomic<int> ended = 0;
    auto slow = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended.fetch_add(1);
    };
    {
        Group group;
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(group.spawn(slow));
        group.join();
        EXPECT_EQ(ended, 8);
        // A group joined once takes threads again; its end waits for them too.
        ASSERT_TRUE(group.spawn(slow));
    }
    // The ninth thread was spawned after join, so this count shows that the group's destructor
    // waited for it.
    EXPECT_EQ(ended, 9);
}

TEST(ThreadGroup, ABodysCapturesGoOnItsThreadAndAThreadMayStartAnother) {
    Group group;
    std::promise<std::thread::id> destroyed_on;
    struct Probe {
        std::promise<std::thread::id>* on = nullptr;
        ~Probe() {
            if (on) on->set_value(std::this_thread::get_id());
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->on = &destroyed_on;
    std::promise<std::thread::id> ran_on;
    std::atomic<bool> second = false;
    ASSERT_TRUE(group.spawn([&, probe = std::move(probe)] {
        ran_on.set_value(std::this_thread::get_id());
        EXPECT_TRUE(group.spawn([&] { second = true; }));
    }));
    group.join();
    EXPECT_EQ(destroyed_on.get_future().get(), ran_on.get_future().get());
    EXPECT_TRUE(second);
}

}  // namespace
}  // namespace kelm::thread
