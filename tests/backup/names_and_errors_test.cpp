/*
 * Checks the display text and JSON form of BackupError, and the three name checks is_plain_name,
 * is_plain_relative_path and entry_components. Cases whose outcome depends on the platform use
 * on_windows, so one table holds on every build.
 */
#include <gtest/gtest.h>

#include "src/backup/backup_error.hpp"
#include "src/backup/plain_names.hpp"

namespace kelm::backup {
namespace {

// Each error kind gets its own prefix, and a zip error adds a second layer. An IoError built from
// an errno code ends in "(os error N)", while one built with a message shows only the message.
TEST(BackupError, DisplayTextsAndJsonForm) {
    struct Case {
        BackupError error;
        std::string display;
    };
    const Case cases[] = {
        {fs::IoError(ENOENT), "io error: No such file or directory (os error 2)"},
        {ZipError::invalid(zip_reason::duplicate_filename),
         "zip error: invalid Zip archive: Duplicate filename"},
        {ZipError::unsupported(zip_reason::compression_method),
         "zip error: unsupported Zip archive: Compression method not supported"},
        {ZipError::io(fs::IoError::with_message(zip_reason::invalid_checksum)),
         "zip error: i/o error: Invalid checksum"},
        {ZipError::io(fs::IoError(ENOSPC)),
         "zip error: i/o error: No space left on device (os error 28)"},
        {BackupError::path("unknown path"), "path error: unknown path"},
        {BackupError::invalid_backup("missing manifest.json"),
         "invalid backup: missing manifest.json"},
    };
    // For the errno cases, ENOENT gives 2 and ENOSPC gives 28 in the shown texts.
    for (const auto& c : cases) EXPECT_EQ(backup_error_display(c.error), c.display);
    // The JSON form is the display text as a JSON string. Quotes and backslashes are escaped, so a
    // "b" \c becomes a \"b\" \\c inside quotes.
    EXPECT_EQ(backup_error_to_json(BackupError::invalid_backup("missing data.json")),
              "\"invalid backup: missing data.json\"");
    EXPECT_EQ(backup_error_to_json(BackupError::invalid_backup("a \"b\" \\c")),
              "\"invalid backup: a \\\"b\\\" \\\\c\"");
}

#ifdef _WIN32
// The expectations that flip use this, so Windows-only rejections are checked as accepted
// elsewhere.
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

// A leading dot or space and an inner ".." are allowed. Empty names, "." and "..", either
// separator and any colon are refused. Trailing dots or spaces and device names in any case, with
// or without an extension, are refused only on Windows.
TEST(PlainNames, Names) {
    for (const char* yes : {"resume.pdf", ".hidden", "my cover letter.docx", "a..b", " lead"}) {
        EXPECT_TRUE(is_plain_name(yes)) << yes;
    }
    for (const char* no : {"", ".", "..", "a/b", "a\\b", "C:x", "x:stream", "/", "\\"}) {
        EXPECT_FALSE(is_plain_name(no)) << no;
    }
    // Names that Windows would take as other ones.
    for (const char* windows_changes : {"...", " ", "memo.", "memo ", "CON", "nul.txt", "Com1"}) {
        EXPECT_EQ(is_plain_name(windows_changes), !on_windows) << windows_changes;
    }
}

// A backslash inside a path is accepted. A leading separator, empty, "." or ".." parts, a trailing
// separator, a drive prefix or any colon are refused.
TEST(PlainNames, RelativePaths) {
    for (const char* yes : {"12/0f8c3e0a-1b2c-4d5e-8f90-a1b2c3d4e5f6_resume.pdf",
                            "documents/12/0f8c_cv.pdf", "a\\b", "-3/x"}) {
        EXPECT_TRUE(is_plain_relative_path(yes)) << yes;
    }
    for (const char* no : {"", "/12/x", "\\12\\x", "12//x", "12\\/x", "12/x/", "12/", "./12/x",
                           "12/./x", "12/../x", "..", "C:/x", "C:cv.pdf", "12/a:b"}) {
        EXPECT_FALSE(is_plain_relative_path(no)) << no;
    }
}

// Either separator splits the name, and empty and "." parts are dropped. A ".." removes the part
// before it. The result is nullopt when ".." would climb past the start, or for a rooted, UNC or
// drive path, a colon or a NUL byte. The empty name gives an empty list.
TEST(PlainNames, EntryComponentsStayInside) {
    using Parts = std::vector<std::string_view>;
    struct Case {
        std::string_view name;
        std::optional<Parts> parts;
    };
    const Case cases[] = {
        {"manifest.json", Parts{"manifest.json"}},
        {"documents/1/x.pdf", Parts{"documents", "1", "x.pdf"}},
        {"documents\\1\\x.pdf", Parts{"documents", "1", "x.pdf"}},
        {"a/../b", Parts{"b"}},
        {"./a/./b/", Parts{"a", "b"}},
        {"a//b", Parts{"a", "b"}},
        {"a/b/../../c", Parts{"c"}},
        {"a/..", Parts{}},
        {"", Parts{}},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"..\\x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\x", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"C:x", std::nullopt},
        {"C:/x", std::nullopt},
        {"a/b:stream", std::nullopt},
        {std::string_view("a\0b", 3), std::nullopt},
        {"a./b", on_windows ? std::nullopt : std::optional(Parts{"a.", "b"})},
        {"documents/1/...",
         on_windows ? std::nullopt : std::optional(Parts{"documents", "1", "..."})},
        {"x/AUX", on_windows ? std::nullopt : std::optional(Parts{"x", "AUX"})},
    };
    for (const auto& c : cases) {
        auto parts = entry_components(c.name);
        // Asserting on presence first stops the loop before c.parts is dereferenced when it is
        // nullopt.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
        if (parts) {
            EXPECT_EQ(*parts, *c.parts) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelm::backup
