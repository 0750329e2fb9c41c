#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <type_traits>

#include "file.hpp"
#include "readable.hpp"
#include "temp_name.hpp"

namespace kelm::fs {

namespace {

bool holds_nul(const Path& p) { return p.native().find('\0') != std::string::npos; }

IoResult<File> open_with(const Path& path, int flags, mode_t mode = 0) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(IoError::last_os_error());
    return File::adopt(fd);
}

std::unexpected<IoError> last_error() { return std::unexpected(IoError::last_os_error()); }

// Repeats `step(at, count, done)`, a read or write call, until the buffer
// is through; a read also stops at the end of the file. Answers the count.
template <class Byte, class Step>
IoResult<std::size_t> repeat(Byte* data, std::size_t size, Step step) {
    constexpr bool reading = !std::is_const_v<Byte>;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = step(data + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0 && reading) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

IoResult<void> all_written(const IoResult<std::size_t>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace

IoResult<File> File::open_read(const Path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; O_NOCTTY keeps a terminal from becoming the process's own.
    auto file = open_with(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return file;
    return detail::readable_file(std::move(*file));
}

IoResult<File> detail::readable_file(File opened) {
    struct stat st {};
    if (::fstat(opened.descriptor(), &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode))
        return std::unexpected(IoError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    // A regular file's reads ignore the flag on most file systems, not on all.
    int flags = ::fcntl(opened.descriptor(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return last_error();
    return opened;
}

IoResult<File> File::open_write(const Path& path) {
    // Non-blocking, so that a FIFO without a reader fails instead of waiting.
    return open_with(path, O_WRONLY | O_NONBLOCK);
}

IoResult<File> File::create(const Path& path) {
    // Non-blocking, so that a FIFO standing there fails instead of waiting.
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<std::size_t> File::read(std::span<char> buffer) {
    return repeat(buffer.data(), buffer.size(),
                  [&](char* at, std::size_t n, std::size_t) { return ::read(fd_, at, n); });
}

IoResult<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) {
    return repeat(buffer.data(), buffer.size(), [&](char* at, std::size_t n, std::size_t done) {
        return ::pread(fd_, at, n, static_cast<off_t>(offset + done));
    });
}

IoResult<void> File::write_all(std::string_view bytes) {
    return all_written(
        repeat(bytes.data(), bytes.size(),
               [&](const char* at, std::size_t n, std::size_t) { return ::write(fd_, at, n); }));
}

IoResult<void> File::write_at(std::uint64_t offset, std::string_view bytes) {
    return all_written(
        repeat(bytes.data(), bytes.size(), [&](const char* at, std::size_t n, std::size_t done) {
            return ::pwrite(fd_, at, n, static_cast<off_t>(offset + done));
        }));
}

IoResult<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return last_error();
    return static_cast<std::uint64_t>(st.st_size);
}

IoResult<void> File::sync() {
    if (::fsync(fd_) != 0) return last_error();
    return {};
}

IoResult<void> File::close() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return last_error();
    return {};
}

IoResult<TempFile> create_temp_beside(const Path& target) {
    for (;;) {
        Path path = detail::temp_path_beside(target);
        // O_EXCL rather than mkstemp: the mode is then 0666 less the umask,
        // as for any file the program creates.
        auto file = open_with(path, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (file) {
            // The lock marks the file as live until it is closed; a file
            // system without locks leaves it unmarked, and then the sweep
            // finds it unlockable too and passes it over.
            (void)::flock(file->descriptor(), LOCK_EX | LOCK_NB);
            return TempFile{std::move(*file), std::move(path)};
        }
        if (file.error().code().value() != EEXIST) return std::unexpected(file.error());
    }
}

namespace {

// Removes the temporary `name` in the open folder when it is a regular file
// that was last written long ago and that no process holds: the lock, taken
// without waiting, fails while its writer lives.
void remove_if_abandoned(int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    File held = File::adopt(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto age = std::chrono::seconds(std::time(nullptr) - st.st_mtime);
    if (age < detail::abandoned_after) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
    // The name still leads to the file that was looked at.
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
        return;
    }
    (void)::unlinkat(folder, name, 0);
}

}  // namespace

void remove_abandoned_temps(const Path& folder) {
    if (holds_nul(folder)) return;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (is_temp_name(entry->d_name)) remove_if_abandoned(::dirfd(listing), entry->d_name);
    }
    ::closedir(listing);
}

IoResult<void> copy_permissions(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return last_error();
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return last_error();
    return {};
}

IoResult<void> rename(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

IoResult<void> sync_dir(const Path& folder) {
    auto dir = open_with(folder.empty() ? Path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (!dir) return std::unexpected(dir.error());
    return dir->sync();
}

}  // namespace kelm::fs
