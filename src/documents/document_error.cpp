/*
 * Renders a DocumentError as the text the page shows, dispatching with a visitor whose three
 * overloads match the variant's alternatives, and as that text quoted as a JSON string.
 */
#include "document_error.hpp"

#include "platform/text/text.hpp"

namespace kelm::documents {

std::string document_error_to_string(const DocumentError& error) {
    struct Display {
        std::string operator()(const DocumentError::Io& io) const {
            return "io error: " + io.error.text();
        }
        std::string operator()(const DocumentError::Path& path) const {
            return "path error: " + path.message;
        }
        std::string operator()(const DocumentError::InvalidFilename&) const {
            return "invalid filename";
        }
    };
    return std::visit(Display{}, error.variant());
}

std::string document_error_to_json(const DocumentError& error) {
    return text::json_string(document_error_to_string(error));
}

}  // namespace kelm::documents
