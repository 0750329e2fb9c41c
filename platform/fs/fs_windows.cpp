#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "file.hpp"
#include "fs.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/text/utf16.hpp"
#include "read_whole.hpp"
#include "temp_name.hpp"

namespace kelm::fs {

namespace {

std::u16string units(const std::wstring& wide) { return {wide.begin(), wide.end()}; }
std::wstring wide(const std::u16string& units) { return {units.begin(), units.end()}; }

bool holds_nul(const Path& p) { return p.native().find(L'\0') != std::wstring::npos; }

std::unexpected<IoError> os_failure() { return std::unexpected(IoError::last_os_error()); }

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(h_, other.h_);
        return *this;
    }
    ~Handle() {
        if (*this) ::CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opened for its metadata only; folders need the backup-semantics flag.
Handle open_for_metadata(const Path& path, DWORD flags) {
    return Handle(::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// The file's information, links followed.
std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const Path& path) {
    if (holds_nul(path)) return std::nullopt;
    Handle h = open_for_metadata(path, 0);
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return info;
}

FileId identity(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Symbolic links, junctions and the other name-surrogate reparse points stand
// for another name; they are links, never folders to descend into. Windows
// never gives a reparse point the reserved tag 0, but wine lists its host's
// symbolic links so: those are links too.
bool is_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

Metadata from_attributes(DWORD attributes, bool link, std::uint64_t size) {
    Metadata m;
    m.is_symlink = link;
    m.is_dir = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    m.is_file = !link && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    m.size = size;
    return m;
}

std::optional<Metadata> read_metadata(const Path& path, bool follow) {
    if (holds_nul(path)) return std::nullopt;
    Handle h = open_for_metadata(path, follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    bool link = false;
    if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
            return std::nullopt;
        }
        link = is_link(tag.FileAttributes, tag.ReparseTag);
    }
    std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return from_attributes(info.dwFileAttributes, link, size);
}

// A read-only file or folder refuses removal: the attribute goes first, and
// comes back when the removal fails after all.
template <class Remove>
IoResult<void> remove_even_read_only(const std::wstring& path, Remove remove) {
    if (remove(path.c_str())) return {};
    IoError error = IoError::last_os_error();
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (error.code().value() != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
        return std::unexpected(error);
    }
    if (!::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return std::unexpected(error);
    }
    if (remove(path.c_str())) return {};
    error = IoError::last_os_error();
    ::SetFileAttributesW(path.c_str(), attributes);
    return std::unexpected(error);
}

IoResult<void> delete_file(const std::wstring& path) {
    return remove_even_read_only(path, ::DeleteFileW);
}
IoResult<void> delete_dir(const std::wstring& path) {
    return remove_even_read_only(path, ::RemoveDirectoryW);
}

std::wstring child(const std::wstring& folder, const wchar_t* name) {
    std::wstring out = folder;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out.push_back(L'\\');
    return out + name;
}

IoResult<void> remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW(child(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return os_failure();
    IoResult<void> result;
    do {
        std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = child(folder, entry.cFileName);
        bool folder_entry = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (is_link(entry.dwFileAttributes, entry.dwReserved0)) {
            // The link goes; what it points to stays.
            result = folder_entry ? delete_dir(path) : delete_file(path);
        } else {
            result = folder_entry ? remove_tree(path) : delete_file(path);
        }
    } while (result && ::FindNextFileW(find, &entry));
    if (result && ::GetLastError() != ERROR_NO_MORE_FILES) result = os_failure();
    ::FindClose(find);
    if (!result) return result;
    return delete_dir(folder);
}

IoResult<void> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return os_failure();
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

std::optional<Metadata> metadata(const Path& path) {
    auto m = read_metadata(path, true);
    if (m) {
        auto own = read_metadata(path, false);
        m->is_symlink = own && own->is_symlink;
    }
    return m;
}

std::optional<Metadata> symlink_metadata(const Path& path) { return read_metadata(path, false); }

std::optional<FileId> file_id(const Path& path) {
    auto info = file_information(path);
    if (!info) return std::nullopt;
    return identity(*info);
}

IoResult<void> create_dir(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (!::CreateDirectoryW(path.c_str(), nullptr)) return os_failure();
    return {};
}

IoResult<bool> create_new_dir(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
    return os_failure();
}

IoResult<void> check_free_space(const Path& folder, std::uint64_t bytes) {
    if (holds_nul(folder)) return std::unexpected(IoError::nul_in_path());
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return os_failure();
    if (bytes > available.QuadPart) return std::unexpected(IoError::disk_full());
    return {};
}

IoResult<void> create_dir_all(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (path.empty()) return {};
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    IoError error = IoError::last_os_error();
    if (auto m = metadata(path); m && m->is_dir) return {};
    if (error.code().value() != ERROR_PATH_NOT_FOUND) return std::unexpected(error);
    Path parent = path.parent_path();
    if (parent.empty() || parent == path) return std::unexpected(error);
    if (auto made = create_dir_all(parent); !made) return made;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    error = IoError::last_os_error();
    if (auto m = metadata(path); m && m->is_dir) return {};
    return std::unexpected(error);
}

// The file that both paths name when they name the same one (the same path
// written otherwise, a link, a hard link): it is a copy of itself already.
std::optional<std::uint64_t> size_when_same_file(const Path& from, const Path& to) {
    auto x = file_information(from);
    auto y = file_information(to);
    if (!x || !y || identity(*x) != identity(*y)) return std::nullopt;
    return (std::uint64_t{x->nFileSizeHigh} << 32) | x->nFileSizeLow;
}

namespace {

// Refuses what is no regular file before the system's copy opens it: a
// device or a pipe would be read without end, or block.
IoResult<void> check_regular_source(const Path& from) {
    Handle in(::CreateFileW(from.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) return os_failure();
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) {
        return std::unexpected(
            IoError(std::error_code(ERROR_INVALID_PARAMETER, std::system_category())));
    }
    return {};
}

// Renames the finished temporary over the target: the target shows the old
// content or the new, never a part, and a link standing there is replaced.
// It is flushed first as `flush` asks. The temporary goes when anything fails.
IoResult<void> put_in_place(const std::wstring& temp, const Path& to, Flush flush) {
    auto fail = [&](IoError e) -> IoResult<void> {
        (void)delete_file(temp);
        return std::unexpected(e);
    };
    // Held open through the rename, which shares it, so that a sweep of
    // abandoned temporaries cannot take it meanwhile; for writing, to flush
    // it. A read-only copy (of a read-only source) cannot be opened so: it
    // loses the attribute for the moment of the open.
    auto open = [&](DWORD access) {
        return Handle(::CreateFileW(temp.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    Handle held = open(GENERIC_READ | GENERIC_WRITE);
    if (!held) {
        DWORD attributes = ::GetFileAttributesW(temp.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
            !::SetFileAttributesW(temp.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            return fail(IoError::last_os_error());
        }
        held = open(GENERIC_READ | GENERIC_WRITE);
        IoError error = IoError::last_os_error();
        if (!::SetFileAttributesW(temp.c_str(), attributes)) return fail(IoError::last_os_error());
        if (!held) return fail(error);
    }
    if (flush_before_rename(flush, to) && !::FlushFileBuffers(held.get())) {
        return fail(IoError::last_os_error());
    }
    // Written through: the new name is on the disk when the rename returns.
    if (auto renamed = fs::rename(Path(temp), to); !renamed) return fail(renamed.error());
    return {};
}

}  // namespace

IoResult<std::uint64_t> copy_file(const Path& from, const Path& to, Flush flush) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    if (auto size = size_when_same_file(from, to)) return *size;
    if (auto regular = check_regular_source(from); !regular) {
        return std::unexpected(regular.error());
    }
    // The system's copy makes the temporary itself, under a name nobody holds.
    std::wstring temp;
    for (;;) {
        temp = detail::temp_path_beside(to).native();
        if (::CopyFileExW(from.c_str(), temp.c_str(), nullptr, nullptr, nullptr,
                          COPY_FILE_FAIL_IF_EXISTS)) {
            break;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) return os_failure();
    }
    // The size of what was written; the copy's own progress count is not
    // reported by every implementation of the call.
    WIN32_FILE_ATTRIBUTE_DATA copied;
    if (!::GetFileAttributesExW(temp.c_str(), GetFileExInfoStandard, &copied)) {
        IoError error = IoError::last_os_error();
        (void)delete_file(temp);
        return std::unexpected(error);
    }
    if (auto placed = put_in_place(temp, to, flush); !placed) {
        return std::unexpected(placed.error());
    }
    return (std::uint64_t{copied.nFileSizeHigh} << 32) | copied.nFileSizeLow;
}

IoResult<void> remove_file(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    return delete_file(path.native());
}

bool is_held_open(const Path& path) {
    if (holds_nul(path)) return false;
    // Asking for the right to remove it is refused exactly then.
    HANDLE h = ::CreateFileW(path.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

IoResult<void> remove_dir_all(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    auto m = symlink_metadata(path);
    if (!m) return os_failure();
    if (!m->is_dir)
        return std::unexpected(IoError(std::error_code(ERROR_DIRECTORY, std::system_category())));
    return remove_tree(path.native());
}

IoResult<std::string> read_file(const Path& path, std::size_t limit) {
    return detail::read_whole(path, limit, [](void*, std::size_t) {});
}

IoResult<void> write_file(const Path& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    // Opened as it is and then cut, like a POSIX truncation: a file that
    // exists keeps its attributes.
    Handle out(::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return os_failure();
    if (!::SetEndOfFile(out.get())) return os_failure();
    return write_all(out.get(), bytes);
}

IoResult<void> append_file(const Path& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    // Append-only access: the system puts every write at the end, whole.
    Handle out(::CreateFileW(path.c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return os_failure();
    DWORD written = 0;
    if (!::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr)) {
        return os_failure();
    }
    if (written != bytes.size()) return std::unexpected(IoError::with_message("short write"));
    return {};
}

IoResult<void> write_file_atomically(const Path& path, std::string_view bytes, Flush flush) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    auto temp = create_temp_beside(path);
    if (!temp) return std::unexpected(temp.error());
    auto fail = [&](IoError e) -> IoResult<void> {
        (void)delete_file(temp->path.native());
        return std::unexpected(e);
    };
    if (auto w = temp->file.write_all(bytes); !w) return fail(w.error());
    if (flush_before_rename(flush, path)) {
        if (auto synced = temp->file.sync(); !synced) return fail(synced.error());
    }
    if (auto closed = temp->file.close(); !closed) return fail(closed.error());
    if (auto renamed = fs::rename(temp->path, path); !renamed) return fail(renamed.error());
    return {};
}

std::string lossy_text(const Path& path) {
    return text::utf8_lossy_from_utf16(units(path.native()));
}

Path join(const Path& folder, std::string_view name) {
    return path_from_bytes(paths::windows::join(path_bytes(folder), name));
}

std::string path_bytes(const Path& path) { return text::wtf8_from_utf16(units(path.native())); }

Path path_from_bytes(std::string_view bytes) { return Path(wide(text::utf16_from_wtf8(bytes))); }

}  // namespace kelm::fs
