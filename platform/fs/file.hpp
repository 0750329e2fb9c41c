// An open file for streaming work: reading and writing in pieces, in bounded
// memory, where the whole-file helpers of fs.hpp would hold everything.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "fs.hpp"

namespace kelm::fs {

class File {
  public:
    // An existing regular file, for reading. A pipe, a device or a folder
    // fails at once instead of blocking the open or the reads after it: a
    // folder with the system's "is a folder" error, the others with "invalid
    // argument". A file renamed over this one meanwhile leaves it readable.
    static IoResult<File> open_read(const Path& path);
    // An existing file, for writing in place; a FIFO without a reader is
    // refused at once (POSIX).
    static IoResult<File> open_write(const Path& path);
    // Creates the file for writing, or empties it; a link standing at the
    // path is not followed (POSIX).
    static IoResult<File> create(const Path& path);

    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Reads from the current position until the buffer is full or the file
    // ends; answers the count read (short only at the end).
    IoResult<std::size_t> read(std::span<char> buffer);
    // The same at a given offset, leaving the position alone.
    IoResult<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer);
    IoResult<void> write_all(std::string_view bytes);
    IoResult<void> write_at(std::uint64_t offset, std::string_view bytes);
    IoResult<std::uint64_t> size() const;
    // Flushes the content to the disk.
    IoResult<void> sync();
    IoResult<void> close();
    // The descriptor, for a system call this class does not wrap; it stays
    // owned here.
    int descriptor() const { return fd_; }

    // Takes ownership of an open descriptor.
    static File adopt(int fd) { return File(fd); }

  private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A new, empty file in the folder of `target`, under a name nobody holds:
// ".kelm-", six random letters and digits, and ".partial". Every temporary
// the host writes, itself or through a library, has this one form, so that a
// sweep knows them all. The name has a fixed length, whatever the target's,
// and tells a person what the file is. It is created with the permissions a
// new file gets, never through a link. While it stays open,
// remove_abandoned_temps passes it over.
struct TempFile {
    File file;
    Path path;
};
IoResult<TempFile> create_temp_beside(const Path& target);

// Whether `name` has the form create_temp_beside gives.
bool is_temp_name(std::string_view name);

// Removes from `folder` the temporaries that a process ended before renaming
// or removing them: a regular file of the temporaries' form that nobody
// holds open and that was last written an hour ago or more. Each is removed
// only when it is found so; failures leave it for a later sweep.
void remove_abandoned_temps(const Path& folder);

// Gives `to` the permission bits of the file at `from`.
IoResult<void> copy_permissions(const Path& from, const Path& to);

// Renames, replacing a file already at `to`.
IoResult<void> rename(const Path& from, const Path& to);

// Flushes the folder's own entries (a file renamed into it) to the disk.
IoResult<void> sync_dir(const Path& folder);

}  // namespace kelm::fs
