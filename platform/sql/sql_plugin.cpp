/*
 * A shell plugin named "sql" reads each page call on the window thread, sends it by command to
 * load, execute or select, or close, and hands it to one Bridge built from the Builder's migration
 * lists. Every bridge outcome comes back through answer_with, which resolves the call with a
 * success's text and rejects it with a failure's text. A call whose arguments are missing or of
 * the wrong type is rejected at once and never reaches the bridge. On the app's exit event the
 * bridge closes all its databases.
 */
#include <memory>

#include "bridge.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/call_args.hpp"
#include "platform/text/text.hpp"
#include "sql.hpp"

namespace kelm::sql {

namespace {

using shell::Json;

using Args = shell::CallArgs;

// The `values` array; an empty one when the key is absent.
Result<const Json*> values_of(const Args& args) {
    // Static, so the returned pointer stays valid after the function returns, and every call
    // without values shares it.
    static const Json none = Json::array();
    auto v = args.optional_value("values");
    if (!v) return std::unexpected(v.error());
    // An absent key counts as no values, so bind_values then accepts only a statement without
    // parameters.
    if (!*v) return &none;
    if (!(*v)->is_array())
        return std::unexpected(args.invalid("values", shell::invalid_type(**v, "a sequence")));
    return *v;
}

Bridge::Reply answer_with(shell::Responder responder) {
    return [responder = std::move(responder)](Result<std::string> outcome) {
        if (outcome) {
            responder.resolve(std::move(*outcome));
        } else {
            responder.reject(outcome.error());
        }
    };
}

// The calls are read and handed to the bridge on the window thread; their
// SQLite work runs on the threads of the database's connections.
class SqlPlugin final : public shell::Plugin {
  public:
    explicit SqlPlugin(Bridge::MigrationLists migrations) : bridge_(std::move(migrations)) {}

    std::string name() const override { return "sql"; }

    bool invoke(shell::Invoke& call) override {
        const std::string& command = call.command;
        Args args(call.request.body, command);
        if (command == "load") {
            load(call, args);
        } else if (command == "execute" || command == "select") {
            statement(call, args);
        } else if (command == "close") {
            close(call, args);
        } else {
            // Only unknown commands return false; a handled command returns true even when its
            // arguments were rejected, since the rejection is its reply.
            return false;
        }
        return true;
    }

    void on_event(const shell::AppHandle&, shell::RunEvent event) override {
        if (event == shell::RunEvent::Exit) bridge_.close_all();
    }

  private:
    void load(const shell::Invoke& call, const Args& args) {
        auto db = args.text("db");
        if (!db) return call.responder.reject(db.error());
        auto reply = answer_with(call.responder);
        bridge_.load(
            *db, [resolver = call.app.path()] { return resolver.app_data_dir(); },
            [reply](Result<std::string> loaded) {
                // The loaded text is sent as a JSON string: for example, a"b becomes "a\"b".
                if (loaded) loaded = text::json_string(*loaded);
                reply(std::move(loaded));
            });
    }

    void statement(const shell::Invoke& call, const Args& args) {
        auto db = args.text("db");
        if (!db) return call.responder.reject(db.error());
        auto query = args.text("query");
        if (!query) return call.responder.reject(query.error());
        auto values = values_of(args);
        if (!values) return call.responder.reject(values.error());
        if (call.command == "execute") {
            bridge_.execute(*db, std::move(*query), **values, answer_with(call.responder));
        } else {
            bridge_.select(*db, std::move(*query), **values, answer_with(call.responder));
        }
    }

    void close(const shell::Invoke& call, const Args& args) {
        // Resolves with the JSON text true once the closing has finished.
        auto closed = [responder = call.responder] { responder.resolve("true"); };
        auto db = args.optional_value("db");
        if (!db) return call.responder.reject(db.error());
        // A missing or null db closes every database; any other value must be text naming one.
        if (!*db || (*db)->is_null()) return bridge_.close_all(closed);
        auto name = args.text("db");
        if (!name) return call.responder.reject(name.error());
        bridge_.close(*name, closed);
    }

    Bridge bridge_;
};

}  // namespace

Builder& Builder::add_migrations(std::string connection_string, std::vector<Migration> migrations) {
    // A second list for the same connection string replaces the first.
    migrations_.insert_or_assign(std::move(connection_string), std::move(migrations));
    return *this;
}

std::unique_ptr<shell::Plugin> Builder::build() {
    // Moves the lists out, so a second build would get an empty map.
    return std::make_unique<SqlPlugin>(std::move(migrations_));
}

}  // namespace kelm::sql
