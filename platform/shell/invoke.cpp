/*
 * Answer::failure quotes its text as a JSON string. Every Responder copy shares one State, whose
 * atomic done flag lets one answer through and whose destructor fails a call left unanswered.
 */
#include "invoke.hpp"

#include <atomic>

#include "platform/text/text.hpp"

namespace kelm::shell {

Answer Answer::failure(std::string_view text) { return {false, text::json_string(text)}; }

struct Responder::State {
    std::string cmd;
    Sink sink;
    std::atomic<bool> done{false};

    ~State() {
        if (!done.exchange(true) && sink) {
            sink(Answer::failure(text::fill("command {} ended without an answer", cmd)));
        }
    }
};

Responder::Responder(std::string cmd, Sink sink) : state_(std::make_shared<State>()) {
    state_->cmd = std::move(cmd);
    state_->sink = std::move(sink);
}

void Responder::respond(Answer answer) const {
    // Testing and setting done in one exchange keeps two racing responders from both reaching the
    // sink.
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(std::move(answer));
}

bool Responder::answered() const { return !state_ || state_->done.load(); }

}  // namespace kelm::shell
