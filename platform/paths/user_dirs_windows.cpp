// windows.h comes first: the other system headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "user_dirs.hpp"

namespace kelm::paths {

namespace {

std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    // A null token asks for the folder of the current user.
    HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // Owning the buffer at once means CoTaskMemFree runs on every path, even when the call fails
    // but still sets raw.
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, ::CoTaskMemFree);
    if (FAILED(result) || !raw) return std::unexpected(std::string(unknown_path));
    // The path copies the text before owned frees the buffer.
    return std::filesystem::path(raw);
}

}  // namespace

std::expected<std::filesystem::path, std::string> roaming_data_dir() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::expected<std::filesystem::path, std::string> local_data_dir() {
    return known_folder(FOLDERID_LocalAppData);
}

}  // namespace kelm::paths
