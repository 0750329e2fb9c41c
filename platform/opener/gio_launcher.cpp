// The desktop's launcher: GIO's default applications, and the file
// manager's D-Bus interface to show an item in its folder.
#include <gio/gio.h>

#include <memory>

#include "launcher.hpp"

namespace kelm::opener {

namespace {

// Deleters that let unique_ptr release GLib strings, GObjects, errors and variants on every return
// path.
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
struct GUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

using Text = std::unique_ptr<gchar, GFree>;
using Error = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of the GError and frees it once its message is copied; a null error gives
// "unknown failure".
std::unexpected<std::string> failure(GError* raw) {
    Error error(raw);
    return std::unexpected(std::string(error ? error->message : "unknown failure"));
}

// Relative paths are taken from the current folder.
Text file_uri(const std::string& path) {
    // The GFile is only needed to produce the file URI and is released on return; the caller's
    // Text owns the URI string.
    std::unique_ptr<GFile, GUnref> file(g_file_new_for_path(path.c_str()));
    return Text(g_file_get_uri(file.get()));
}

std::expected<void, std::string> launch_uri(const char* uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return failure(error);
    return {};
}

std::expected<void, std::string> show_in_file_manager(const char* uri) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, GUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) return failure(error);
    // ShowItems takes a list of URIs and a startup id; here the list holds one URI and the id is
    // empty.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    // The synchronous call blocks for up to five seconds waiting for the file manager's reply.
    constexpr int timeout_ms = 5000;
    std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error));
    if (!reply) return failure(error);
    return {};
}

class GioLauncher final : public Launcher {
  public:
    std::expected<void, std::string> open_url(const std::string& url) override {
        return launch_uri(url.c_str());
    }

    std::expected<void, std::string> open_path(const std::string& path) override {
        return launch_uri(file_uri(path).get());
    }

    // Without a file manager that shows items, the item's folder is opened.
    std::expected<void, std::string> reveal(const std::string& path) override {
        // The D-Bus call fails when no session bus or no FileManager1 service answers; its error
        // text is dropped and the fallback below runs.
        if (show_in_file_manager(file_uri(path).get())) return {};
        std::unique_ptr<GFile, GUnref> file(g_file_new_for_path(path.c_str()));
        std::unique_ptr<GFile, GUnref> parent(g_file_get_parent(file.get()));
        // A path with no parent, such as "/", opens the item itself.
        if (!parent) return launch_uri(file_uri(path).get());
        return launch_uri(Text(g_file_get_uri(parent.get())).get());
    }
};

}  // namespace

// Each call makes a new launcher, which keeps no state of its own.
std::unique_ptr<Launcher> make_launcher() { return std::make_unique<GioLauncher>(); }

}  // namespace kelm::opener
