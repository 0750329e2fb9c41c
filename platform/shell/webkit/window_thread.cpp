/*
 * Records which thread runs the GTK loop and posts work to it through one-shot idle sources.
 * Exceptions from GTK callbacks are funnelled into one kept exception, which the backend rethrows
 * after gtk_main returns.
 */
#include "window_thread.hpp"

#include <gtk/gtk.h>

#include <thread>
#include <utility>

namespace kelm::shell::webkit {

namespace {

// Until adopt_window_thread runs, this default id matches no thread, so all work is queued rather
// than run at once.
std::thread::id window_thread_id;
std::exception_ptr kept_stop;

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    guarded(*work);
    // The source runs once; GLib then calls delete_posted, which frees the closure.
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_window_thread() { window_thread_id = std::this_thread::get_id(); }

bool on_window_thread() { return std::this_thread::get_id() == window_thread_id; }

void run_on_window_thread(std::function<void()> work) {
    if (on_window_thread()) {
        guarded(work);
        return;
    }
    // g_idle_add_full always queues on the default context, whatever thread
    // calls it, and the loop runs it on the window thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    delete_posted);
}

void guarded(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        // Only the first exception is kept, and any later ones are dropped.
        if (!kept_stop) kept_stop = std::current_exception();
        // The loop is asked to quit only while it runs. An exception raised before gtk_main is
        // kept and rethrown when the loop returns.
        if (gtk_main_level() > 0) gtk_main_quit();
    }
}

void rethrow_kept_stop() {
    // exchange clears the kept exception, so a second call raises nothing.
    if (kept_stop) std::rethrow_exception(std::exchange(kept_stop, nullptr));
}

}  // namespace kelm::shell::webkit
