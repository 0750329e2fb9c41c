// The Windows launcher: the shell's default application for an address or a
// file, and Explorer showing an item selected in its folder.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "launcher.hpp"
#include "platform/fs/io_error.hpp"
#include "platform/text/utf16.hpp"

namespace kelm::opener {

namespace {

// Converting through WTF-8 keeps unpaired surrogates in paths; wchar_t is 16 bits on Windows, so
// the units copy one to one.
std::wstring wide(const std::string& utf8) {
    std::u16string units = text::utf16_from_wtf8(utf8);
    return {units.begin(), units.end()};
}

// Reads the thread's last system error, so it must run right after the failing call.
std::unexpected<std::string> failure() {
    return std::unexpected(fs::IoError::last_os_error().text());
}

std::expected<void, std::string> shell_open(const std::string& target) {
    std::wstring file = wide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NO_UI keeps the shell from showing its own error dialogs; NOASYNC makes the call complete
    // before it returns, so its result is final.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return failure();
    return {};
}

class ShellLauncher final : public Launcher {
  public:
    std::expected<void, std::string> open_url(const std::string& url) override {
        return shell_open(url);
    }

    std::expected<void, std::string> open_path(const std::string& path) override {
        return shell_open(path);
    }

    std::expected<void, std::string> reveal(const std::string& path) override {
        // The shell's item functions need COM on the calling thread.
        HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(wide(path).c_str());
        std::expected<void, std::string> result;
        if (!item) {
            result = failure();
        } else {
            // The failure is an HRESULT, wrapped in the system category so that IoError can word
            // it.
            HRESULT shown = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            if (FAILED(shown))
                result = std::unexpected(
                    fs::IoError(std::error_code(shown, std::system_category())).text());
            ::ILFree(item);
        }
        // Only a successful initialization is undone, S_FALSE for an already initialized thread
        // included; a thread in another apartment mode fails here and is left as it was.
        if (SUCCEEDED(com)) ::CoUninitialize();
        return result;
    }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<ShellLauncher>(); }

}  // namespace kelm::opener
