/*
 * Exercises the shell core: Builder registering plugins, a setup hook and scheme handlers into an
 * App, the command gate routing invoke calls, Responder and SchemeResponder answering once,
 * managed state, file bodies and the worker Runtime. LoggingPlugin records each lifecycle call
 * into a shared Log so a test can compare the order of init, ready and exit. Answers collects
 * answers that may arrive on any thread under a mutex and lets a test block until enough have
 * come. Routing builds one App per test with a fixed grant and a host handler, then sends each
 * request through AppHandle::dispatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/panic.hpp"
#include "platform/shell/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#ifdef __GLIBC__
#include "tests/support/default_stack.hpp"
#endif

namespace kelm::shell {
namespace {

using Log = std::vector<std::string>;

// A plugin that writes what happens to it into a shared log and answers
// its one command, "echo", with its tag.
class LoggingPlugin final : public Plugin {
  public:
    // A non-empty init_failure makes initialize fail with that text; log is held by reference, so
    // it must outlive the plugin.
    LoggingPlugin(std::string name, std::string tag, Log& log, std::string init_failure = {})
        : name_(std::move(name)),
          tag_(std::move(tag)),
          log_(log),
          init_failure_(std::move(init_failure)) {}
    std::string name() const override { return name_; }
    std::expected<void, std::string> initialize(const AppHandle&) override {
        log_.push_back("init " + tag_);
        if (!init_failure_.empty()) return std::unexpected(init_failure_);
        return {};
    }
    // Every event other than Ready is logged as exit.
    void on_event(const AppHandle&, RunEvent event) override {
        log_.push_back((event == RunEvent::Ready ? "ready " : "exit ") + tag_);
    }
    // Returning false tells the caller the plugin does not handle the command; the answer is the
    // tag wrapped in quotes, a JSON string, so tag p answers "p".
    bool invoke(Invoke& call) override {
        if (call.command != "echo") return false;
        call.responder.resolve("\"" + tag_ + "\"");
        return true;
    }

  private:
    std::string name_, tag_;
    Log& log_;
    std::string init_failure_;
};

std::unique_ptr<Plugin> logging(std::string name, std::string tag, Log& log,
                                std::string failure = {}) {
    return std::make_unique<LoggingPlugin>(std::move(name), std::move(tag), log,
                                           std::move(failure));
}

// The Context's CommandGate is made from grant, which decides what dispatched commands may run;
// the default grant is empty.
Context test_context(GrantedCapability grant = {}) {
    Context context;
    context.config.identifier = "kelm-app";
    context.gate = CommandGate(std::move(grant));
    return context;
}

// Collects answers that may arrive on any thread.
class Answers {
  public:
    Responder responder(std::string cmd = "cmd") {
        // The callback may run on any thread, so it appends under the mutex and wakes waiters; it
        // captures this, so the Answers must outlive every Responder it hands out, copies
        // included.
        return Responder(std::move(cmd), [this](Answer a) {
            std::lock_guard lock(mutex_);
            got_.push_back(std::move(a));
            arrived_.notify_all();
        });
    }
    // Waits at most ten seconds for n answers and returns a copy of whatever arrived, which can be
    // fewer than n, so callers check the size.
    std::vector<Answer> wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= n; });
        return got_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Answer> got_;
};

// a1 is never initialized and a2 initializes after b, so a replacement takes the place of its
// latest registration, and ready follows that same order.
TEST(Builder, APluginOfTheSameNameIsReplacedAndInitializationFollowsRegistration) {
    Log log;
    Builder builder;
    builder.plugin(logging("a", "a1", log))
        .plugin(logging("b", "b", log))
        .plugin(logging("a", "a2", log));
    auto app = builder.build(test_context());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(log, (Log{"init b", "init a2"}));
    app->ready();
    EXPECT_EQ(log, (Log{"init b", "init a2", "ready b", "ready a2"}));
}

// Initialization stops at the first error, so b's initialize never runs, and the error text is
// prefixed with the failing plugin's name.
TEST(Builder, TheFirstFailingInitializationEndsTheBuild) {
    Log log;
    Builder builder;
    builder.plugin(logging("a", "a", log, "no database")).plugin(logging("b", "b", log));
    auto app = builder.build(test_context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "plugin a failed to initialize: no database");
    EXPECT_EQ(log, (Log{"init a"}));
}

// ready runs the setup hook before any plugin hears Ready; a failing hook does not fail build but
// makes ready throw Panic carrying the hook's text.
TEST(App, ReadyRunsTheSetupHookBeforeThePluginsHearOfIt) {
    Log log;
    Builder builder;
    builder.plugin(logging("p", "p", log))
        .setup([&](const AppHandle&) -> std::expected<void, std::string> {
            log.push_back("setup");
            return {};
        });
    auto app = builder.build(test_context());
    ASSERT_TRUE(app);
    app->ready();
    EXPECT_EQ(log, (Log{"init p", "setup", "ready p"}));

    Builder failing;
    failing.setup([](const AppHandle&) -> std::expected<void, std::string> {
        return std::unexpected("boom");
    });
    auto broken = failing.build(test_context());
    ASSERT_TRUE(broken);
    try {
        broken->ready();
        FAIL() << "a failing setup hook must stop";
    } catch (const Panic& stop) {
        EXPECT_STREQ(stop.what(), "Failed to setup app: boom");
    }
}

// manage keeps only the first value of each type and returns false for later ones; int and long
// are distinct types, so both are held.
TEST(App, ManagedStateHoldsOneValuePerType) {
    auto app = Builder().build(test_context());
    ASSERT_TRUE(app);
    AppHandle handle = app->handle();
    EXPECT_EQ(handle.try_state<int>(), nullptr);
    EXPECT_TRUE(handle.manage<int>(1));
    EXPECT_FALSE(handle.manage<int>(2));
    EXPECT_TRUE(handle.manage<long>(3L));
    ASSERT_NE(handle.try_state<int>(), nullptr);
    EXPECT_EQ(*handle.try_state<int>(), 1);
    EXPECT_EQ(*handle.try_state<long>(), 3L);
}

class Routing : public ::testing::Test {
  protected:
    // Grants echo on plugin p and on a plugin named gone that is never registered, plus
    // granted_host, each limited, as the cases show, to window main from a local origin.
    void build(bool governs_host_commands = false) {
        GrantedCapability grant;
        grant.allowed["plugin:p|echo"].push_back(
            CommandGrant{{}, {"main"}, {}, Origin::Kind::Local, {}});
        grant.allowed["plugin:gone|echo"].push_back(
            CommandGrant{{}, {"main"}, {}, Origin::Kind::Local, {}});
        grant.allowed["granted_host"].push_back(
            CommandGrant{{}, {"main"}, {}, Origin::Kind::Local, {}});
        grant.governs_host_commands = governs_host_commands;
        Builder builder;
        // The host handler records every command that reaches it and declines nope, which turns
        // into a not-found answer.
        builder.plugin(logging("p", "from plugin", log)).invoke_handler([this](Invoke& call) {
            handled.push_back(call.request.cmd);
            if (call.request.cmd == "nope") return false;
            call.responder.resolve("\"from host\"");
            return true;
        });
        auto built = builder.build(test_context(std::move(grant)));
        ASSERT_TRUE(built);
        app.emplace(std::move(*built));
    }
    // Sends one request with empty object arguments, using window for both window labels, and
    // waits for its single answer; on timeout an empty Answer is returned so the test goes on
    // after recording the failure.
    Answer call(std::string cmd, Origin origin = Origin::local(), std::string window = "main") {
        Answers answers;
        InvokeRequest request{cmd, Json::object(), window, window, std::move(origin)};
        app->handle().dispatch(std::move(request), answers.responder(cmd));
        auto got = answers.wait_for(1);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? Answer{} : got[0];
    }

    Log log;
    Log handled;
    std::optional<App> app;
};

TEST_F(Routing, EveryCallPassesTheGate) {
    build();
    struct Case {
        const char* cmd;
        Origin origin;
        const char* window;
        bool ok;
        std::string json;
    };
    // Host commands from a local origin pass without a grant, remote ones do not; plugin commands
    // need a grant matching command and window; a granted command of an unregistered plugin is
    // reported unavailable; only commands that reach the host handler land in handled.
    const Case cases[] = {
        {"get_db_info", Origin::local(), "main", true, "\"from host\""},
        {"get_db_info", Origin::remote("https://example.org/"), "main", false,
         "\"Command get_db_info not allowed by ACL\""},
        {"plugin:p|echo", Origin::local(), "main", true, "\"from plugin\""},
        {"plugin:p|echo", Origin::local(), "other", false,
         "\"Command plugin:p|echo not allowed by ACL\""},
        {"plugin:p|other", Origin::local(), "main", false,
         "\"Command plugin:p|other not allowed by ACL\""},
        {"plugin:gone|echo", Origin::local(), "main", false,
         "\"Command plugin:gone|echo is not available in this program\""},
        {"nope", Origin::local(), "main", false, "\"Command nope not found\""},
    };
    for (const auto& c : cases) {
        Answer a = call(c.cmd, c.origin, c.window);
        EXPECT_EQ(a.ok, c.ok) << c.cmd;
        EXPECT_EQ(a.json, c.json) << c.cmd;
    }
    EXPECT_EQ(handled, (Log{"get_db_info", "nope"}));
}

// With governs_host_commands set, an ungranted host command is refused before the handler runs, so
// only granted_host is recorded.
TEST_F(Routing, AGrantThatGovernsHostCommandsAdmitsOnlyGrantedOnes) {
    build(true);
    EXPECT_EQ(call("granted_host").json, "\"from host\"");
    EXPECT_EQ(call("get_db_info").json, "\"Command get_db_info not allowed by ACL\"");
    EXPECT_EQ(handled, (Log{"granted_host"}));
}

// Eight threads resolve copies of one Responder and only one answer is kept; a Responder dropped
// without answering sends an error, and it comes second because the first block's threads are
// joined before it is made.
TEST(Responder, AnswersOnceFromAnyThreadAndSettlesWhenDropped) {
    Answers answers;
    {
        Responder responder = answers.responder("race");
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([responder, i] { responder.resolve(std::to_string(i)); });
        }
    }
    { Responder dropped = answers.responder("forgotten"); }
    auto got = answers.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].ok);
    EXPECT_FALSE(got[1].ok);
    EXPECT_EQ(got[1].json, "\"command forgotten ended without an answer\"");
}

// The second registration under s replaces the first, which never runs; its responder is copied to
// a worker thread, where the second respond is ignored. An unknown scheme answers 404 and a
// dropped SchemeResponder 500, so exactly three responses arrive.
TEST(Schemes, TheLastHandlerOfANameAnswersOnceFromAnotherThread) {
    std::atomic<int> first_calls = 0;
    std::vector<std::jthread> workers;
    Builder builder;
    builder.register_asynchronous_uri_scheme_protocol(
        "s", [&](SchemeContext, SchemeRequest, SchemeResponder) { ++first_calls; });
    builder.register_asynchronous_uri_scheme_protocol(
        "s", [&](SchemeContext, SchemeRequest request, SchemeResponder responder) {
            workers.emplace_back([request = std::move(request), responder] {
                responder.respond({200,
                                   {{"Content-Type", "text/plain"}},
                                   Bytes(request.uri.begin(), request.uri.end())});
                responder.respond({500, {}, {}});
            });
        });
    auto app = builder.build(test_context());
    ASSERT_TRUE(app);

    std::mutex mutex;
    std::vector<SchemeResponse> got;
    auto sink = [&](SchemeResponse r) {
        std::lock_guard lock(mutex);
        got.push_back(std::move(r));
    };
    app->handle().serve_scheme("s", SchemeRequest{"GET", "s://localhost/x", {}, {}},
                               SchemeResponder(sink));
    app->handle().serve_scheme("unknown", SchemeRequest{}, SchemeResponder(sink));
    { SchemeResponder dropped(sink); }
    workers.clear();  // joins the answering thread, second answer attempt included
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(first_calls, 0);
    // Sorted by status because the worker's answer can arrive before or after the other two.
    std::sort(got.begin(), got.end(),
              [](const auto& a, const auto& b) { return a.status < b.status; });
    EXPECT_EQ(got[0].status, 200);
    const auto& body = std::get<Bytes>(got[0].body);
    EXPECT_EQ(std::string(body.begin(), body.end()), "s://localhost/x");
    EXPECT_EQ(got[1].status, 404);
    EXPECT_EQ(got[2].status, 500);
}

// read_body reads exactly size bytes: a longer file is cut at size, a shorter one fails, and a
// Bytes body comes back unchanged.
TEST(Schemes, AFileBodyIsReadToItsSizeAndAFileThatEndsSoonerFails) {
    test::TempDir dir;
    test::put(dir / "body", "0123456789");
    auto read = [&](std::uint64_t size) {
        auto file = fs::File::open_read(dir / "body");
        EXPECT_TRUE(file);
        return read_body(FileBody{std::move(*file), size});
    };
    EXPECT_EQ(read(4), Bytes({'0', '1', '2', '3'}));  // bytes added after the answer stay out
    EXPECT_EQ(read(10)->size(), 10u);
    EXPECT_EQ(read(11).error().text(), "the file ended before its size");
    EXPECT_EQ(read_body(Bytes{'x'}), Bytes{'x'});
}

// Tasks 0, 4, 8 and 12 call fatal, which ends only their own task, so 12 of 16 count; join waits
// for every spawned task, and none of them may run on the calling thread.
TEST(Runtime, TasksRunOnWorkersAndAStopEndsOnlyItsTask) {
    auto started = Runtime::start(4);
    ASSERT_TRUE(started) << started.error();
    Runtime& runtime = **started;
    std::atomic<int> done = 0;
    std::atomic<bool> off_caller = true;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 16; ++i) {
        runtime.spawn([&, i] {
            if (std::this_thread::get_id() == caller) off_caller = false;
            if (i % 4 == 0) fatal("stopped task");
            ++done;
        });
    }
    runtime.join();
    EXPECT_EQ(done, 12);
    EXPECT_TRUE(off_caller);
}

TEST(Runtime, AnApplicationDroppedWhileATaskHoldsItsHandleWaitsForTheTask) {
    std::atomic<bool> task_done = false;
    {
        auto app = Builder().build(test_context());
        ASSERT_TRUE(app) << app.error();
        std::promise<void> started;
        AppHandle handle = app->handle();
        handle.runtime().spawn([handle, &started, &task_done] {
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            task_done = true;
        });
        // Clearing the test's copy leaves the task's captured handle and app as the only
        // references, so app's destruction at the block's end must wait for the task.
        handle = AppHandle();
        started.get_future().wait();
    }
    // Had the task's handle been the last, the state would have gone on the
    // task's own worker, which cannot wait for itself.
    EXPECT_TRUE(task_done);
}

#ifdef __GLIBC__
// DefaultThreadStack makes new threads unable to start, so build fails and passes on the system's
// message and error number.
TEST(Runtime, WorkersThatCannotStartFailTheBuildWithTheSystemsText) {
    test::DefaultThreadStack unstartable(test::unstartable_stack);
    auto app = Builder().build(Context{});
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(),
              "failed to start the async runtime's worker threads: Resource temporarily "
              "unavailable (os error 11)");
}
#endif

}  // namespace
}  // namespace kelm::shell
