// Reads arbitrary JSON as a folder-export request, and checks the name rules
// against each other on the texts it finds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/backup/folder_request.hpp"
#include "src/backup/plain_names.hpp"

namespace {

// A plain relative path stays inside, as the same names. (A NUL is left to
// the system, which refuses it in any path.)
void check_names(std::string_view text) {
    if (!kelm::backup::is_plain_relative_path(text) || text.find('\0') != text.npos) return;
    auto parts = kelm::backup::entry_components(text);
    if (!parts || parts->empty()) std::abort();
    for (std::string_view part : *parts) {
        if (!kelm::backup::is_plain_name(part)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_names(text);
    auto value = kelm::shell::Json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    auto request = kelm::backup::read_folder_archive_request(value);
    if (!request) {
        if (request.error().empty()) std::abort();
        return 0;
    }
    check_names(request->dest_dir);
    for (const auto& application : request->applications) {
        check_names(application.folder_name);
        for (const auto& file : application.files) check_names(file.source_stored_path);
    }
    return 0;
}
