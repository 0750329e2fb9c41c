#include "viewer_protocol.hpp"

namespace kelm::lib {

void viewer_protocol_handler(shell::SchemeContext, shell::SchemeRequest, shell::SchemeResponder responder) {
    responder.respond(shell::SchemeResponse{404, {}, {}});
}

}  // namespace kelm::lib
