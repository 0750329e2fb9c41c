// Custom URI schemes: a request, its answer and the responder that hands the
// answer back once, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_handle.hpp"

namespace kelm::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method = "GET";
    std::string uri;
    Headers headers;
    std::vector<std::uint8_t> body;
};

struct SchemeResponse {
    int status = 200;
    Headers headers;
    std::vector<std::uint8_t> body;
};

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
