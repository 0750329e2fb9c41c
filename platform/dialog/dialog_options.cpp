/*
 * Reads the arguments of the dialog commands from a call's JSON body into the option structs. A
 * failure becomes text in the form the host commands use. Fields wraps one JSON object, and its
 * readers return either a value or that text. take chains them so the first failure stops reading
 * and is the one returned. The file dialogs read from a required `options` map, with open adding
 * two flags; message reads keys at the top level and maps `kind` onto MessageKind.
 */
#include "dialog_options.hpp"

#include "platform/text/text.hpp"

namespace kelm::dialog {

namespace {

using shell::Json;

// Reads the keys of one JSON object; every failure names the key and the
// command, in the form the host commands use.
class Fields {
  public:
    // Holds views and a reference, so the command, name and object must outlive the Fields; all
    // come from the call or from static storage.
    Fields(std::string_view command, std::string_view where, const Json& object)
        : command_(command), where_(where), object_(object) {}

    // Names `where_` when set: a bad "title" inside options reports `options`, while at the top
    // level the key itself is named.
    std::string invalid(std::string_view key, std::string_view reason) const {
        return text::fill("invalid args `{}` for command `{}`: {}", where_.empty() ? key : where_,
                          command_, reason);
    }

    // Absent and null both count as not given.
    const Json* find(std::string_view key) const {
        const Json* v = present(key);
        return v && !v->is_null() ? v : nullptr;
    }

    // A required key: only its absence counts as missing.
    const Json* present(std::string_view key) const {
        // A body that is not an object makes every key absent.
        if (!object_.is_object()) return nullptr;
        auto it = object_.find(std::string(key));
        return it == object_.end() ? nullptr : &*it;
    }

    // A missing or null key is not a failure; it reads as nullopt.
    std::expected<std::optional<std::string>, std::string> text(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_string())
            return std::unexpected(invalid(key, shell::invalid_type(*v, "a string")));
        return v->get<std::string>();
    }

    // A missing or null flag reads as false.
    std::expected<bool, std::string> flag(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return false;
        if (!v->is_boolean())
            return std::unexpected(invalid(key, shell::invalid_type(*v, "a boolean")));
        return v->get<bool>();
    }

    std::expected<std::vector<Filter>, std::string> filters() const {
        std::vector<Filter> out;
        const Json* v = find("filters");
        if (!v) return out;
        if (!v->is_array())
            return std::unexpected(invalid("filters", shell::invalid_type(*v, "a sequence")));
        for (const Json& item : *v) {
            if (!item.is_object())
                return std::unexpected(invalid("filters", shell::invalid_type(item, "a filter")));
            Filter filter;
            // Inside a filter, null counts as present and then fails the type check below.
            const Json* name = item.contains("name") ? &item["name"] : nullptr;
            const Json* extensions = item.contains("extensions") ? &item["extensions"] : nullptr;
            if (!name || !name->is_string()) {
                return std::unexpected(invalid("filters", "a filter needs a `name` string"));
            }
            if (!extensions || !extensions->is_array()) {
                return std::unexpected(invalid("filters", "a filter needs an `extensions` list"));
            }
            filter.name = name->get<std::string>();
            // An empty extensions list is accepted.
            for (const Json& e : *extensions) {
                if (!e.is_string())
                    return std::unexpected(invalid("filters", shell::invalid_type(e, "a string")));
                filter.extensions.push_back(e.get<std::string>());
            }
            out.push_back(std::move(filter));
        }
        return out;
    }

  private:
    std::string_view command_;
    std::string_view where_;
    const Json& object_;
};

// A body that is not JSON reads as the null Json, so required keys are then reported missing.
const Json& body_of(const shell::Invoke& call) {
    // Static, so the returned reference stays valid after the call returns.
    static const Json none;
    const auto* json = std::get_if<Json>(&call.request.body);
    return json ? *json : none;
}

std::expected<const Json*, std::string> options_of(const shell::Invoke& call) {
    Fields args(call.command, "", body_of(call));
    // Uses present, not find: `options: null` fails as "not a map" rather than as missing.
    const Json* options = args.present("options");
    if (!options) {
        return std::unexpected(args.invalid(
            "options", text::fill("command {} missing required key options", call.command)));
    }
    if (!options->is_object()) {
        return std::unexpected(args.invalid("options", shell::invalid_type(*options, "a map")));
    }
    return options;
}

// Assigns `*out` from `result`, or keeps the first failure.
template <class T, class U>
bool take(std::expected<T, std::string> result, U& out, std::string& failure) {
    if (!result) {
        failure = std::move(result.error());
        return false;
    }
    out = std::move(*result);
    return true;
}

// Reads the `options` object shared by both file dialogs; `more` reads the
// rest of it.
template <class Options, class More>
std::expected<Options, std::string> read_file_options(const shell::Invoke& call, More more) {
    auto options = options_of(call);
    if (!options) return std::unexpected(options.error());
    Fields f(call.command, "options", **options);
    Options out;
    std::string failure;
    // Short-circuit order: title, defaultPath, filters, then the extra keys; the first failure is
    // kept in `failure`.
    if (take(f.text("title"), out.title, failure) &&
        take(f.text("defaultPath"), out.default_path, failure) &&
        take(f.filters(), out.filters, failure) && more(f, out, failure)) {
        return out;
    }
    return std::unexpected(failure);
}

}  // namespace

std::expected<OpenOptions, std::string> read_open(const shell::Invoke& call) {
    return read_file_options<OpenOptions>(
        call, [](const Fields& f, OpenOptions& out, std::string& failure) {
            return take(f.flag("multiple"), out.multiple, failure) &&
                   take(f.flag("directory"), out.directory, failure);
        });
}

std::expected<SaveOptions, std::string> read_save(const shell::Invoke& call) {
    // Save takes nothing beyond the shared keys.
    return read_file_options<SaveOptions>(
        call, [](const Fields&, SaveOptions&, std::string&) { return true; });
}

std::expected<MessageOptions, std::string> read_message(const shell::Invoke& call) {
    Fields f(call.command, "", body_of(call));
    MessageOptions out;
    // Required like options: a null message is present and then fails the string check.
    const Json* message = f.present("message");
    if (!message) {
        return std::unexpected(f.invalid(
            "message", text::fill("command {} missing required key message", call.command)));
    }
    if (!message->is_string())
        return std::unexpected(f.invalid("message", shell::invalid_type(*message, "a string")));
    out.message = message->get<std::string>();
    std::optional<std::string> kind;
    std::string failure;
    if (!(take(f.text("title"), out.title, failure) && take(f.text("kind"), kind, failure) &&
          take(f.text("okButtonLabel"), out.ok_label, failure) &&
          take(f.text("cancelButtonLabel"), out.cancel_label, failure))) {
        return std::unexpected(failure);
    }
    // Absent or "info" keeps Info; any other text, such as "notice", is an unknown variant.
    if (kind == "warning") {
        out.kind = MessageKind::Warning;
    } else if (kind == "error") {
        out.kind = MessageKind::Error;
    } else if (kind && kind != "info") {
        return std::unexpected(
            f.invalid("kind", text::fill("unknown variant `{}`, expected one of `info`, "
                                         "`warning`, `error`",
                                         *kind)));
    }
    return out;
}

}  // namespace kelm::dialog
