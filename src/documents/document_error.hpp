// The one error type of the document store, and the texts by which its
// failures reach the page.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "platform/fs/io_error.hpp"

namespace kelm::documents {

class DocumentError {
  public:
    struct Io {
        fs::IoError error;
    };
    struct Path {
        std::string message;
    };
    struct InvalidFilename {};
    using Variant = std::variant<Io, Path, InvalidFilename>;

    DocumentError(Io io) : variant_(std::move(io)) {}
    DocumentError(Path path) : variant_(std::move(path)) {}
    DocumentError(InvalidFilename invalid) : variant_(invalid) {}

    static DocumentError io(fs::IoError error) { return Io{std::move(error)}; }
    static DocumentError path(std::string message) { return Path{std::move(message)}; }
    static DocumentError invalid_filename() { return InvalidFilename{}; }

    const Variant& variant() const { return variant_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(variant_);
    }

  private:
    Variant variant_;
};

template <class T>
using DocumentResult = std::expected<T, DocumentError>;

// The failure of a step of file work.
inline std::unexpected<DocumentError> io_failure(fs::IoError error) {
    return std::unexpected(DocumentError::io(std::move(error)));
}

// "io error: {}", "path error: {}" or "invalid filename".
std::string document_error_to_string(const DocumentError& error);
// The display text as a JSON string literal: the failure answer of a command.
std::string document_error_to_json(const DocumentError& error);

}  // namespace kelm::documents
