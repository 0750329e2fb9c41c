// Preloaded into kelm-headless, this library plays the machine that fails:
// it counts every call that changes a file or folder under KELM_FAULT_ROOT
// and, at the N-th of them, kills the process before the call is made or
// fails the call with ENOSPC or EIO. The file KELM_FAULT_CONTROL says which,
// as "<N> <kill|enospc|eio>" (no file, or N 0: none); it is read, and the
// count starts again, at the first counted call of the process and at the
// first after each answer, so that one process can serve one faulted command
// after another. With KELM_FAULT_LOG it appends one line per counted
// call, "<n> <call> <caller> <path> [<second path>]" separated by tabs, where
// the caller is the file name of the program or library that made the call
// and an open file stands for its path; and the line "reply" each time the
// program flushes its standard output, which carries its answers.
//
// Only what the program itself calls through the dynamic linker is seen:
// the C library's calls to itself (inside fwrite, say) are not, so every
// stdio stream opened for writing is counted at its opening.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Room for a folder's path, a slash and a name.
#define PATH_TEXT (2 * PATH_MAX + 2)

static char root[PATH_MAX];
static size_t root_length;
static char control[PATH_MAX];
static int rearm = 1;
static long fault_at;
// 0 for a kill.
static int fault_errno;
static int log_fd = -1;
static long calls;

// The next definition of `name` after this library's, as `real_name`.
#define REAL(name)                        \
    static __typeof__(&name) real_##name; \
    if (!real_##name) *(void**)&real_##name = dlsym(RTLD_NEXT, #name)

static ssize_t raw_write(int fd, const char* text, size_t size) {
    REAL(write);
    return real_write(fd, text, size);
}

__attribute__((constructor)) static void start(void) {
    const char* folder = getenv("KELM_FAULT_ROOT");
    if (!folder || folder[0] != '/' || strlen(folder) >= sizeof root) return;
    strcpy(root, folder);
    root_length = strlen(root);
    while (root_length > 1 && root[root_length - 1] == '/') root[--root_length] = '\0';
    const char* plan = getenv("KELM_FAULT_CONTROL");
    if (plan && strlen(plan) < sizeof control) strcpy(control, plan);
    const char* log = getenv("KELM_FAULT_LOG");
    REAL(open);
    if (log) log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// The next fault, from the control file; the count starts again.
static void read_control(void) {
    fault_at = 0;
    calls = 0;
    REAL(open);
    int fd = control[0] ? real_open(control, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return;
    char text[64] = {0};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    char kind[16] = {0};
    if (n <= 0 || sscanf(text, "%ld %15s", &fault_at, kind) != 2) {
        fault_at = 0;
        return;
    }
    fault_errno = strcmp(kind, "kill") == 0 ? 0 : strcmp(kind, "enospc") == 0 ? ENOSPC : EIO;
}

static int under_root(const char* path) {
    return root_length && path && strncmp(path, root, root_length) == 0 &&
           (path[root_length] == '/' || path[root_length] == '\0');
}

// The path an open descriptor stands for; empty when it has none.
static void fd_path(int fd, char* out) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, PATH_MAX - 1);
    out[n > 0 ? n : 0] = '\0';
}

// The absolute text of `path` taken from the folder `dirfd` stands for.
static void at_path(int dirfd, const char* path, char* out) {
    out[0] = '\0';
    if (!path) return;
    if (path[0] == '/') {
        snprintf(out, PATH_TEXT, "%s", path);
        return;
    }
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) return;
    } else {
        fd_path(dirfd, base);
    }
    snprintf(out, PATH_TEXT, "%s/%s", base, path);
}

static void log_line(const char* line) {
    if (log_fd >= 0) (void)raw_write(log_fd, line, strlen(line));
}

// The file name of the object that holds the code at `address`.
static const char* object_name(void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    const char* slash = strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

// Counts the call when it touches the root and answers whether it is the one
// to fail (errno is then set); the one to kill never returns.
static int fails(const char* call, void* caller, const char* path, const char* second) {
    if (!under_root(path) && !under_root(second)) return 0;
    if (__atomic_exchange_n(&rearm, 0, __ATOMIC_SEQ_CST)) read_control();
    long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    char line[2 * PATH_TEXT + 2 * NAME_MAX + 64];
    snprintf(line, sizeof line, "%ld\t%s\t%s\t%s%s%s\n", n, call, object_name(caller),
             path ? path : "", second ? "\t" : "", second ? second : "");
    log_line(line);
    if (n != fault_at) return 0;
    if (fault_errno == 0) kill(getpid(), SIGKILL);
    errno = fault_errno;
    return 1;
}

static int path_fails(const char* call, void* caller, int dirfd, const char* path) {
    if (!root_length) return 0;
    char full[PATH_TEXT];
    at_path(dirfd, path, full);
    return fails(call, caller, full, NULL);
}

static int pair_fails(const char* call, void* caller, int from_dir, const char* from, int to_dir,
                      const char* to) {
    if (!root_length) return 0;
    char a[PATH_TEXT], b[PATH_TEXT];
    at_path(from_dir, from, a);
    at_path(to_dir, to, b);
    return fails(call, caller, a, b);
}

static int fd_fails(const char* call, void* caller, int fd) {
    if (!root_length) return 0;
    char path[PATH_MAX];
    fd_path(fd, path);
    return fails(call, caller, path, NULL);
}

// Where the wrapper returns to: in the caller's code.
#define CALLER __builtin_return_address(0)

static int changes(int flags) {
    return (flags & (O_CREAT | O_TRUNC)) || (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t mode_argument(int flags, va_list args) {
    return changes(flags) ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_AT(name, dirfd, path, flags, ...)                               \
    REAL(name);                                                              \
    if (changes(flags) && path_fails(#name, CALLER, dirfd, path)) return -1; \
    return real_##name(__VA_ARGS__)

// The mode of a variadic open, which comes only with O_CREAT or O_TMPFILE.
#define MODE_AFTER(flags)                     \
    va_list args;                             \
    va_start(args, flags);                    \
    mode_t mode = mode_argument(flags, args); \
    va_end(args)

int open(const char* path, int flags, ...) {
    MODE_AFTER(flags);
    OPEN_AT(open, AT_FDCWD, path, flags, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    MODE_AFTER(flags);
    OPEN_AT(open64, AT_FDCWD, path, flags, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    MODE_AFTER(flags);
    OPEN_AT(openat, dirfd, path, flags, dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    MODE_AFTER(flags);
    OPEN_AT(openat64, dirfd, path, flags, dirfd, path, flags, mode);
}
// What the fortified headers call when no mode is given.
int __open_2(const char* path, int flags);
int __open_2(const char* path, int flags) { OPEN_AT(__open_2, AT_FDCWD, path, flags, path, flags); }
int __open64_2(const char* path, int flags);
int __open64_2(const char* path, int flags) {
    OPEN_AT(__open64_2, AT_FDCWD, path, flags, path, flags);
}
int __openat_2(int dirfd, const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags) {
    OPEN_AT(__openat_2, dirfd, path, flags, dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags) {
    OPEN_AT(__openat64_2, dirfd, path, flags, dirfd, path, flags);
}
int creat(const char* path, mode_t mode) {
    OPEN_AT(creat, AT_FDCWD, path, O_CREAT | O_TRUNC, path, mode);
}
int creat64(const char* path, mode_t mode) {
    OPEN_AT(creat64, AT_FDCWD, path, O_CREAT | O_TRUNC, path, mode);
}

static int writes(const char* mode) { return strpbrk(mode, "wa+") != NULL; }

FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    if (writes(mode) && path_fails("fopen", CALLER, AT_FDCWD, path)) return NULL;
    return real_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    if (writes(mode) && path_fails("fopen64", CALLER, AT_FDCWD, path)) return NULL;
    return real_fopen64(path, mode);
}

int fflush(FILE* stream) {
    REAL(fflush);
    if (stream == stdout) {
        log_line("reply\n");
        __atomic_store_n(&rearm, 1, __ATOMIC_SEQ_CST);
    }
    return real_fflush(stream);
}

#define ON_FD(name, fd, failed, ...)                \
    REAL(name);                                     \
    if (fd_fails(#name, CALLER, fd)) return failed; \
    return real_##name(__VA_ARGS__)

ssize_t write(int fd, const void* data, size_t size) { ON_FD(write, fd, -1, fd, data, size); }
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    ON_FD(pwrite, fd, -1, fd, data, size, at);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
    ON_FD(pwrite64, fd, -1, fd, data, size, at);
}
ssize_t writev(int fd, const struct iovec* parts, int count) {
    ON_FD(writev, fd, -1, fd, parts, count);
}
ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
    ON_FD(pwritev, fd, -1, fd, parts, count, at);
}
ssize_t pwritev64(int fd, const struct iovec* parts, int count, off64_t at) {
    ON_FD(pwritev64, fd, -1, fd, parts, count, at);
}
int ftruncate(int fd, off_t size) { ON_FD(ftruncate, fd, -1, fd, size); }
int ftruncate64(int fd, off64_t size) { ON_FD(ftruncate64, fd, -1, fd, size); }
int fallocate(int fd, int mode, off_t at, off_t size) {
    ON_FD(fallocate, fd, -1, fd, mode, at, size);
}
int fallocate64(int fd, int mode, off64_t at, off64_t size) {
    ON_FD(fallocate64, fd, -1, fd, mode, at, size);
}
// These two answer the error instead of setting errno.
int posix_fallocate(int fd, off_t at, off_t size) {
    ON_FD(posix_fallocate, fd, errno, fd, at, size);
}
int posix_fallocate64(int fd, off64_t at, off64_t size) {
    ON_FD(posix_fallocate64, fd, errno, fd, at, size);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t size,
                        unsigned flags) {
    ON_FD(copy_file_range, out, -1, in, in_at, out, out_at, size, flags);
}
ssize_t sendfile(int out, int in, off_t* at, size_t size) {
    ON_FD(sendfile, out, -1, out, in, at, size);
}
ssize_t sendfile64(int out, int in, off64_t* at, size_t size) {
    ON_FD(sendfile64, out, -1, out, in, at, size);
}
int fsync(int fd) { ON_FD(fsync, fd, -1, fd); }
int fdatasync(int fd) { ON_FD(fdatasync, fd, -1, fd); }
int syncfs(int fd) { ON_FD(syncfs, fd, -1, fd); }
int sync_file_range(int fd, off64_t at, off64_t size, unsigned flags) {
    ON_FD(sync_file_range, fd, -1, fd, at, size, flags);
}
int fchmod(int fd, mode_t mode) { ON_FD(fchmod, fd, -1, fd, mode); }

#define ON_PATH(name, dirfd, path, ...)                    \
    REAL(name);                                            \
    if (path_fails(#name, CALLER, dirfd, path)) return -1; \
    return real_##name(__VA_ARGS__)

int truncate(const char* path, off_t size) { ON_PATH(truncate, AT_FDCWD, path, path, size); }
int truncate64(const char* path, off64_t size) { ON_PATH(truncate64, AT_FDCWD, path, path, size); }
int unlink(const char* path) { ON_PATH(unlink, AT_FDCWD, path, path); }
int unlinkat(int dirfd, const char* path, int flags) {
    ON_PATH(unlinkat, dirfd, path, dirfd, path, flags);
}
int rmdir(const char* path) { ON_PATH(rmdir, AT_FDCWD, path, path); }
int remove(const char* path) { ON_PATH(remove, AT_FDCWD, path, path); }
int mkdir(const char* path, mode_t mode) { ON_PATH(mkdir, AT_FDCWD, path, path, mode); }
int mkdirat(int dirfd, const char* path, mode_t mode) {
    ON_PATH(mkdirat, dirfd, path, dirfd, path, mode);
}
int chmod(const char* path, mode_t mode) { ON_PATH(chmod, AT_FDCWD, path, path, mode); }
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    ON_PATH(fchmodat, dirfd, path, dirfd, path, mode, flags);
}

#define ON_PAIR(name, from_dir, from, to_dir, to, ...)                    \
    REAL(name);                                                           \
    if (pair_fails(#name, CALLER, from_dir, from, to_dir, to)) return -1; \
    return real_##name(__VA_ARGS__)

int rename(const char* from, const char* to) {
    ON_PAIR(rename, AT_FDCWD, from, AT_FDCWD, to, from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    ON_PAIR(renameat, from_dir, from, to_dir, to, from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    ON_PAIR(renameat2, from_dir, from, to_dir, to, from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) {
    ON_PAIR(link, AT_FDCWD, from, AT_FDCWD, to, from, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    ON_PAIR(linkat, from_dir, from, to_dir, to, from_dir, from, to_dir, to, flags);
}
int symlink(const char* target, const char* at) { ON_PATH(symlink, AT_FDCWD, at, target, at); }
int symlinkat(const char* target, int dirfd, const char* at) {
    ON_PATH(symlinkat, dirfd, at, target, dirfd, at);
}
