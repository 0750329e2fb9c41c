#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "fs.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/text/text.hpp"
#include "read_whole.hpp"

namespace kelm::fs {

namespace {

bool holds_nul(const Path& p) { return p.native().find('\0') != std::string::npos; }

Metadata from_stat(const struct stat& st, bool is_link) {
    Metadata m;
    m.is_dir = S_ISDIR(st.st_mode);
    m.is_file = S_ISREG(st.st_mode);
    m.is_symlink = is_link;
    m.size = static_cast<std::uint64_t>(st.st_size);
    return m;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    IoResult<void> close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(IoError::last_os_error());
        return {};
    }

  private:
    int fd_;
};

IoResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::optional<Metadata> metadata(const Path& path) {
    struct stat st {};
    if (holds_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    struct stat lst {};
    bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    return from_stat(st, link);
}

std::optional<Metadata> symlink_metadata(const Path& path) {
    struct stat st {};
    if (holds_nul(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return from_stat(st, S_ISLNK(st.st_mode));
}

IoResult<void> create_dir(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(IoError::last_os_error());
    return {};
}

IoResult<bool> create_new_dir(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    return std::unexpected(IoError::last_os_error());
}

IoResult<void> check_free_space(const Path& folder, std::uint64_t bytes) {
    if (holds_nul(folder)) return std::unexpected(IoError::nul_in_path());
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::unexpected(IoError::last_os_error());
    std::uint64_t block = st.f_frsize ? st.f_frsize : st.f_bsize;
    std::uint64_t blocks = st.f_bavail;
    std::uint64_t available =
        block != 0 && blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block;
    if (bytes > available) return std::unexpected(IoError(ENOSPC));
    return {};
}

IoResult<void> create_dir_all(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        if (auto m = metadata(path); m && m->is_dir) return {};
        return std::unexpected(IoError(err));
    }
    if (err != ENOENT) return std::unexpected(IoError(err));
    Path parent = path.parent_path();
    if (parent.empty() || parent == path) return std::unexpected(IoError(err));
    if (auto made = create_dir_all(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    err = errno;
    if (err == EEXIST) {
        if (auto m = metadata(path); m && m->is_dir) return {};
    }
    return std::unexpected(IoError(err));
}

IoResult<std::uint64_t> copy_file(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    // Non-blocking, so that a FIFO on either side fails instead of waiting.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode))
        return std::unexpected(IoError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    mode_t mode = st.st_mode & 07777;
    // Opened without truncation first: the target may be the source itself
    // (the same path written differently, a link, a hard link), and
    // truncating it would destroy the very bytes to be copied.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, mode));
    if (!out) return std::unexpected(IoError::last_os_error());
    struct stat target {};
    if (::fstat(out.get(), &target) != 0) return std::unexpected(IoError::last_os_error());
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
        return static_cast<std::uint64_t>(st.st_size);
    }
    if (::ftruncate(out.get(), 0) != 0) return std::unexpected(IoError::last_os_error());
    if (::fchmod(out.get(), mode) != 0) return std::unexpected(IoError::last_os_error());
    std::uint64_t total = 0;
    bool kernel_copy = true;
    while (kernel_copy) {
        ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n > 0) {
            total += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            kernel_copy = false;
            break;
        }
        return std::unexpected(IoError::last_os_error());
    }
    if (!kernel_copy) {
        // Some file systems refuse copy_file_range; copy through a buffer.
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(IoError::last_os_error());
            }
            if (n == 0) break;
            if (auto w = write_all(out.get(), {buffer, static_cast<std::size_t>(n)}); !w) {
                return std::unexpected(w.error());
            }
            total += static_cast<std::uint64_t>(n);
        }
    }
    if (auto c = out.close(); !c) return std::unexpected(c.error());
    return total;
}

IoResult<void> remove_file(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (::unlink(path.c_str()) != 0) return std::unexpected(IoError::last_os_error());
    return {};
}

IoResult<void> remove_dir_all(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    auto m = symlink_metadata(path);
    if (!m) return std::unexpected(IoError(ENOENT));
    if (!m->is_dir) return std::unexpected(IoError(ENOTDIR));
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected(IoError(ec));
    return {};
}

// A whole file's buffer is large and written once: on huge pages it takes a
// five-hundredth of the page faults, which dominate its cost where faults are
// dear (virtual machines). The kernel may decline; that only costs speed.
void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    auto first = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t begin = (first + huge - 1) & ~(huge - 1);
    std::uintptr_t end = (first + size) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class Bytes>
IoResult<Bytes> read_whole(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    std::size_t expected =
        ::fstat(in.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    auto read_some = [&](void* data, std::size_t room) -> IoResult<std::size_t> {
        for (;;) {
            ssize_t n = ::read(in.get(), data, room);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return std::unexpected(IoError::last_os_error());
        }
    };
    return detail::read_whole<Bytes>(expected, prefer_huge_pages, read_some);
}

IoResult<std::string> read_file(const Path& path) { return read_whole<std::string>(path); }

IoResult<void> write_file(const Path& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return std::unexpected(IoError::last_os_error());
    if (auto w = write_all(out.get(), bytes); !w) return w;
    return out.close();
}

IoResult<void> append_file(const Path& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    Fd out(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!out) return std::unexpected(IoError::last_os_error());
    ssize_t n = ::write(out.get(), bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (static_cast<std::size_t>(n) != bytes.size()) {
        return std::unexpected(IoError::with_message("short write"));
    }
    return out.close();
}

IoResult<void> write_file_atomically(const Path& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    std::string temp = path.native() + ".tmp-XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out) return std::unexpected(IoError::last_os_error());
    auto fail = [&](IoError e) -> IoResult<void> {
        ::unlink(temp.c_str());
        return std::unexpected(e);
    };
    if (::fchmod(out.get(), 0644) != 0) {
        return fail(IoError::last_os_error());
    }
    if (auto w = write_all(out.get(), bytes); !w) return fail(w.error());
    if (::fsync(out.get()) != 0) return fail(IoError::last_os_error());
    if (auto c = out.close(); !c) return fail(c.error());
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(IoError::last_os_error());
    return {};
}

std::string lossy_text(const Path& path) { return text::utf8_lossy(path.native()); }

Path join(const Path& folder, std::string_view name) {
    return Path(paths::posix::join(folder.native(), name));
}

std::string path_bytes(const Path& path) { return path.native(); }

Path path_from_bytes(std::string_view bytes) { return Path(std::string(bytes)); }

}  // namespace kelm::fs
