// Custom URI schemes: a request, its answer and the responder that hands the
// answer back once, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_handle.hpp"
#include "platform/fs/file.hpp"

namespace kelm::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method = "GET";
    std::string uri;
    Headers headers;
    std::vector<std::uint8_t> body;
};

using Bytes = std::vector<std::uint8_t>;

// A body read from an open regular file as the backend hands it on: exactly
// `size` bytes, the size the file had when the answer was made. A file
// renamed over or removed meanwhile keeps its bytes behind the open file; one
// that ends sooner fails the answer instead of cutting it short.
struct FileBody {
    fs::File file;
    std::uint64_t size = 0;
};

using Body = std::variant<Bytes, FileBody>;

struct SchemeResponse {
    int status = 200;
    Headers headers;
    Body body;
};

// The whole body in memory: the bytes as they are, or the file's bytes.
fs::IoResult<Bytes> read_body(Body body);
// The failure of a file body whose file ends before its size.
fs::IoError body_cut_short();

class SchemeResponder {
  public:
    using Sink = std::function<void(SchemeResponse)>;
    SchemeResponder() = default;
    explicit SchemeResponder(Sink sink);
    void respond(SchemeResponse response) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

struct SchemeContext {
    AppHandle app;
    std::string webview = "main";
};

using AsyncSchemeHandler = std::function<void(SchemeContext, SchemeRequest, SchemeResponder)>;

}  // namespace kelm::shell
