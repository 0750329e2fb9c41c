// The Windows side of the file-system layer, against the system itself.
#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <vector>

#include "platform/fs/beneath.hpp"
#include "platform/fs/file.hpp"
#include "platform/fs/fs.hpp"
#include "platform/paths/user_dirs.hpp"

namespace kelm::fs {
namespace {

// Wraps a Win32 error code in the system category, so its text is the system's own message plus
// the numeric code, the form the tests compare the library's errors against.
IoError win32(DWORD code) {
    return IoError(std::error_code(static_cast<int>(code), std::system_category()));
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    // Takes the first free name of the form kelm-test-<process id>-<n> under the temporary folder,
    // counting n up while the name already exists; any other failure aborts, since no test can run
    // without its folder.
    TempDir() {
        wchar_t base[MAX_PATH + 1];
        // GetTempPathW returns the length without the terminating NUL, and that length bounds the
        // wstring, so no NUL enters the path.
        DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
        for (unsigned i = 0;; ++i) {
            path_ = Path(std::wstring(base, n)) /
                    (L"kelm-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                     std::to_wstring(i));
            if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (::GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
        }
    }
    ~TempDir() {
        // Read-only leftovers of a failed test must not stop the clean-up.
        std::error_code ignored;
        // Both the walk and the removal use the error_code overloads, so a failure leaves files
        // behind instead of throwing out of the destructor.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    Path operator/(const wchar_t* name) const { return path_ / name; }
    const Path& path() const { return path_; }

  private:
    Path path_;
};

// A failed write stops only this helper, not the calling test, because a fatal gtest assertion
// returns only from the function it is in; the failure is still recorded.
void put(const Path& file, std::string_view bytes) { ASSERT_TRUE(write_file(file, bytes)); }

bool read_only(const Path& p) { return ::GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_READONLY; }

void make_read_only(const Path& p) {
    // The flag is ORed into the current attributes, so any other attributes stay as they were.
    ASSERT_TRUE(
        ::SetFileAttributesW(p.c_str(), ::GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_READONLY));
}

// A junction at `link` to the folder `target`, or false where the file system
// cannot hold one.
bool make_junction(const Path& link, const Path& target) {
    // A junction is a reparse point set on an empty folder, so the folder is made first and
    // removed again below if the reparse point cannot be set.
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    std::wstring substitute = L"\\??\\" + target.native();
    // Laid out as mount-point reparse data: an 8-byte header of tag, data length and a reserved
    // word, then four words giving byte offsets and lengths within names, then the names
    // themselves.
    struct {
        DWORD tag;
        WORD data_length, reserved;
        WORD substitute_offset, substitute_length, print_offset, print_length;
        wchar_t names[MAX_PATH * 2];
    } buffer{};
    auto bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substitute_length = bytes;
    // The print name is left empty and placed just past the substitute's NUL; the zero-initialised
    // buffer supplies both terminators.
    buffer.print_offset = static_cast<WORD>(bytes + sizeof(wchar_t));
    std::memcpy(buffer.names, substitute.c_str(), bytes);
    buffer.data_length = static_cast<WORD>(8 + bytes + 2 * sizeof(wchar_t));
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself rather than what it points to.
    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    bool made = h != INVALID_HANDLE_VALUE &&
                ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.data_length,
                                  nullptr, 0, &returned, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    // On failure the empty folder is removed, so the caller is left with no half-made link.
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made;
}

TEST(WindowsIoError, SystemDescriptionWithoutItsLineBreakThenTheCode) {
    // The text must start and end with a non-space, hold no line break, and end in " (os error
    // N)", where N is the decimal code that was given.
    const std::regex form(R"(^\S[^\r\n]*\S \(os error (\d+)\)$)");
    for (DWORD code :
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIR_NOT_EMPTY}) {
        std::string text = win32(code).text();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, form)) << text;
        EXPECT_EQ(m[1], std::to_string(code));
    }
    // The system's wording, not the C library's.
    EXPECT_NE(win32(ERROR_FILE_NOT_FOUND).text(), "No such file or directory (os error 2)");
    // A fixed message comes back exactly as given, with no code appended.
    EXPECT_EQ(IoError::with_message("fixed").text(), "fixed");
}

TEST(WindowsPaths, JoinAndTextFollowTheWindowsRules) {
    struct Case {
        const char* folder;
        const char* name;
        const wchar_t* joined;
    };
    const Case cases[] = {
        {"C:\\Data", "documents", L"C:\\Data\\documents"},
        {"C:\\", "documents", L"C:\\documents"},
        {"C:/Data/", "3/x.pdf", L"C:/Data/3/x.pdf"},
        {"D:\\Jobs", "3/x.pdf", L"D:\\Jobs\\3/x.pdf"},
        {"\\\\?\\C:\\Data", "3/x.pdf", L"\\\\?\\C:\\Data\\3\\x.pdf"},
        {"\\\\server\\share", "jobs.db", L"\\\\server\\share\\jobs.db"},
        {"C:\\Caf\xC3\xA9", "r\xC3\xA9sum\xC3\xA9.pdf", L"C:\\Caf\u00E9\\r\u00E9sum\u00E9.pdf"},
    };
    for (const auto& c : cases) {
        Path joined = join(path_from_bytes(c.folder), c.name);
        EXPECT_EQ(joined.native(), c.joined) << c.folder;
        // The byte form of the joined path must equal that of the expected wide path, so
        // conversion agrees in both directions.
        EXPECT_EQ(path_bytes(joined), path_bytes(Path(c.joined)));
    }
    // The path holds an unpaired high surrogate. lossy_text replaces that unit with U+FFFD, while
    // the byte form keeps it, so converting back gives the same path.
    Path lone(std::wstring{L'C', L':', L'\\', L'a', wchar_t(0xD800), L'b'});
    EXPECT_EQ(lossy_text(lone),
              "C:\\a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(path_from_bytes(path_bytes(lone)), lone);
}

class WindowsFs : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(WindowsFs, FilesAreWrittenReadAndReplacedWhole) {
    Path file = dir / L"r\u00E9sum\u00E9.txt";
    put(file, "a longer first content");
    // Writing shorter content over longer content must truncate the file, so only "short" is read
    // back.
    put(file, "short");
    EXPECT_EQ(*read_file(file), "short");
    ASSERT_TRUE(write_file_atomically(dir / L"config.json", "old content", Flush::Cache));
    // The second atomic write replaces an existing file, and both flush levels are exercised.
    ASSERT_TRUE(write_file_atomically(dir / L"config.json", "{}", Flush::Durable));
    EXPECT_EQ(*read_file(dir / L"config.json"), "{}");
    // Exactly two entries show that the atomic writes left no temporary file beside their target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    // A missing file, a missing parent folder and a folder each give their own system code.
    EXPECT_EQ(read_file(dir / L"missing").error().text(), win32(ERROR_FILE_NOT_FOUND).text());
    EXPECT_EQ(read_file(dir / L"no\\such\\file").error().text(),
              win32(ERROR_PATH_NOT_FOUND).text());
    EXPECT_EQ(read_file(dir.path()).error().text(), win32(ERROR_ACCESS_DENIED).text());
    // The wstring constructor with a length keeps the embedded NUL, and the write is refused with
    // the library's own message rather than a system code.
    Path with_nul = dir.path() / std::wstring(L"a\0b", 3);
    EXPECT_EQ(write_file(with_nul, "x").error().text(), "path holds a NUL character");
}

TEST_F(WindowsFs, ARegularFileOpenForReadingMayBeRenamedOverAndKeepsItsBytes) {
    put(dir / L"copy.pdf", "old");
    auto file = File::open_read(dir / L"copy.pdf");
    ASSERT_TRUE(file) << file.error().text();
    put(dir / L"copy.pdf.new", "new and longer");
    // Wine, like older Windows, refuses to replace a file open for reading;
    // the open file and its name then keep the old bytes.
    auto renamed = fs::rename(dir / L"copy.pdf.new", dir / L"copy.pdf");
    char buffer[16];
    // Whichever way the rename went, the handle opened earlier still reads the three old bytes.
    EXPECT_EQ(file->read(buffer).value_or(0), 3u);
    EXPECT_EQ(std::string_view(buffer, 3), "old");
    // Either outcome is accepted, but each must be consistent: a rename that succeeded shows the
    // new bytes under the name, and a refused one reports access denied and leaves the old bytes.
    if (renamed) {
        EXPECT_EQ(*read_file(dir / L"copy.pdf"), "new and longer");
    } else {
        EXPECT_EQ(renamed.error().text(), win32(ERROR_ACCESS_DENIED).text());
        EXPECT_EQ(*read_file(dir / L"copy.pdf"), "old");
    }
    // Opening a folder for reading and opening the NUL device name are both refused, each with a
    // different code.
    EXPECT_EQ(File::open_read(dir.path()).error().text(), win32(ERROR_ACCESS_DENIED).text());
    EXPECT_EQ(File::open_read(L"NUL").error().text(), win32(ERROR_INVALID_PARAMETER).text());
}

TEST_F(WindowsFs, CopyReplacesTheTargetAndCarriesTheReadOnlyAttribute) {
    put(dir / L"source.pdf", "contents");
    put(dir / L"older.pdf", "an older and longer file");
    auto replaced = fs::copy_file(dir / L"source.pdf", dir / L"older.pdf", Flush::Durable);
    ASSERT_TRUE(replaced) << replaced.error().text();
    // The returned count is the number of bytes copied, 8 for "contents", even though the target
    // held a longer file before.
    EXPECT_EQ(*replaced, 8u);
    EXPECT_EQ(*read_file(dir / L"older.pdf"), "contents");

    // A read-only source yields a read-only copy of the same size.
    make_read_only(dir / L"source.pdf");
    ASSERT_TRUE(fs::copy_file(dir / L"source.pdf", dir / L"copy.pdf", Flush::Durable));
    EXPECT_TRUE(read_only(dir / L"copy.pdf"));
    EXPECT_EQ(metadata(dir / L"copy.pdf")->size, 8u);
    // A read-only copy is replaced as any other, by a copy of what replaces it.
    put(dir / L"newer.pdf", "newer contents");
    ASSERT_TRUE(fs::copy_file(dir / L"newer.pdf", dir / L"copy.pdf", Flush::Cache));
    // The replacing copy takes the attributes of its source, so the read-only flag is gone.
    EXPECT_FALSE(read_only(dir / L"copy.pdf"));
    EXPECT_EQ(*read_file(dir / L"copy.pdf"), "newer contents");

    // The same file is named three ways: plainly, through a dot folder and in other letter case.
    // Each must be recognised as the source, so the copy succeeds, reports 8 bytes and leaves the
    // content whole rather than truncating it.
    for (const Path& itself : {dir / L"source.pdf", dir / L".\\source.pdf", dir / L"SOURCE.PDF"}) {
        auto onto_itself = fs::copy_file(dir / L"source.pdf", itself, Flush::Durable);
        ASSERT_TRUE(onto_itself) << onto_itself.error().text();
        EXPECT_EQ(*onto_itself, 8u);
        EXPECT_EQ(*read_file(dir / L"source.pdf"), "contents");
    }

    // A missing source gives the system's not-found code, and a folder as source fails and creates
    // no target.
    EXPECT_EQ(fs::copy_file(dir / L"missing", dir / L"other", Flush::Durable).error().text(),
              win32(ERROR_FILE_NOT_FOUND).text());
    ASSERT_TRUE(create_dir(dir / L"folder"));
    EXPECT_FALSE(fs::copy_file(dir / L"folder", dir / L"other", Flush::Durable));
    EXPECT_FALSE(metadata(dir / L"other"));
}

// The names in the folder.
std::vector<std::wstring> listing(const Path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().native());
    }
    // Sorted, so comparisons do not depend on the order in which the directory is enumerated.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WindowsFs, CopyLeavesNothingBesideItsTarget) {
    put(dir / L"source.pdf", "contents");
    ASSERT_TRUE(create_dir(dir / L"folder"));
    ASSERT_TRUE(fs::copy_file(dir / L"source.pdf", dir / L"copy.pdf", Flush::Durable));
    // Copying a second time onto the same name checks that a replacing copy also cleans up after
    // itself.
    ASSERT_TRUE(fs::copy_file(dir / L"source.pdf", dir / L"copy.pdf", Flush::Durable));
    // Both failing copies, from a missing source and onto an existing folder, must leave no
    // temporary behind, neither beside the target nor inside the folder.
    EXPECT_FALSE(fs::copy_file(dir / L"missing.pdf", dir / L"copy.pdf", Flush::Durable));
    EXPECT_FALSE(fs::copy_file(dir / L"source.pdf", dir / L"folder", Flush::Durable));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::wstring>{L"copy.pdf", L"folder", L"source.pdf"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / L"folder"));
    EXPECT_EQ(*read_file(dir / L"copy.pdf"), "contents");
}

TEST_F(WindowsFs, TheSweepRemovesOnlyOldTemporariesThatNobodyHolds) {
    auto make = [&](const wchar_t* name, bool old) {
        Path p = dir / name;
        put(p, "part of a copy");
        if (old) {
            // Opened with no sharing and for attribute writes only, just to backdate the file.
            HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            FILETIME now;
            ::GetSystemTimeAsFileTime(&now);
            ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
            // FILETIME counts 100-nanosecond ticks, so 10,000,000 per second times 3600 times 2
            // moves the time two hours back.
            t.QuadPart -= 2ull * 3600 * 10000000;
            FILETIME then{t.LowPart, t.HighPart};
            // Both the creation time and the last-write time are moved back, so the file looks old
            // by either.
            EXPECT_TRUE(::SetFileTime(h, &then, nullptr, &then));
            ::CloseHandle(h);
        }
        return p;
    };
    // There are five temporaries: old, old and read-only, old but held open, young, and old under
    // a different name pattern. Only the first two may be removed.
    Path abandoned = make(L".kelm-aaaaaa.partial", true);
    Path read_only = make(L".kelm-bbbbbb.partial", true);
    make_read_only(read_only);
    Path held = make(L".kelm-cccccc.partial", true);
    Path young = make(L".kelm-dddddd.partial", false);
    Path other = make(L".kelm-backup-eeeeee.partial", true);
    // The holder shares read, write and delete, so other opens do not fail on sharing, yet the
    // sweep must still leave the file alone.
    HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The handle is closed only after the sweep, so the file is held for the whole sweep.
    remove_abandoned_temps(dir.path());
    ::CloseHandle(holder);
    EXPECT_FALSE(metadata(abandoned));
    EXPECT_FALSE(metadata(read_only));
    EXPECT_TRUE(metadata(held)) << "its writer still holds it";
    EXPECT_TRUE(metadata(young));
    EXPECT_TRUE(metadata(other));
}

TEST_F(WindowsFs, RemovalTakesReadOnlyFilesAndFoldersToo) {
    put(dir / L"copy.pdf", "x");
    make_read_only(dir / L"copy.pdf");
    ASSERT_TRUE(remove_file(dir / L"copy.pdf"));
    EXPECT_FALSE(metadata(dir / L"copy.pdf"));
    // A second removal finds nothing and reports file not found.
    EXPECT_EQ(remove_file(dir / L"copy.pdf").error().text(), win32(ERROR_FILE_NOT_FOUND).text());

    Path app = dir / L"7";
    ASSERT_TRUE(create_dir_all(app / L"inner"));
    put(app / L"a.pdf", "a");
    put(app / L"inner" / L"b.pdf", "b");
    make_read_only(app / L"a.pdf");
    make_read_only(app / L"inner" / L"b.pdf");
    // The inner folder is made read-only too, so the recursive removal must cope with read-only
    // folders as well as read-only files.
    make_read_only(app / L"inner");
    EXPECT_FALSE(remove_file(app)) << "a folder is no file";
    ASSERT_TRUE(remove_dir_all(app));
    EXPECT_FALSE(symlink_metadata(app));

    put(dir / L"plain", "x");
    // remove_dir_all refuses a plain file with ERROR_DIRECTORY and leaves the file in place.
    EXPECT_EQ(remove_dir_all(dir / L"plain").error().text(), win32(ERROR_DIRECTORY).text());
    EXPECT_TRUE(metadata(dir / L"plain"));
}

TEST_F(WindowsFs, CreateDirAllMakesParentsAndNamesWhatStandsInTheWay) {
    Path deep = dir / L"a\\b\\c";
    ASSERT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(metadata(deep)->is_dir);
    // Creating a tree that already exists succeeds again.
    EXPECT_TRUE(create_dir_all(deep));
    // Forward slashes and a trailing separator in the byte form name the same folders.
    EXPECT_TRUE(create_dir_all(path_from_bytes(path_bytes(dir.path()) + "/a/b/c/")));
    put(dir / L"file", "x");
    // A file in the way is reported with the already-exists code, and a path beneath that file
    // also fails.
    EXPECT_EQ(create_dir_all(dir / L"file").error().text(), win32(ERROR_ALREADY_EXISTS).text());
    EXPECT_FALSE(create_dir_all(dir / L"file\\sub"));
}

TEST_F(WindowsFs, JunctionsAreLinksThatRemovalDoesNotFollow) {
    ASSERT_TRUE(create_dir_all(dir / L"outside"));
    ASSERT_TRUE(create_dir_all(dir / L"tree"));
    put(dir / L"outside" / L"kept.pdf", "kept");
    if (!make_junction(dir / L"tree" / L"junction", dir / L"outside")) {
        GTEST_SKIP() << "this file system cannot hold junctions";
    }
    auto own = symlink_metadata(dir / L"tree" / L"junction");
    ASSERT_TRUE(own);
    // Read without following, the junction is a link and not a folder; followed, it is a folder.
    EXPECT_TRUE(own->is_symlink);
    EXPECT_FALSE(own->is_dir);
    EXPECT_TRUE(metadata(dir / L"tree" / L"junction")->is_dir);
    // Removing the tree must delete the junction itself without walking into it, so the file in
    // its target survives.
    ASSERT_TRUE(remove_dir_all(dir / L"tree"));
    EXPECT_FALSE(symlink_metadata(dir / L"tree"));
    EXPECT_EQ(*read_file(dir / L"outside" / L"kept.pdf"), "kept");
}

TEST_F(WindowsFs, OpeningBeneathAFolderPassesNoJunction) {
    ASSERT_TRUE(create_dir_all(dir / L"cache" / L"7"));
    ASSERT_TRUE(create_dir_all(dir / L"outside"));
    put(dir / L"cache" / L"7" / L"cv.txt", "inside");
    put(dir / L"outside" / L"secret.txt", "outside");
    if (!make_junction(dir / L"cache" / L"8", dir / L"outside")) {
        GTEST_SKIP() << "this file system holds no junction";
    }
    // Opens beneath the cache folder, one name per step.
    auto open = [&](std::initializer_list<std::string_view> names) {
        std::vector<std::string_view> steps(names);
        return open_read_beneath(dir / L"cache", steps);
    };
    auto inside = open({"7", "cv.txt"});
    ASSERT_TRUE(inside) << inside.error().text();
    std::string bytes(16, '\0');
    // The buffer is cut back to the number of bytes read.
    bytes.resize(*inside->read(bytes));
    EXPECT_EQ(bytes, "inside");
    struct Case {
        std::initializer_list<std::string_view> names;
        DWORD error;
    };
    // Passing a junction, climbing with .., a name holding a colon, a missing file, a missing
    // folder and ending on a folder each fail with their own code.
    const Case cases[] = {
        {{"8", "secret.txt"}, ERROR_CANT_RESOLVE_FILENAME},
        {{"..", "outside", "secret.txt"}, ERROR_INVALID_PARAMETER},
        {{"7", "c:v.txt"}, ERROR_INVALID_PARAMETER},
        {{"7", "gone.txt"}, ERROR_FILE_NOT_FOUND},
        {{"9", "gone.txt"}, ERROR_PATH_NOT_FOUND},
        {{"7"}, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        auto file = open(c.names);
        ASSERT_FALSE(file);
        // Codes are compared here, not texts.
        EXPECT_EQ(file.error().code(), win32(c.error).code()) << file.error().text();
    }
}

// The test machine names the known folders by its own variables
// (cmake/wine-run.sh); APPDATA itself is no witness, since processes of one
// wine server share the variables of whichever started first.
TEST(WindowsUserDirs, KnownFoldersAsTheEnvironmentNamesThem) {
    EXPECT_EQ(paths::roaming_data_dir()->native(), _wgetenv(L"KELM_TEST_APPDATA"));
    EXPECT_EQ(paths::local_data_dir()->native(), _wgetenv(L"KELM_TEST_LOCALAPPDATA"));
}

}  // namespace
}  // namespace kelm::fs
