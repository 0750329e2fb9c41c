// Files as C runtime descriptors (binary mode) over the system's handles, so
// that a descriptor can be handed to a library as on POSIX. Failures carry
// the system's own error code, which the runtime keeps in _doserrno.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <random>

#include "file.hpp"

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

IoResult<File> File::open_read_write(const Path& path) { return open_with(path, _O_RDWR); }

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
    static constexpr wchar_t alphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 2);
    for (;;) {
        std::wstring name = target.native() + L".tmp-";
        for (int i = 0; i < 8; ++i) name += alphabet[pick(random)];
        Path path(name);
        auto file = open_with(path, _O_RDWR | _O_CREAT | _O_EXCL);
        if (file) return TempFile{std::move(*file), std::move(path)};
        if (file.error().code().value() != ERROR_FILE_EXISTS) return std::unexpected(file.error());
    }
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
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return os_failure();
    }
    return {};
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns; Windows
// flushes no folder of its own.
IoResult<void> sync_dir(const Path&) { return {}; }

}  // namespace kelm::fs
