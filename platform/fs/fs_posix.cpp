#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file.hpp"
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

std::optional<FileId> file_id(const Path& path) {
    struct stat st {};
    if (holds_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
    if (bytes > available) return std::unexpected(IoError::disk_full());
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

namespace {

// Writes the content under a temporary name in the target's folder and
// renames it over the target once whole: the target shows the old content or
// the new, never a part, and a link standing there is replaced, never
// followed. `fill(fd)` writes the content; `mode`, when given, is set on the
// temporary before. The temporary goes when anything fails before the rename.
template <class Fill>
IoResult<void> write_whole(const Path& target, std::optional<mode_t> mode, Flush flush, Fill fill) {
    auto temp = create_temp_beside(target);
    if (!temp) return std::unexpected(temp.error());
    auto fail = [&](IoError e) -> IoResult<void> {
        ::unlink(temp->path.c_str());
        return std::unexpected(e);
    };
    int fd = temp->file.descriptor();
    // Set first, so that no one reads the copy of a private file meanwhile.
    if (mode && ::fchmod(fd, *mode) != 0) return fail(IoError::last_os_error());
    if (auto filled = fill(fd); !filled) return fail(filled.error());
    // (Over a file, ext4 flushes at the rename anyway.)
    if (flush_before_rename(flush, target)) {
        if (auto synced = temp->file.sync(); !synced) return fail(synced.error());
    }
    // Closed before the rename, so that a late write failure (a network file
    // system reports some at the close) keeps the old target.
    if (auto closed = temp->file.close(); !closed) return fail(closed.error());
    if (auto renamed = fs::rename(temp->path, target); !renamed) return fail(renamed.error());
    if (flush == Flush::Durable) return sync_dir(target.parent_path());
    return {};
}

// Copies the rest of `in` to `out`: in the kernel where the file systems
// allow it, else through a buffer. Answers the bytes copied.
IoResult<std::uint64_t> copy_contents(int in, int out) {
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            total += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return total;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
        return std::unexpected(IoError::last_os_error());
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0) return total;
        if (auto w = write_all(out, {buffer, static_cast<std::size_t>(n)}); !w) {
            return std::unexpected(w.error());
        }
        total += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

IoResult<std::uint64_t> copy_file(const Path& from, const Path& to, Flush flush) {
    if (holds_nul(from) || holds_nul(to)) return std::unexpected(IoError::nul_in_path());
    // Non-blocking, so that a FIFO fails instead of waiting.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode))
        return std::unexpected(IoError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    // The target may be the source itself (the same path written otherwise,
    // a link, a hard link): that is a copy already.
    struct stat target {};
    if (::stat(to.c_str(), &target) == 0 && target.st_dev == st.st_dev &&
        target.st_ino == st.st_ino) {
        return static_cast<std::uint64_t>(st.st_size);
    }
    // A folder cannot be replaced: refused before anything is copied.
    if (auto m = symlink_metadata(to); m && m->is_dir) return std::unexpected(IoError(EISDIR));
    std::uint64_t total = 0;
    auto written = write_whole(to, st.st_mode & 07777, flush, [&](int out) -> IoResult<void> {
        auto copied = copy_contents(in.get(), out);
        if (!copied) return std::unexpected(copied.error());
        total = *copied;
        return {};
    });
    if (!written) return std::unexpected(written.error());
    return total;
}

IoResult<void> remove_file(const Path& path) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    if (::unlink(path.c_str()) != 0) return std::unexpected(IoError::last_os_error());
    return {};
}

bool is_held_open(const Path&) { return false; }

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

IoResult<std::string> read_file(const Path& path, std::size_t limit) {
    return detail::read_whole(path, limit, prefer_huge_pages);
}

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

IoResult<void> write_file_atomically(const Path& path, std::string_view bytes, Flush flush) {
    if (holds_nul(path)) return std::unexpected(IoError::nul_in_path());
    return write_whole(path, std::nullopt, flush, [&](int out) { return write_all(out, bytes); });
}

std::string lossy_text(const Path& path) { return text::utf8_lossy(path.native()); }

Path join(const Path& folder, std::string_view name) {
    return Path(paths::posix::join(folder.native(), name));
}

std::string path_bytes(const Path& path) { return path.native(); }

Path path_from_bytes(std::string_view bytes) { return Path(std::string(bytes)); }

}  // namespace kelm::fs
