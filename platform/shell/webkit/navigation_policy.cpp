/*
 * Filters the view's decide-policy signal. New-window requests are always refused, and navigations
 * must target one of the program's own origins. A response carrying the top frame's main resource
 * must come from the application origin. The origin list is computed once per view and owned by
 * the signal closure.
 */
#include "navigation_policy.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shell/origin.hpp"

namespace kelm::shell::webkit {

namespace {

struct OwnOrigins {
    std::vector<std::string> origins;

    // A null URI counts as not held, so it is refused. An empty origin list refuses every
    // navigation.
    bool hold(const char* uri) const {
        return uri &&
               std::ranges::any_of(origins, [&](const auto& o) { return is_on_origin(uri, o); });
    }
};

// A navigation does not tell which frame it is for, so any own origin
// passes there; its answer does tell the top frame's document, and only the
// application origin may stand there.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    const auto* own = static_cast<const OwnOrigins*>(data);
    bool refused = false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Windows are never opened, whatever their target.
        refused = true;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        refused = !own->hold(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation)));
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // Responses for subframes and subresources pass here; only the navigation check above
        // governs them.
        refused = webkit_response_policy_decision_is_main_frame_main_resource(response) &&
                  !(uri && is_on_origin(uri, app_origin));
    }
    // Returning FALSE lets WebKit carry out its default handling. Ignoring the decision and
    // returning TRUE marks it as handled.
    if (!refused) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void keep_navigation_on_own_origins(WebKitWebView* view, const AppHandle& app) {
    // The origins are taken once here, and the closure's destroy notify frees them with the
    // handler.
    auto* own = new OwnOrigins{own_origins(app)};
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(on_decide_policy), own,
        [](gpointer p, GClosure*) { delete static_cast<OwnOrigins*>(p); }, GConnectFlags{});
}

}  // namespace kelm::shell::webkit
