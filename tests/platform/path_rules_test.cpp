/*
 * Table-driven checks of the path rules for Windows and POSIX, run on UTF-8 strings without
 * touching any file system. They cover whether a path is absolute, how a Windows path splits into
 * prefix, root and names, when two paths are equal by their components, how a name is joined to a
 * folder, and which names Windows keeps as written. Each equality pair goes through a shared
 * helper that tries it in both orders.
 */
#include "platform/paths/path_rules.hpp"

#include <gtest/gtest.h>

#include <span>

namespace kelm::paths {
namespace {

// One path, and whether the rule under test calls it absolute.
struct AbsoluteCase {
    const char* path;
    bool absolute;
};

// Two paths, and whether the rule under test calls them equal.
struct EqualCase {
    const char* a;
    const char* b;
    bool equal;
};

// Each pair compared both ways round.
void expect_comparisons(bool (*equal)(std::string_view, std::string_view),
                        std::span<const EqualCase> cases) {
    // Checking both orders catches an equality that is not symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

TEST(WindowsPath, AbsoluteByTheWindowsRule) {
    // A drive needs a separator after its colon, a UNC path needs both a server and a share, and a
    // path starting with one separator is rooted but not absolute. Verbatim and device prefixes
    // count as absolute.
    const AbsoluteCase cases[] = {
        {"C:\\Data", true},
        {"c:/Data", true},
        {"C:/Data/", true},
        {"C:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\x", true},
        {"//server/share", true},
        {"\\\\?\\C:\\x", true},
        {"\\\\?\\UNC\\server\\share", true},
        {"\\\\.\\pipe\\x", true},
        {"\\\\.\\COM1", true},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"Data", false},
        {"..\\Data", false},
        {"C:Data", false},
        {"C:", false},
        {"\\Data", false},
        {"/Data", false},
        {"1:\\Data", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::is_absolute(c.path), c.absolute) << c.path;
}

TEST(WindowsPath, ComponentsOfEachPrefixKind) {
    using windows::PrefixKind;
    struct Case {
        const char* path;
        PrefixKind prefix;
        const char* prefix_text;
        bool root;
        std::vector<std::string_view> names;
    };
    // Disk prefixes are upper-cased. In ordinary paths, doubled separators and . names drop out
    // except a leading ., while .. always stays. Under the verbatim prefix only backslash
    // separates, so a/b and . are kept as names.
    const Case cases[] = {
        {"c:/Data/", PrefixKind::Disk, "C", true, {"Data"}},
        {"C:Data", PrefixKind::Disk, "C", false, {"Data"}},
        {"\\\\server\\share\\a\\\\b", PrefixKind::Unc, "server\\share", true, {"a", "b"}},
        {"\\\\?\\c:\\a/b\\.", PrefixKind::VerbatimDisk, "C", true, {"a/b", "."}},
        {"\\\\?\\UNC\\server\\share\\x", PrefixKind::VerbatimUnc, "server\\share", true, {"x"}},
        {"\\\\?\\Volume{1}\\x", PrefixKind::Verbatim, "Volume{1}", true, {"x"}},
        {"\\\\.\\pipe", PrefixKind::Device, "pipe", true, {}},
        {".\\a\\.\\..\\b", PrefixKind::None, "", false, {".", "a", "..", "b"}},
        {"\\a\\.", PrefixKind::None, "", true, {"a"}},
    };
    for (const auto& c : cases) {
        windows::Components got = windows::components(c.path);
        EXPECT_EQ(got.prefix, c.prefix) << c.path;
        EXPECT_EQ(got.prefix_text, c.prefix_text) << c.path;
        EXPECT_EQ(got.root, c.root) << c.path;
        EXPECT_EQ(got.names, c.names) << c.path;
    }
}

TEST(WindowsPath, ComparisonByComponents) {
    // Drive letters compare without case, but names and server names compare with case. Trailing
    // and doubled separators and inner . names are ignored, .. is not resolved, a leading . still
    // counts, and a verbatim path never equals its plain form.
    const EqualCase cases[] = {
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "c:\\Users\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:/Users/me/kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\me\\kelm-app\\", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\.\\me\\kelm-app", true},
        {"C:\\Users\\me\\kelm-app", "C:\\Users\\Me\\kelm-app", false},
        {"C:\\Users\\me\\..\\me", "C:\\Users\\me", false},
        {"C:\\x", "D:\\x", false},
        {"C:\\x", "C:x", false},
        {"C:\\", "C:", false},
        {"C:.\\x", "C:x", false},
        {".\\x", "x", false},
        {"x\\.\\y", "x\\y", true},
        {"\\\\?\\C:\\x", "C:\\x", false},
        {"\\\\?\\c:\\x", "\\\\?\\C:\\x", true},
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", false},
        {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},
        {"\\\\server\\share\\x", "//server/share/x", true},
        {"\\\\server\\share", "\\\\server\\share\\", true},
        {"\\\\Server\\share", "\\\\server\\share", false},
        {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x", false},
        {"\\\\.\\pipe", "\\\\.\\pipe\\", true},
        {"", "", true},
    };
    expect_comparisons(windows::equal, cases);
}

TEST(WindowsPath, JoinPutsOneBackslash) {
    // One backslash is added unless the folder ends in a separator. A verbatim folder turns the
    // name's forward slashes into backslashes, and an empty folder leaves the name as it is.
    EXPECT_EQ(windows::join("D:\\Jobs", "jobs.db"), "D:\\Jobs\\jobs.db");
    EXPECT_EQ(windows::join("D:\\", "documents"), "D:\\documents");
    EXPECT_EQ(windows::join("D:/Jobs/", "1/a.pdf"), "D:/Jobs/1/a.pdf");
    EXPECT_EQ(windows::join("\\\\?\\D:\\Jobs", "1/a.pdf"), "\\\\?\\D:\\Jobs\\1\\a.pdf");
    EXPECT_EQ(windows::join("", "jobs.db"), "jobs.db");
}

TEST(WindowsPath, NamesWindowsKeepsAsWritten) {
    // Reserved device names are changed in any letter case and with an extension, as are names
    // ending in a dot or space and names of dots only. Longer or shorter relatives such as
    // CONSOLE, COM10 or LPT are kept.
    for (const char* kept : {"resume.pdf", ".hidden", " leading space", "a..b", "CONSOLE", "COM10",
                             "LPT", "xnul", "com1x.txt", "COM\xC2\xB4"}) {
        EXPECT_TRUE(windows::keeps_name(kept)) << kept;
    }
    for (const char* changed :
         {".", "..", "...", " ", ". .", "memo.", "memo ", "CON", "con", "Nul.txt", "aux .tar.gz",
          "PRN", "COM0", "com9", "LPT1.log", "CONIN$", "conout$", "COM\xC2\xB9", "lpt\xC2\xB3"}) {
        EXPECT_FALSE(windows::keeps_name(changed)) << changed;
    }
    // The POSIX rule keeps both of these names, although Windows would change them.
    EXPECT_TRUE(posix::keeps_name("memo."));
    EXPECT_TRUE(posix::keeps_name("CON"));
}

TEST(PosixPath, AbsoluteAndComparison) {
    // Only a leading slash makes a POSIX path absolute; a drive letter or a backslash does not.
    const AbsoluteCase absolute[] = {
        {"/x", true}, {"/", true}, {"x/y", false}, {"", false}, {"C:/x", false}, {"\\x", false},
    };
    for (const auto& c : absolute) EXPECT_EQ(posix::is_absolute(c.path), c.absolute) << c.path;

    // A backslash is an ordinary character on POSIX, so /a\b differs from /a/b, while / and // are
    // the same root.
    const EqualCase equal[] = {
        {"/home/me/kelm-app", "/home//me/./kelm-app/", true},
        {"/home/me/kelm-app", "/home/me/Kelm-app", false},
        {"/home/me/../me", "/home/me", false},
        {"x/./y", "x/y", true},
        {"./x", "x", false},
        {"/", "//", true},
        {"/x", "x", false},
        {"/a\\b", "/a/b", false},
    };
    expect_comparisons(posix::equal, equal);
}

TEST(PosixPath, JoinPutsOneSlash) {
    EXPECT_EQ(posix::join("/", "documents"), "/documents");
    EXPECT_EQ(posix::join("/data", "documents"), "/data/documents");
    EXPECT_EQ(posix::join("/data/", "jobs.db"), "/data/jobs.db");
    EXPECT_EQ(posix::join("", "jobs.db"), "jobs.db");
}

}  // namespace
}  // namespace kelm::paths
