/*
 * Connects WebKit custom-scheme requests to the application. on_request copies the request's
 * method, URI and headers and calls app.serve_scheme with a responder that may run on any thread.
 * The responder turns the body into a stream where it runs, then posts finish to the window
 * thread, which builds the WebKit response and completes the request. The reference taken on the
 * request before serving is released in finish, so the request outlives the hop between threads.
 */
#include "scheme_bridge.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "body_stream.hpp"
#include "platform/shell/scheme.hpp"
#include "window_thread.hpp"

namespace kelm::shell::webkit {

namespace {

// Owned by the scheme registration and deleted by its destroy notify.
struct SchemeRoute {
    AppHandle app;
    std::string scheme;
};

SchemeRequest read_request(WebKitURISchemeRequest* request) {
    SchemeRequest out;
    // With no method from WebKit, out.method keeps its default.
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        out.method = method;
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        // A repeated header arrives as separate pairs, in the order they were sent.
        while (soup_message_headers_iter_next(&it, &name, &value))
            out.headers.emplace_back(name, value);
    }
    return out;
}

bool is_content_type(const std::string& name) {
    // HTTP header names ignore case, so "content-type" matches too.
    return g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
}

// Runs on the window thread; takes over the references to `request` and to
// the body's stream.
void finish(WebKitURISchemeRequest* request, int status, const Headers& headers, BodyStream body) {
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(body.stream, body.length);
    // No reason phrase is passed, only the status code.
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(status), nullptr);

    // The engine takes the MIME type from the response itself (module scripts
    // are checked against it); the page sees the header.
    auto type =
        std::ranges::find_if(headers, [](const auto& h) { return is_content_type(h.first); });
    if (type != headers.end())
        webkit_uri_scheme_response_set_content_type(answer, type->second.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        // Every header, Content-Type included, is copied, and repeated names stay separate.
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, soup_headers);

    // WebKit completes the request with the response first. The unrefs that follow then release
    // the answer, the stream reference handed over by body_stream, and the reference taken in
    // on_request.
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(body.stream);
    g_object_unref(request);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* route = static_cast<const SchemeRoute*>(data);
    guarded([&] {
        // The responder may run after this callback returns, so the request is kept alive until
        // finish releases it.
        g_object_ref(request);
        // The body becomes its stream where the answer is made, so that the
        // window thread only hands it on.
        SchemeResponder responder([request](SchemeResponse response) {
            // The body is streamed on whatever thread answers, so the window thread only hands the
            // stream on.
            BodyStream body = body_stream(std::move(response.body));
            run_on_window_thread([request, status = response.status,
                                  headers = std::move(response.headers),
                                  body] { finish(request, status, headers, body); });
        });
        // An exception thrown while serving is caught by guarded, which keeps it and stops the
        // loop.
        route->app.serve_scheme(route->scheme, read_request(request), std::move(responder));
    });
}

}  // namespace

void register_scheme(WebKitWebContext* context, const AppHandle& app, const std::string& scheme) {
    auto* route = new SchemeRoute{app, scheme};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, route,
                                           [](gpointer p) { delete static_cast<SchemeRoute*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked secure so the scheme counts as a secure context, and CORS-enabled so requests to it
    // can pass CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kelm::shell::webkit
