// The GTK main loop's thread: posting work to it from any thread, and
// keeping fatal stops out of GTK's C frames.
#pragma once

#include <exception>
#include <functional>

namespace kelm::shell::webkit {

// Marks the calling thread as the window thread (once, before the loop runs).
void adopt_window_thread();
bool on_window_thread();

// Runs `work` on the window thread: at once when called there, otherwise
// from the loop's next idle turn. Work posted after the loop has ended is
// dropped with the process.
void run_on_window_thread(std::function<void()> work);

// Runs a callback body that GTK called. A stop (or any exception) must not
// unwind through C frames: it is kept, the loop is asked to quit, and
// `rethrow_kept_stop` raises it again once the loop has returned.
void guarded(const std::function<void()>& body) noexcept;
void rethrow_kept_stop();

}  // namespace kelm::shell::webkit
