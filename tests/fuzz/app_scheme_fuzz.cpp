// Any address the web view sends over the application scheme is answered
// from the embedded table: the file or the entry page, with a content type.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/context.hpp"
#include "platform/shell/app.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelm::shell::Context context = [] {
        kelm::shell::Context c;
        c.assets = kelm::config::embedded_assets();
        return c;
    }();
    kelm::shell::SchemeRequest request;
    request.uri.assign(reinterpret_cast<const char*>(data), size);
    kelm::shell::SchemeResponse response = kelm::shell::serve_app_scheme(context, request);
    if (response.status != 200 || response.headers.size() != 1 ||
        std::get<kelm::shell::Bytes>(response.body).empty())
        std::abort();
    if (response.headers[0].first != "Content-Type") std::abort();
    return 0;
}
