// Unpacks arbitrary bytes as an archive and checks that nothing but plain
// folders and files appeared, only inside the unpacking folder, and no more
// of them than the input's bytes can inflate to: each compressed byte is
// read for one entry at most, and DEFLATE makes at most 1032 bytes of one.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/file.hpp"
#include "src/backup/archive_unpacker.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr std::uintmax_t max_inflation = 1032;

// One folder for the whole run, removed when the fuzzer exits.
struct WorkFolder {
    WorkFolder() {
        std::string pattern = (stdfs::temp_directory_path() / "kelm-fuzz-unpack-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~WorkFolder() { stdfs::remove_all(path); }
    stdfs::path path;
};

const stdfs::path& work_folder() {
    static const WorkFolder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const stdfs::path& work = work_folder();
    const stdfs::path input = work / "input.zip";
    const stdfs::path staging = work / "staging";
    stdfs::remove_all(staging);
    stdfs::create_directory(staging);
    if (!kelm::fs::write_file(input, {reinterpret_cast<const char*>(data), size})) std::abort();

    auto archive = kelm::fs::File::open_read(input);
    if (!archive) std::abort();
    (void)kelm::backup::unpack_archive(std::move(*archive), staging);

    std::uintmax_t staged = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(work)) {
        const stdfs::path& p = entry.path();
        if (p == input || p == staging) continue;
        auto inside = p.lexically_relative(staging);
        if (inside.empty() || *inside.begin() == "..") std::abort();
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) std::abort();
        if (entry.is_regular_file()) staged += entry.file_size();
    }
    if (staged > max_inflation * size) std::abort();
    return 0;
}
