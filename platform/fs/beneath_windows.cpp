#include <windows.h>

#include <algorithm>
#include <vector>

#include "beneath.hpp"
#include "readable.hpp"

namespace kelm::fs {

namespace {

// No system call takes a path that holds a NUL.
template <class Native>
bool holds_nul(const Native& folder, std::span<const std::string_view> names) {
    return folder.find(L'\0') != Native::npos ||
           std::ranges::any_of(names, [](std::string_view n) { return n.find('\0') != n.npos; });
}

bool is_step(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

std::unexpected<IoError> failure(DWORD code) {
    return std::unexpected(
        IoError(std::error_code(static_cast<int>(code), std::system_category())));
}

// Handles of the folders passed on the way, held until the file is open:
// without shared deletion, none of them can be renamed away or replaced by
// a junction meanwhile.
class Held {
  public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        for (HANDLE h : handles_) ::CloseHandle(h);
    }
    void keep(HANDLE h) { handles_.push_back(h); }

  private:
    std::vector<HANDLE> handles_;
};

// The entry itself, never what a reparse point names; nothing when it is one.
IoResult<HANDLE> open_entry(const Path& path, DWORD access, DWORD share, DWORD flags) {
    HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                             flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        DWORD code = ::GetLastError();
        ::CloseHandle(h);
        return failure(code);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::CloseHandle(h);
        return failure(ERROR_CANT_RESOLVE_FILENAME);
    }
    return h;
}

}  // namespace

IoResult<File> open_read_beneath(const Path& folder, std::span<const std::string_view> names) {
    if (holds_nul(folder.native(), names)) return std::unexpected(IoError::nul_in_path());
    if (names.empty() || !std::ranges::all_of(names, is_step)) {
        return failure(ERROR_INVALID_PARAMETER);
    }
    Held folders;
    Path path = folder;
    for (std::string_view name : names.first(names.size() - 1)) {
        path = join(path, name);
        auto step = open_entry(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               FILE_FLAG_BACKUP_SEMANTICS);
        // A folder missing on the way, in the words the system has for a
        // whole path, which tell it from a missing file.
        if (!step && step.error().code().value() == ERROR_FILE_NOT_FOUND) {
            return failure(ERROR_PATH_NOT_FOUND);
        }
        if (!step) return std::unexpected(step.error());
        folders.keep(*step);
    }
    // Shared for deletion, as File::open_read is: a copy renamed over this
    // one while it is read leaves it readable.
    auto file = open_entry(join(path, names.back()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (!file) return std::unexpected(file.error());
    return detail::readable_file(*file);
}

}  // namespace kelm::fs
