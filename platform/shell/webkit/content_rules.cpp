/*
 * Builds the content rule list as JSON and has the engine's filter store compile it into the app's
 * local data folder. The list is a block-all rule followed by one ignore-previous-rules rule per
 * allowed origin. The store reference and the caller's callback go to the asynchronous save.
 * on_compiled takes both back, stops the program on failure, and otherwise passes the compiled
 * rules to the callback before releasing them.
 */
#include "content_rules.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/shell/json.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/panic.hpp"
#include "window_thread.hpp"

namespace kelm::shell::webkit {

namespace {

// The rule list's patterns are regular expressions: the origin exactly,
// followed by its path.
std::string origin_pattern(std::string_view origin) {
    std::string out = "^";
    for (char c : origin) {
        if (std::string_view(".*+?()[]{}|\\^$").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    out += '/';
    return out;
}

using Then = std::function<void(WebKitUserContentFilter*)>;

void on_compiled(GObject* store, GAsyncResult* result, gpointer data) {
    // From here on, the callback allocated in compile_content_rules is owned and freed when this
    // function ends.
    std::unique_ptr<Then> then(static_cast<Then*>(data));
    guarded([&] {
        GError* error = nullptr;
        WebKitUserContentFilter* rules = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        // Drops the store reference created in compile_content_rules.
        g_object_unref(store);
        if (!rules) {
            std::string why = error ? error->message : "not compiled";
            g_clear_error(&error);
            fatal("Failed to setup app: content rules: " + why);
        }
        (*then)(rules);
        webkit_user_content_filter_unref(rules);
    });
}

// Blocks everything, then lets each origin through again.
std::string content_rules_json(const std::vector<std::string>& origins) {
    Json rules = Json::array();
    // Order matters: each later ignore-previous-rules rule lifts the block for the URLs it
    // matches.
    rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}});
    std::vector<std::string> allowed = origins;
    allowed.emplace_back(pdf_viewer_origin);
    for (const auto& origin : allowed) {
        rules.push_back(
            {{"trigger",
              {{"url-filter", origin_pattern(origin)}, {"url-filter-is-case-sensitive", true}}},
             {"action", {{"type", "ignore-previous-rules"}}}});
    }
    return rules.dump();
}

}  // namespace

void compile_content_rules(const AppHandle& app, Then then) {
    auto folder = app.path().app_local_data_dir();
    if (!folder) fatal("Failed to setup app: " + folder.error());
    std::filesystem::path store_path = *folder / "content-rules";
    std::error_code made;
    std::filesystem::create_directories(store_path, made);
    if (made) fatal("Failed to setup app: " + made.message());

    std::string json = content_rules_json(own_origins(app));
    GBytes* source = g_bytes_new(json.data(), json.size());
    WebKitUserContentFilterStore* store =
        webkit_user_content_filter_store_new(store_path.string().c_str());
    // The store reference and the heap-allocated callback both pass to on_compiled, which releases
    // them.
    webkit_user_content_filter_store_save(store, "own-origins", source, nullptr, on_compiled,
                                          new Then(std::move(then)));
    g_bytes_unref(source);
}

}  // namespace kelm::shell::webkit
