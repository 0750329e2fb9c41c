/*
 * Connects page scripts to the app's command dispatch. Two user scripts are injected into the top
 * frame of app-origin documents. The entry script, in the page's world, defines
 * window.__KELM_IPC__.invoke, which numbers each call and hands it by a document event to the
 * shell script in a separate world. The shell script posts the call to the reply-capable message
 * handler. on_message turns the message into an InvokeRequest, marks it remote when the top
 * document is off the app origin, and dispatches it; the answer comes back on the window thread
 * and settles the shell script's promise, which relays it to the entry script by another event.
 */
#include "ipc_bridge.hpp"

#include <jsc/jsc.h>

#include <string>

#include "platform/shell/invoke.hpp"
#include "platform/shell/origin.hpp"
#include "window_thread.hpp"

namespace kelm::shell::webkit {

namespace {

// The script world that holds the message handler; only the shell's own
// script runs in it.
constexpr const char* shell_world = "kelm";
// Must match messageHandlers.kelm in the shell script and the "::kelm" detail of the signal
// connected in install_ipc.
constexpr const char* handler_name = "kelm";

// In the shell's world of the top frame. Its globals are its own, so nothing
// a page script changes reaches it. A call arrives as "<id>\n<message>";
// the reply goes back as the JSON text [id, true, reply] or
// [id, false, "failure text"], the host's reply inserted as it came.
constexpr const char* shell_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.kelm;
  const doc = document;
  const describe = (failure) => (failure instanceof Error ? failure.message : String(failure));
  const answer = (id, rest) =>
    doc.dispatchEvent(new CustomEvent("kelm-ipc-reply", { detail: "[" + id + "," + rest + "]" }));
  doc.addEventListener("kelm-ipc-call", (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    const cut = call.indexOf("\n");
    const id = call.slice(0, cut);
    if (!/^[0-9]+$/.test(id)) return;
    handler.postMessage(call.slice(cut + 1)).then(
      (reply) => answer(id, "true," + reply),
      (failure) => answer(id, "false," + JSON.stringify(describe(failure))),
    );
  });
})();)JS";

// In the page's world of the top frame, before any page script: the entry
// point. It uses only what it took before the page's scripts ran, so a page
// that replaces JSON, CustomEvent or the like changes nothing of its calls.
// Every failure, arguments that do not serialise included, is a rejection
// with a text.
constexpr const char* entry_script = R"JS((() => {
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const ErrorType = Error;
  const toText = String;
  const Custom = CustomEvent;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(doc);
  const detailOf = Function.prototype.call.bind(
    Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get);
  const calls = Object.create(null);
  let last = 0;
  const describe = (failure) => (failure instanceof ErrorType ? failure.message : toText(failure));
  doc.addEventListener("kelm-ipc-reply", (event) => {
    let reply;
    try {
      reply = parse(detailOf(event));
    } catch {
      return;
    }
    const call = calls[reply[0]];
    if (!call) return;
    delete calls[reply[0]];
    if (reply[1] === true) call.resolve(reply[2]);
    else call.reject(reply[2]);
  });
  const invoke = (cmd, args) =>
    new PromiseType((resolve, reject) => {
      let message;
      try {
        message = stringify({ cmd, args: args ?? {} });
      } catch (failure) {
        reject(describe(failure));
        return;
      }
      const id = ++last;
      calls[id] = { resolve, reject };
      dispatch(new Custom("kelm-ipc-call", { detail: id + "\n" + message }));
    });
  Object.defineProperty(window, "__KELM_IPC__", { value: Object.freeze({ invoke }) });
})();)JS";

// Lives as long as the signal connection, whose destroy notify deletes it.
struct Bridge {
    AppHandle app;
    WebKitWebView* view;
};

// A view with no URI yet counts as not local.
bool top_document_is_local(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_on_origin(uri, app_origin);
}

// A reply travels as JSON text; the entry point parses it.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const Answer& a) {
    // The host's JSON text returns as a JS string that the shell script splices unparsed into the
    // reply array, so a.json has to be valid JSON, or the entry script's parse fails and the reply
    // is dropped.
    if (a.ok) {
        JSCValue* value = jsc_value_new_string(js, a.json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        return;
    }
    // A failure whose JSON is a string is sent as that string's text, so "\"no such command\""
    // becomes no such command; any other failure JSON is sent as it stands.
    auto failure = parse_json(a.json);
    std::string message =
        failure && failure->value.is_string() ? failure->value.get<std::string>() : a.json;
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto* bridge = static_cast<const Bridge*>(data);
    guarded([&] {
        // Starts out as a syntax error, so a message that is not a string ends in the invalid-call
        // reply below.
        std::expected<ParsedJson, JsonError> parsed =
            std::unexpected(JsonError{JsonError::Kind::syntax, {}});
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            parsed = parse_json(text);
            g_free(text);
        }
        // Too deep a nesting gets its own error text instead of the generic invalid-call message.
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
        // Without "args" the body keeps its default; with it, the record of wide whole numbers
        // from parsing is narrowed to those under "args".
        if (message.contains("args")) {
            request.body = std::move(message["args"]);
            request.wide_whole_numbers =
                wide_whole_numbers_under(parsed->wide_whole_numbers, "args");
        }
        // A top document off the app origin, or none, makes the call remote with the view's URI,
        // or with empty text when there is none.
        if (!top_document_is_local(bridge->view)) {
            const char* uri = webkit_web_view_get_uri(bridge->view);
            request.origin = Origin::remote(uri ? uri : "");
        }

        JSCContext* js = jsc_value_get_context(value);
        // Both are referenced because the answer may come later and from another thread; the
        // window-thread task drops both references after replying.
        g_object_ref(js);
        webkit_script_message_reply_ref(reply);
        std::string cmd = request.cmd;
        // Whatever thread produces the answer, it is posted to the window thread, where the reply
        // and the JavaScript context are used.
        Responder responder(cmd, [reply, js](Answer a) {
            run_on_window_thread([reply, js, a = std::move(a)] {
                answer(reply, js, a);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
        bridge->app.dispatch(std::move(request), std::move(responder));
    });
    // TRUE tells the engine this handler owns the reply, which is either answered already or
    // referenced for a later answer.
    return TRUE;
}

void add_top_frame_script(WebKitUserContentManager* content, const char* source,
                          const char* world) {
    std::string allow = std::string(app_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 allow_list, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                       nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

void install_ipc(WebKitUserContentManager* content, WebKitWebView* view, const AppHandle& app) {
    // The shell script goes into its own world, the one the handler is registered for, so only it
    // sees messageHandlers.kelm; the entry script, given no world, runs in the page's world.
    add_top_frame_script(content, shell_script, shell_world);
    add_top_frame_script(content, entry_script, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                           shell_world);
    // One Bridge per install; it keeps a copy of the app handle and the raw view pointer, and is
    // deleted when the signal handler is disconnected.
    auto* bridge = new Bridge{app, view};
    g_signal_connect_data(
        content, "script-message-with-reply-received::kelm", G_CALLBACK(on_message), bridge,
        [](gpointer p, GClosure*) { delete static_cast<Bridge*>(p); }, GConnectFlags{});
}

}  // namespace kelm::shell::webkit
