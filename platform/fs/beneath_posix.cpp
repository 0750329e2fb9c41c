#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "beneath.hpp"
#include "readable.hpp"

namespace kelm::fs {

namespace {

// Without O_NONBLOCK a FIFO would hold the open until a writer comes.
constexpr int file_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// No system call takes a path that holds a NUL.
template <class Native>
bool holds_nul(const Native& folder, std::span<const std::string_view> names) {
    return folder.find('\0') != Native::npos ||
           std::ranges::any_of(names, [](std::string_view n) { return n.find('\0') != n.npos; });
}

bool is_step(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::unexpected<IoError> last_error() { return std::unexpected(IoError::last_os_error()); }

// The kernel resolves the whole path at once and refuses any link on it.
// Answers -1 with ENOSYS where the kernel has no openat2.
int open_resolving_beneath(int folder, std::span<const std::string_view> names) {
    std::string relative;
    for (std::string_view name : names) {
        if (!relative.empty()) relative += '/';
        relative += name;
    }
    open_how how{};
    how.flags = file_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// One step at a time, each opened relative to the one before without
// following a link, so no step can be swapped for a link between two opens.
IoResult<File> walk(File folder, std::span<const std::string_view> names) {
    for (std::string_view name : names.first(names.size() - 1)) {
        // The entry itself, a link too, so that a link fails as the kernel's
        // own walk fails it and not as "not a folder".
        int next = ::openat(folder.descriptor(), std::string(name).c_str(),
                            O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return last_error();
        folder = File::adopt(next);
        struct stat st {};
        if (::fstat(next, &st) != 0) return last_error();
        if (!S_ISDIR(st.st_mode))
            return std::unexpected(IoError(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR));
    }
    int fd = ::openat(folder.descriptor(), std::string(names.back()).c_str(), file_flags);
    if (fd < 0) return last_error();
    return detail::readable_file(File::adopt(fd));
}

// The boundary folder, opened as it is found, once the names pass.
IoResult<File> open_boundary(const Path& folder, std::span<const std::string_view> names) {
    if (holds_nul(folder.native(), names)) return std::unexpected(IoError::nul_in_path());
    if (names.empty() || !std::ranges::all_of(names, is_step)) {
        return std::unexpected(IoError(EINVAL));
    }
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return last_error();
    return File::adopt(dir);
}

}  // namespace

IoResult<File> open_read_beneath(const Path& folder, std::span<const std::string_view> names) {
    auto boundary = open_boundary(folder, names);
    if (!boundary) return boundary;
    int fd = open_resolving_beneath(boundary->descriptor(), names);
    if (fd >= 0) return detail::readable_file(File::adopt(fd));
    if (errno != ENOSYS) return last_error();
    return walk(std::move(*boundary), names);
}

IoResult<File> detail::open_read_beneath_walking(const Path& folder,
                                                 std::span<const std::string_view> names) {
    auto boundary = open_boundary(folder, names);
    if (!boundary) return boundary;
    return walk(std::move(*boundary), names);
}

}  // namespace kelm::fs
