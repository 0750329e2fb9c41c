// File-system operations with the failure kinds the host reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "io_error.hpp"

namespace kelm::fs {

using Path = std::filesystem::path;

struct Metadata {
    bool is_dir = false;
    bool is_file = false;
    bool is_symlink = false;
    std::uint64_t size = 0;
};

// Metadata with links followed; nothing when it cannot be read.
std::optional<Metadata> metadata(const Path& path);
// Metadata of the entry itself (a link is not followed).
std::optional<Metadata> symlink_metadata(const Path& path);

// What tells one file from every other while it exists: its volume and its
// number there. A file renamed over a name, or made anew under it, has
// another identity than the one that stood there before.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    bool operator==(const FileId&) const = default;
};
// The identity of the file at the path, links followed; nothing when it
// cannot be read.
std::optional<FileId> file_id(const Path& path);

// Creates the folder and every missing parent; an existing folder (also one
// made meanwhile by another thread) is success.
IoResult<void> create_dir_all(const Path& path);
IoResult<void> create_dir(const Path& path);
// Creates the folder (its parent must exist) unless something, a file as
// much as a folder, already stands under that name: then false and nothing
// is made. Test and creation are one step, so two callers racing for a name
// never both get it.
IoResult<bool> create_new_dir(const Path& path);

// Fails with the system's "disk full" error when the volume of `folder` has
// fewer than `bytes` free for this user.
IoResult<void> check_free_space(const Path& folder, std::uint64_t bytes);

// How far a file that is written whole (under a temporary name, renamed
// into place) has reached the disk when the call returns.
enum class Flush {
    // What need not survive a power cut (a cache, made again when lost; an
    // export, the user's from the reply on): only a file that it replaces
    // gives way to content already on the disk, so a power cut leaves the
    // one or the other. A fresh name risks no older content and costs no
    // flush.
    Cache,
    // The content is on the disk before it takes the name; the folder's
    // entry is the caller's to flush, once for the many files of a tree.
    Content,
    // What a reply confirms as written: the content and its entry in the
    // folder are on the disk. A failure to flush the folder is answered
    // although the file is in place.
    Durable,
};

// Whether the content goes to the disk before the rename: always, but for a
// cache that takes a fresh name. A file that is replaced must not give way to
// content still in memory, which a power cut would take with it.
inline bool flush_before_rename(Flush flush, const Path& target) {
    return flush != Flush::Cache || symlink_metadata(target).has_value();
}

// The system's own file copy: kernel-side, replacing the target, carrying
// the permission bits over. Answers the bytes copied. The copy is written
// under a temporary name beside the target and renamed over it once whole,
// so the target holds the old content or the new, never a part; a link
// standing there is replaced, not followed; a failure leaves nothing beside
// it. A source that is no regular file is refused without waiting; a target
// that is the source file itself is left as it is.
IoResult<std::uint64_t> copy_file(const Path& from, const Path& to, Flush flush);

// Removes a file, a read-only one too.
IoResult<void> remove_file(const Path& path);
// Whether someone holds the file open without sharing its removal, which
// keeps it from being removed or renamed over: Windows refuses both then
// (SQLite opens its databases so); POSIX never does.
bool is_held_open(const Path& path);
// Removes a folder and everything inside it; links are removed, never followed.
IoResult<void> remove_dir_all(const Path& path);

inline constexpr std::size_t no_read_limit = std::numeric_limits<std::size_t>::max();

// Reads a regular file whole. A folder, a pipe or a device fails at once
// (opening a FIFO does not wait for a writer), and so does a file of more
// than `limit` bytes ("File too large").
IoResult<std::string> read_file(const Path& path, std::size_t limit = no_read_limit);
// Creates the file or replaces its content in place.
IoResult<void> write_file(const Path& path, std::string_view bytes);
// Appends the bytes in one write at the end of the file, creating it when
// missing; appends of several threads or processes do not interleave.
IoResult<void> append_file(const Path& path, std::string_view bytes);
// Writes beside the target and renames over it, so that a crash leaves the
// old content or the new, never a part; a link standing there is replaced.
IoResult<void> write_file_atomically(const Path& path, std::string_view bytes, Flush flush);

// The path as text, every invalid sequence replaced by U+FFFD.
std::string lossy_text(const Path& path);

// The folder and a name (which may hold "/") joined by the platform's rule.
Path join(const Path& folder, std::string_view name);

// The path's own bytes (UTF-8 on Windows).
std::string path_bytes(const Path& path);
Path path_from_bytes(std::string_view bytes);

}  // namespace kelm::fs
