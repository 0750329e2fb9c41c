#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "config/context.hpp"
#include "config/window_icon.hpp"
#include "platform/shell/panic.hpp"
#ifndef _WIN32
#include "tests/support/default_stack.hpp"
#endif

namespace kelm::config {
namespace {

TEST(Context, OpensOneMainWindowOfTheProgramsOwnSize) {
    shell::Context context = generated_context(embedded_assets());
    ASSERT_EQ(context.config.app.windows.size(), 1u);
    const shell::WindowConfig& main = context.config.app.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.create);
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "KELM");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 820);
    EXPECT_EQ(main.min_width, 960);
    EXPECT_EQ(main.min_height, 640);
    EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_EQ(main.theme, shell::Theme::Dark);
    EXPECT_FALSE(main.incognito);
}

TEST(Context, NamesTheProgramAndServesWithoutAPolicy) {
    shell::Context context = generated_context(embedded_assets());
    EXPECT_EQ(context.config.product_name, "Kelm");
    EXPECT_EQ(context.config.identifier, "kelm-app");
    EXPECT_EQ(context.package.name, "Kelm");
    EXPECT_EQ(context.package.version, (shell::SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(shell::to_string(context.package.version), context.config.version);
    EXPECT_FALSE(context.config.app.security.csp);
    EXPECT_TRUE(context.config.app.security.headers.empty());
    EXPECT_FALSE(context.config.app.security.asset_protocol.enabled);
    EXPECT_EQ(
        context.config.bundle.icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(context.config.plugins.empty());
    EXPECT_FALSE(context.app_icon);
    EXPECT_TRUE(context.plugin_scripts.empty());
    EXPECT_EQ(context.assets.iter().size(), 5u);
}

struct Pixel {
    int r, g, b, a;
};

Pixel pixel(std::span<const std::uint8_t> rgba, int x, int y) {
    const std::uint8_t* p = &rgba[(y * window_icon_size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(WindowIcon, IsTheConstant32PixelImageWithStraightAlphaTopRowFirst) {
    shell::Context context = generated_context(embedded_assets());
    const shell::Image& icon = context.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba.data(), window_icon_rgba);  // referred to, not copied

    // The background's rounded corner is transparent at its tip; along its
    // edge the colour keeps its full value (straight alpha), only alpha falls.
    EXPECT_EQ(pixel(icon.rgba, 0, 0).a, 0);
    EXPECT_EQ(pixel(icon.rgba, 31, 31).a, 0);
    Pixel opaque = pixel(icon.rgba, 16, 1);
    EXPECT_EQ(opaque.a, 255);
    bool edge_seen = false;
    for (int x = 0; x < 8; ++x) {
        Pixel p = pixel(icon.rgba, x, 0);
        if (p.a == 0 || p.a == 255) continue;
        edge_seen = true;
        EXPECT_NEAR(p.b, opaque.b, 8) << "x=" << x << " alpha=" << p.a;
    }
    EXPECT_TRUE(edge_seen);
    // The accent dot sits top right; the same column near the bottom is
    // background.
    Pixel dot = pixel(icon.rgba, 24, 8);
    Pixel below = pixel(icon.rgba, 24, 26);
    EXPECT_GT(dot.g, below.g + 100);
    EXPECT_EQ(below.r, opaque.r);
}

std::size_t seen_stack_size = 0;
std::string seen_thread_name;

shell::Context probing_body(shell::AssetTable assets) {
#ifdef _WIN32
    // The stack a Windows thread reserves is the size it was created with.
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    seen_stack_size = high - low;
#else
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen_stack_size);
    pthread_attr_destroy(&attr);
#endif
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen_thread_name = name;
    return context_thread_body(std::move(assets));
}

#ifdef _WIN32
// A Windows program's threads default to the stack its header names, which
// is smaller than 8 MiB.
struct SmallDefaultStack {};
#else
// The system's default stack is often 8 MiB as well; a smaller default
// shows that the size is the context thread's own.
struct SmallDefaultStack : test::DefaultThreadStack {
    SmallDefaultStack() : DefaultThreadStack(1024 * 1024) {}
};
#endif

TEST(ContextThread, BuildsTheContextOnAThreadWithAn8MiBStack) {
    [[maybe_unused]] SmallDefaultStack small;
    shell::Context context = build_context_on_thread(embedded_assets(), probing_body);
    EXPECT_EQ(seen_stack_size, 8u * 1024 * 1024);
    EXPECT_EQ(seen_thread_name, "kelm-context");
    EXPECT_EQ(context.config.identifier, "kelm-app");
}

shell::Context stopping_body(shell::AssetTable) { shell::fatal("no context today"); }

TEST(ContextThreadDeathTest, AStopWhileBuildingEndsTheProcessWithTheFatalStatus) {
    EXPECT_EXIT(build_context_on_thread(embedded_assets(), stopping_body),
                ::testing::ExitedWithCode(shell::fatal_exit_status),
                "no context today\nthe packaged context failed during creation");
}

// The sanitizers reserve more address space than any limit could leave room in.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ContextThreadDeathTest, NoRoomForTheThreadEndsTheProcessWithTheFatalStatus) {
    EXPECT_EXIT(
        {
            shell::AssetTable assets = embedded_assets();
            // The address space in use now and one MiB more: no room for the
            // context thread's 8 MiB stack.
            long pages = 0;
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
            std::fclose(statm);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
            setrlimit(RLIMIT_AS, &limit);
            try {
                build_context_on_thread(std::move(assets), context_thread_body);
            } catch (const shell::Panic&) {
                std::_Exit(shell::fatal_exit_status);
            }
        },
        ::testing::ExitedWithCode(shell::fatal_exit_status),
        "^unable to create thread with 8MiB stack: Resource temporarily unavailable "
        "\\(os error 11\\)\n$");
}
#endif

}  // namespace
}  // namespace kelm::config
