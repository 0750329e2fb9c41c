#include "ipc_bridge.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "platform/crypto/crypto.hpp"
#include "platform/shell/invoke.hpp"
#include "platform/text/text.hpp"
#include "window_thread.hpp"

namespace kelm::shell::webkit {

namespace {

constexpr const char* handler_name = "kelm";

// "@TOKEN@" stands for the token. The handler object is captured before any page script
// runs, so a page cannot put its own in between.
constexpr const char* entry_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.kelm;
  const post = handler.postMessage.bind(handler);
  const token = @TOKEN@;
  // Every failure, arguments that do not serialise included, is a rejection with a text.
  const invoke = async (cmd, args) => {
    let reply;
    try {
      reply = await post(JSON.stringify({ token, cmd, args: args ?? {} }));
    } catch (failure) {
      throw failure instanceof Error ? failure.message : String(failure);
    }
    return JSON.parse(reply);
  };
  Object.defineProperty(window, "__KELM_IPC__", { value: Object.freeze({ invoke }) });
})();)JS";

struct Bridge {
    AppHandle app;
    WebKitWebView* view;
    std::string token;
};

bool top_document_is_local(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    std::string_view text(uri);
    std::string_view origin(app_origin);
    return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

// A reply travels as JSON text; the placed script parses it.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const Answer& a) {
    if (a.ok) {
        JSCValue* value = jsc_value_new_string(js, a.json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        return;
    }
    auto failure = parse_json(a.json);
    std::string message =
        failure && failure->value.is_string() ? failure->value.get<std::string>() : a.json;
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto* bridge = static_cast<const Bridge*>(data);
    guarded([&] {
        std::expected<ParsedJson, JsonError> parsed =
            std::unexpected(JsonError{JsonError::Kind::syntax, {}});
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            parsed = parse_json(text);
            g_free(text);
        }
        if (!parsed && parsed.error().kind == JsonError::Kind::too_deep) {
            webkit_script_message_reply_return_error_message(reply, parsed.error().text().c_str());
            return;
        }
        if (!parsed || !parsed->value.is_object() || !parsed->value.contains("cmd") ||
            !parsed->value["cmd"].is_string()) {
            webkit_script_message_reply_return_error_message(reply,
                                                             "invalid call: expected {cmd, args}");
            return;
        }
        Json& message = parsed->value;
        InvokeRequest request;
        request.cmd = message["cmd"].get<std::string>();
        if (message.contains("args")) {
            request.body = std::move(message["args"]);
            request.wide_whole_numbers =
                wide_whole_numbers_under(parsed->wide_whole_numbers, "args");
        }
        bool token_ok = message.contains("token") && message["token"] == bridge->token;
        if (!token_ok || !top_document_is_local(bridge->view)) {
            const char* uri = webkit_web_view_get_uri(bridge->view);
            request.origin = Origin::remote(uri ? uri : "");
        }

        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        webkit_script_message_reply_ref(reply);
        std::string cmd = request.cmd;
        Responder responder(cmd, [reply, js](Answer a) {
            run_on_window_thread([reply, js, a = std::move(a)] {
                answer(reply, js, a);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
        bridge->app.dispatch(std::move(request), std::move(responder));
    });
    return TRUE;
}

}  // namespace

void install_ipc(WebKitUserContentManager* content, WebKitWebView* view, const AppHandle& app) {
    auto* bridge = new Bridge{app, view, crypto::uuid_v4()};
    std::string source = entry_script;
    source.replace(source.find("@TOKEN@"), 7, text::json_string(bridge->token));
    std::string allow = std::string(app_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                           nullptr);
    g_signal_connect_data(
        content, "script-message-with-reply-received::kelm", G_CALLBACK(on_message), bridge,
        [](gpointer p, GClosure*) { delete static_cast<Bridge*>(p); }, GConnectFlags{});
}

}  // namespace kelm::shell::webkit
