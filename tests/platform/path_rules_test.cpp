#include "platform/paths/path_rules.hpp"

#include <gtest/gtest.h>

namespace kelm::paths {
namespace {

struct AbsoluteCase {
    const char* path;
    bool absolute;
};

TEST(WindowsPath, AbsoluteByTheWindowsRule) {
    const AbsoluteCase cases[] = {
        {"C:\\Data", true},  {"c:/Data", true},          {"\\\\server\\share", true},
        {"\\\\?\\C:\\x", true}, {"\\\\.\\pipe\\x", true}, {"Data", false},
        {"..\\Data", false}, {"C:Data", false},          {"C:", false},
        {"\\Data", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::is_absolute(c.path), c.absolute) << c.path;
}

struct EqualCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(WindowsPath, ComparisonByComponents) {
    const EqualCase cases[] = {
        {"C:\\Users\\me\\kelm-app", "c:\\Users\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:/Users/me/kelm-app/", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\.\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\Me\\kelm-app", false},
        {"C:\\Users\\me\\..\\me", "C:\\Users\\me", false},
        {"\\\\?\\C:\\x", "C:\\x", false},
        {"\\\\server\\share\\x", "//server/share/x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(WindowsPath, JoinPutsOneBackslash) {
    EXPECT_EQ(windows::join("D:\\Jobs", "jobs.db"), "D:\\Jobs\\jobs.db");
    EXPECT_EQ(windows::join("D:\\", "documents"), "D:\\documents");
    EXPECT_EQ(windows::join("D:/Jobs/", "1/a.pdf"), "D:/Jobs/1/a.pdf");
    EXPECT_EQ(windows::join("\\\\?\\D:\\Jobs", "1/a.pdf"), "\\\\?\\D:\\Jobs\\1\\a.pdf");
}

TEST(PosixPath, ComparisonAndJoin) {
    EXPECT_TRUE(posix::equal("/home/me/kelm-app", "/home//me/./kelm-app/"));
    EXPECT_FALSE(posix::equal("/home/me/kelm-app", "/home/me/Kelm-app"));
    EXPECT_FALSE(posix::equal("/home/me/../me", "/home/me"));
    EXPECT_TRUE(posix::is_absolute("/x"));
    EXPECT_FALSE(posix::is_absolute("x/y"));
    EXPECT_EQ(posix::join("/", "documents"), "/documents");
    EXPECT_EQ(posix::join("/data", "documents"), "/data/documents");
}

}  // namespace
}  // namespace kelm::paths
