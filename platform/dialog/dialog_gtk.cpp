// The dialogs over GTK's file chooser and message dialog, shown modal to the
// calling window without a nested loop: the answer goes out from the
// dialog's response.
#include <gtk/gtk.h>

#include <cctype>

#include "native_dialogs.hpp"
#include "platform/shell/webkit/main_window.hpp"
#include "platform/text/text.hpp"

namespace kelm::dialog {

namespace {

using shell::Json;

// "pdf" → "*.[pP][dD][fF]": extensions match in either letter case.
std::string pattern_of(std::string_view extension) {
    // A lone "*" stays as is and matches every file, not only names with a dot.
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Each Filter becomes one named GTK filter with one pattern per extension; an empty extension list
// adds a filter that matches nothing.
void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
    for (const Filter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& e : f.extensions)
            gtk_file_filter_add_pattern(filter, pattern_of(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// Lossy conversion, so a file name that is not UTF-8 still gives a string for the JSON reply.
std::string path_text(const char* filename) { return text::utf8_lossy(filename); }

// The chosen paths as the reply: one path, a list of them, or null.
std::string chosen(GtkFileChooser* chooser, bool multiple) {
    // The list and every name in it are newly allocated; each name is freed in the loop and the
    // list after it.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    // With `multiple` the reply is always an array, even an empty one; otherwise only the first
    // name is kept, and null stays when there is none.
    Json reply = multiple ? Json::array() : Json();
    for (GSList* n = names; n; n = n->next) {
        auto* name = static_cast<char*>(n->data);
        if (multiple) {
            reply.push_back(path_text(name));
        } else if (reply.is_null()) {
            reply = path_text(name);
        }
        g_free(name);
    }
    g_slist_free(names);
    return reply.dump();
}

// One per shown dialog, kept on the heap until the signal's destroy notifier deletes it, which
// happens when the dialog is destroyed.
struct Pending {
    shell::Responder responder;
    bool multiple = false;
};

// Shows the dialog; its response settles the call.
void present(GtkWidget* dialog, GCallback on_response, Pending pending) {
    // The lambda frees the Pending when the handler goes away, so each exit path of the dialog
    // frees it.
    g_signal_connect_data(
        dialog, "response", on_response, new Pending(std::move(pending)),
        [](gpointer p, GClosure*) { delete static_cast<Pending*>(p); }, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // Any answer but accept, such as Cancel or closing the window, resolves null.
    pending->responder.resolve(response == GTK_RESPONSE_ACCEPT
                                   ? chosen(GTK_FILE_CHOOSER(dialog), pending->multiple)
                                   : std::string("null"));
    // Destroying the dialog disconnects the handler and so frees `pending`; it is not used after
    // this.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void prepare(GtkFileChooser* chooser, const OpenOptions& options) {
    // Filters are not added when choosing a folder.
    if (!options.directory) add_filters(chooser, options.filters);
    if (options.default_path) {
        // For opening, the default path is taken as the folder to start in.
        gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    }
}

// A default path names a file, optionally inside a folder.
void prepare(GtkFileChooser* chooser, const SaveOptions& options) {
    add_filters(chooser, options.filters);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_path) return;
    const std::string& path = *options.default_path;
    // Splits at the last slash: "/home/u/out.csv" gives folder "/home/u" and name "out.csv";
    // "/out.csv" gives folder "/".
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        gtk_file_chooser_set_current_name(chooser, path.c_str());
        return;
    }
    gtk_file_chooser_set_current_folder(chooser, slash == 0 ? "/" : path.substr(0, slash).c_str());
    gtk_file_chooser_set_current_name(chooser, path.substr(slash + 1).c_str());
}

template <class Options>
void show_chooser(const shell::Invoke& call, GtkFileChooserAction action, const char* accept,
                  const Options& options, bool multiple) {
    // The chooser is parented and modal to the window that sent the request.
    GtkWindow* parent = shell::webkit::window_of(call.request.window);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title ? options.title->c_str() : nullptr, parent, action, "_Cancel",
        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // Only local files, so each answer is a path on disk.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    prepare(chooser, options);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    present(dialog, G_CALLBACK(on_file_response), Pending{call.responder, multiple});
}

// Info and any unlisted value fall through to the information icon.
GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::Error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::Info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    // Only the OK button confirms; Cancel or closing the dialog gives false.
    static_cast<Pending*>(data)->responder.resolve(response == GTK_RESPONSE_OK ? "true" : "false");
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_open(const shell::Invoke& call, const OpenOptions& options) {
    show_chooser(
        call,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Open", options, options.multiple);
}

void show_save(const shell::Invoke& call, const SaveOptions& options) {
    show_chooser(call, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", options, false);
}

// With a title, the title is the bold primary text and the message the secondary; without one, the
// message is the primary text.
void show_message(const shell::Invoke& call, const MessageOptions& options) {
    GtkWindow* parent = shell::webkit::window_of(call.request.window);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(options.kind),
                                               GTK_BUTTONS_NONE, "%s",
                                               options.title.value_or(options.message).c_str());
    if (options.title) {
        gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 options.message.c_str());
    }
    if (options.cancel_label) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(),
                              GTK_RESPONSE_CANCEL);
    }
    // "_OK" underlines O as the mnemonic; the button is kept so it can take the focus later.
    GtkWidget* ok = gtk_dialog_add_button(
        GTK_DIALOG(dialog), options.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
    // Enter activates OK.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    present(dialog, G_CALLBACK(on_message_response), Pending{call.responder, false});
    // Only now: showing a dialog moves the focus to its first button.
    gtk_widget_grab_focus(ok);
}

}  // namespace kelm::dialog
