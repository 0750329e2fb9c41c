#include "scheme.hpp"

#include <atomic>

namespace kelm::shell {

struct SchemeResponder::State {
    Sink sink;
    std::atomic<bool> done{false};
    ~State() {
        // A request that nobody answered still gets an answer.
        if (!done.exchange(true) && sink) sink(SchemeResponse{500, {}, {}});
    }
};

SchemeResponder::SchemeResponder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void SchemeResponder::respond(SchemeResponse response) const {
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(std::move(response));
}

}  // namespace kelm::shell
