/*
 * Checks that when no thread can be started for a viewer scheme request, the handler stops with
 * shell::Panic. It must also write exactly "failed to spawn thread" to standard error. The
 * unstartable DefaultThreadStack object is held across the call, and stderr is captured around it.
 */
#include "src/lib/viewer_protocol.hpp"

#include <gtest/gtest.h>

#include "platform/shell/panic.hpp"
#include "tests/support/app_fixture.hpp"
#include "tests/support/default_stack.hpp"

namespace kelm::lib {
namespace {

TEST(ViewerProtocol, NoThreadForARequestIsAFatalStop) {
    test::AppFixture fixture;
    test::DefaultThreadStack unstartable(test::unstartable_stack);
    testing::internal::CaptureStderr();
    EXPECT_THROW(viewer_protocol_handler({fixture.handle()},
                                         {"GET", "viewerdoc://localhost/1/a.pdf", {}, {}},
                                         shell::SchemeResponder([](shell::SchemeResponse) {})),
                 shell::Panic);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to spawn thread\n");
}

}  // namespace
}  // namespace kelm::lib
