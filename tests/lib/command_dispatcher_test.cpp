/*
 * Checks how dispatch_command routes an invoke call through a table of command specs. A
 * window-thread command is answered on the calling thread before dispatch returns. A task command
 * is accepted at once and answered later on another thread. A fatal stop inside a task still
 * produces a failure answer, and a name not in the table is declined and left unanswered. The
 * fixture records each answer together with the thread that gave it. Before dispatching, a test
 * sets release_task to a fresh future, so the task bodies block until that test opens its gate.
 */
#include "src/lib/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "platform/shell/panic.hpp"
#include "platform/text/text.hpp"
#include "tests/support/app_fixture.hpp"

namespace kelm::lib {
namespace {

using shell::Answer;

// A promise rather than a latch: the atomic waits under a latch lose wake-ups
// with the MinGW runtime.
std::shared_future<void> release_task;

// Reads first before second, so a call missing both reports first. The reply is a JSON string of
// first followed by second in decimal: "a" and 1 give "a1".
Answer echo(const CommandArgs& args) {
    auto first = args.text("first");
    if (!first) return Answer::failure(first.error());
    auto second = args.i64("second");
    if (!second) return Answer::failure(second.error());
    return Answer::reply(text::json_string(*first + std::to_string(*second)));
}

// Blocks on the gate before reading any argument, so no answer can arrive before the test has
// checked that none did.
Answer waits_then_echoes(const CommandArgs& args) {
    release_task.wait();
    return echo(args);
}

// shell::fatal does not return here. The dispatcher turns the stop into a failure answer naming
// the command, as the stop test below shows.
Answer stops(const CommandArgs&) { shell::fatal("limit reached"); }

constexpr CommandSpec table[] = {
    {"now", Mode::WindowThread, echo},
    {"later", Mode::Task, waits_then_echoes},
    {"stops", Mode::Task, stops},
};

TEST(Dispatch, WindowThreadCommandIsAnsweredBeforeDispatchReturns) {
    test::AppFixture fixture;
    shell::Invoke call = fixture.invoke("now", shell::Json{{"first", "a"}, {"second", 1}});
    ASSERT_TRUE(dispatch_command(table, call));
    auto got = fixture.answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].answer.json, "\"a1\"");
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
}

TEST(Dispatch, TaskCommandIsTakenAtOnceAndAnsweredOnAWorker) {
    test::AppFixture fixture;
    std::promise<void> gate;
    release_task = gate.get_future().share();
    shell::Invoke good = fixture.invoke("later", shell::Json{{"first", "b"}, {"second", 2}});
    // first is missing and second is a string, yet the answer names first, because echo reads
    // first before second.
    shell::Invoke bad = fixture.invoke("later", shell::Json{{"second", "2"}});
    ASSERT_TRUE(dispatch_command(table, good));
    ASSERT_TRUE(dispatch_command(table, bad));
    // Both calls were taken while their tasks still wait.
    EXPECT_TRUE(fixture.answers().empty());
    gate.set_value();
    // wait_for blocks until two answers arrive. Which worker answers first is not fixed, hence the
    // sort below.
    auto got = fixture.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    std::vector<std::string> texts{got[0].answer.json, got[1].answer.json};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"\"b2\"",
                                               "\"invalid args `first` for command `later`: "
                                               "command later missing required key first\""}));
    for (const auto& a : got) EXPECT_NE(a.thread, std::this_thread::get_id());
}

TEST(Dispatch, AStopInsideATaskEndsThatTaskWithAnAnswer) {
    test::AppFixture fixture;
    shell::Invoke call = fixture.invoke("stops", shell::Json::object());
    ASSERT_TRUE(dispatch_command(table, call));
    auto got = fixture.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].answer.ok);
    EXPECT_EQ(got[0].answer.json, "\"command stops stopped: limit reached\"");
}

TEST(Dispatch, NamesOutsideTheTableAreDeclinedUnanswered) {
    test::AppFixture fixture;
    // Matching is exact: a different case, a trailing space, the empty name, a longer name and a
    // shorter prefix are all declined.
    for (const char* name : {"Now", "now ", "", "nowx", "no"}) {
        shell::Invoke call = fixture.invoke(name, shell::Json::object());
        EXPECT_FALSE(dispatch_command(table, call)) << name;
        // Declining must leave the responder unanswered.
        EXPECT_FALSE(call.responder.answered()) << name;
    }
}

TEST(HostCommands, DataFolderRowsRunOnTheWindowThreadAndNeedTheState) {
    for (const char* name :
         {"get_db_info", "get_data_dir", "set_data_dir", "get_default_data_dir", "move_app_data"}) {
        const CommandSpec* row = find_command(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->mode, Mode::WindowThread) << name;
    }
    // find_command is case-sensitive as well.
    EXPECT_EQ(find_command("Get_db_info"), nullptr);

    // `state` is read before `newDir`: the missing state is what the call learns.
    test::AppFixture fixture;
    for (const char* name : {"get_db_info", "get_data_dir", "set_data_dir"}) {
        shell::Invoke call = fixture.invoke(name, shell::Json::object());
        // These rows run on the window thread, so each answer is in place when the call returns
        // and answers() needs no wait. No state was managed on this fixture, so each answer is the
        // state failure.
        ASSERT_TRUE(command_dispatcher(call));
    }
    auto got = fixture.answers();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].answer.json,
              "\"state not registered for field `state` of command `get_db_info`\"");
    EXPECT_EQ(got[1].answer.json,
              "\"state not registered for field `state` of command `get_data_dir`\"");
    EXPECT_EQ(got[2].answer.json,
              "\"state not registered for field `state` of command `set_data_dir`\"");
}

}  // namespace
}  // namespace kelm::lib
