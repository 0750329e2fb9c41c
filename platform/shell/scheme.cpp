/*
 * Hands a scheme answer to its sink at most once. All copies of a responder share one State, whose
 * atomic flag is claimed by the first respond. When the last copy is destroyed unanswered, the
 * State's destructor sends a 500 with an empty body instead. read_body turns either kind of body
 * into bytes in memory.
 */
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

fs::IoResult<Bytes> read_body(Body body) {
    if (auto* bytes = std::get_if<Bytes>(&body)) return std::move(*bytes);
    auto& [file, size] = std::get<FileBody>(body);
    Bytes out(size);
    auto got = file.read({reinterpret_cast<char*>(out.data()), out.size()});
    if (!got) return std::unexpected(got.error());
    // A read count other than `size` fails the whole body rather than yielding a shorter one.
    if (*got != size) return std::unexpected(body_cut_short());
    return out;
}

fs::IoError body_cut_short() { return fs::IoError::with_message("the file ended before its size"); }

void SchemeResponder::respond(SchemeResponse response) const {
    // A default-constructed responder has no state and answers nothing; exchange turns a second or
    // concurrent call into a no-op.
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(std::move(response));
}

}  // namespace kelm::shell
