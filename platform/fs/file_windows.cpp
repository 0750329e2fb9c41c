// Files as C runtime descriptors (binary mode) over the system's handles, so
// that a descriptor can be handed to a library as on POSIX. Failures carry
// the system's own error code, which the runtime keeps in _doserrno.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cwchar>

#include "file.hpp"
#include "platform/text/utf16.hpp"
#include "readable.hpp"
#include "temp_name.hpp"

namespace kelm::fs {

namespace {

bool holds_nul(const Path& p) { return p.native().find(L'\0') != std::wstring::npos; }

std::unexpected<IoError> runtime_failure() {
    return std::unexpected(
        IoError(std::error_code(static_cast<int>(_doserrno), std::system_category())));
}

std::unexpected<IoError> os_failure() { return std::unexpected(IoError::last_os_error()); }

IoResult<File> open_with(const Path& path, int flags) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    int fd = ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return runtime_failure();
    return File::adopt(fd);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// One positioned read or write through the system handle; the descriptor's
// own position is put back afterwards.
template <class Byte, class Step>
IoResult<std::size_t> at_offset(int fd, std::uint64_t offset, Byte* data, std::size_t size,
                                Step step) {
    __int64 position = ::_lseeki64(fd, 0, SEEK_CUR);
    if (position < 0) return runtime_failure();
    constexpr bool reading = !std::is_const_v<Byte>;
    std::size_t done = 0;
    IoResult<std::size_t> result;
    while (done < size) {
        OVERLAPPED where{};
        std::uint64_t at = offset + done;
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD n = 0;
        if (!step(handle_of(fd), data + done, chunk, &n, &where)) {
            if (reading && ::GetLastError() == ERROR_HANDLE_EOF) break;
            result = os_failure();
            break;
        }
        if (n == 0 && reading) break;
        done += n;
    }
    ::_lseeki64(fd, position, SEEK_SET);
    if (!result) return result;
    return done;
}

}  // namespace

IoResult<File> File::open_read(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    // Shared for deletion too, so that a file renamed over this one while it
    // is read does not fail; a folder cannot be opened this way at all, and a
    // pipe, a console or another device opens at once and is refused before
    // anything waits on it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return os_failure();
    return detail::readable_file(handle);
}

IoResult<File> detail::readable_file(void* handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return std::unexpected(
            IoError(std::error_code(ERROR_INVALID_PARAMETER, std::system_category())));
    }
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return runtime_failure();
    }
    return File::adopt(fd);
}

IoResult<File> File::open_write(const Path& path) { return open_with(path, _O_WRONLY); }

IoResult<File> File::create(const Path& path) {
    return open_with(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::_close(fd_);
}

IoResult<std::size_t> File::read(std::span<char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto chunk = static_cast<unsigned>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
        int n = ::_read(fd_, buffer.data() + done, chunk);
        if (n < 0) return runtime_failure();
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

IoResult<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) {
    return at_offset(fd_, offset, buffer.data(), buffer.size(), ::ReadFile);
}

IoResult<void> File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        int n = ::_write(fd_, bytes.data(), chunk);
        if (n < 0) return runtime_failure();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<void> File::write_at(std::uint64_t offset, std::string_view bytes) {
    auto write = [](HANDLE h, const char* data, DWORD n, DWORD* written, OVERLAPPED* where) {
        return ::WriteFile(h, data, n, written, where);
    };
    auto done = at_offset(fd_, offset, bytes.data(), bytes.size(), write);
    if (!done) return std::unexpected(done.error());
    return {};
}

IoResult<std::uint64_t> File::size() const {
    __int64 n = ::_filelengthi64(fd_);
    if (n < 0) return runtime_failure();
    return static_cast<std::uint64_t>(n);
}

IoResult<void> File::sync() {
    if (!::FlushFileBuffers(handle_of(fd_))) return os_failure();
    return {};
}

IoResult<void> File::close() {
    int fd = std::exchange(fd_, -1);
    if (::_close(fd) != 0) return runtime_failure();
    return {};
}

IoResult<TempFile> create_temp_beside(const Path& target) {
    for (;;) {
        Path path = detail::temp_path_beside(target);
        auto file = open_with(path, _O_RDWR | _O_CREAT | _O_EXCL);
        if (file) return TempFile{std::move(*file), std::move(path)};
        if (file.error().code().value() != ERROR_FILE_EXISTS) return std::unexpected(file.error());
    }
}

namespace {

// The later of the file's creation and its last write, as a time point.
std::chrono::system_clock::time_point last_touched(const WIN32_FIND_DATAW& entry) {
    auto ticks = [](FILETIME t) {
        return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr std::uint64_t from_1601_to_1970 = 116444736000000000ull;
    std::uint64_t latest = std::max(ticks(entry.ftCreationTime), ticks(entry.ftLastWriteTime));
    auto since_1970 = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(
        static_cast<std::int64_t>(latest - from_1601_to_1970));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

// Removes the temporary when no one holds it: opened without sharing, it
// cannot be had while its writer (or the system's copy on its behalf) has it
// open, and once had, no one else can open it before it is gone.
void remove_if_abandoned(const std::wstring& path) {
    HANDLE h = ::CreateFileW(path.c_str(), DELETE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // A copy of a read-only file is read-only, which refuses removal.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(h);
}

}  // namespace

void remove_abandoned_temps(const Path& folder) {
    if (holds_nul(folder)) return;
    std::wstring pattern = folder.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    std::wstring base = pattern;
    pattern += L"*";
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    auto now = std::chrono::system_clock::now();
    do {
        std::u16string units(entry.cFileName, entry.cFileName + std::wcslen(entry.cFileName));
        bool plain_file =
            !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        if (plain_file && is_temp_name(text::wtf8_from_utf16(units)) &&
            now - last_touched(entry) >= detail::abandoned_after) {
            remove_if_abandoned(base + entry.cFileName);
        }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

// Windows keeps no permission bits; the read-only attribute stands for them.
IoResult<void> copy_permissions(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    DWORD source = ::GetFileAttributesW(from.c_str());
    DWORD target = ::GetFileAttributesW(to.c_str());
    if (source == INVALID_FILE_ATTRIBUTES || target == INVALID_FILE_ATTRIBUTES) return os_failure();
    DWORD wanted = (target & ~FILE_ATTRIBUTE_READONLY) | (source & FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(to.c_str(), wanted)) return os_failure();
    return {};
}

IoResult<void> rename(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    auto move = [&] {
        return ::MoveFileExW(from.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    };
    if (move()) return {};
    // A read-only file is replaced too, as on POSIX: it loses the attribute
    // first, and gets it back when the rename fails after all.
    IoError error = IoError::last_os_error();
    DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (error.code().value() != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_READONLY ||
        !::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return std::unexpected(error);
    }
    if (move()) return {};
    error = IoError::last_os_error();
    ::SetFileAttributesW(to.c_str(), attributes);
    return std::unexpected(error);
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns; Windows
// flushes no folder of its own.
IoResult<void> sync_dir(const Path&) { return {}; }

}  // namespace kelm::fs
