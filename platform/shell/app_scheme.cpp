#include "app.hpp"
#include "platform/text/text.hpp"

namespace kelm::shell {

// Placeholder until the asset table is served: every request is answered 500.
SchemeResponse serve_app_scheme(const Context&, const SchemeRequest& request) {
    std::string body = text::fill("asset not found: {}", request.uri);
    return SchemeResponse{500, {}, {body.begin(), body.end()}};
}

}  // namespace kelm::shell
