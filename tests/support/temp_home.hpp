// A test's own temporary folder, and the per-user folders of the process
// pointed into it as the platform's resolver reads them: the XDG variables on
// Linux; on Windows the variables by which the test machine names the roaming
// and the local application-data known folders (cmake/wine-run.sh).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelm::test {

// A fresh folder under the system's temporary folder.
inline std::filesystem::path make_temp_dir(std::string_view prefix) {
#ifdef _WIN32
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned i = 0;; ++i) {
        std::filesystem::path dir =
            base / (std::string(prefix) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(i));
        if (::CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
#endif
}

inline void set_env(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    ::_wputenv_s(wide_name.c_str(), value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// On Windows the folders are created: it names a known folder only when it exists.
inline void point_user_dirs_at(const std::filesystem::path& roaming,
                               const std::filesystem::path& local) {
#ifdef _WIN32
    std::filesystem::create_directories(roaming);
    std::filesystem::create_directories(local);
    set_env("KELM_TEST_APPDATA", roaming);
    set_env("KELM_TEST_LOCALAPPDATA", local);
#else
    set_env("XDG_DATA_HOME", roaming);
    set_env("XDG_STATE_HOME", local);
    set_env("HOME", roaming.parent_path());
#endif
}

// Leaves the platform nothing to name the per-user folders by, so that the
// resolver fails.
inline void unname_user_dirs() {
#ifdef _WIN32
    set_env("KELM_TEST_APPDATA", "no such folder");
    set_env("KELM_TEST_LOCALAPPDATA", "no such folder");
#else
    set_env("XDG_DATA_HOME", "relative");
    set_env("XDG_STATE_HOME", "relative");
    set_env("HOME", "relative");
#endif
}

}  // namespace kelm::test
