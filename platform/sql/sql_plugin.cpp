#include <memory>

#include "bridge.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/call_args.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/text/text.hpp"
#include "sql.hpp"

namespace kelm::sql {

namespace {

using shell::Json;

using Args = shell::CallArgs;

// The `values` array; an empty one when the key is absent.
Result<const Json*> values_of(const Args& args) {
    static const Json none = Json::array();
    auto v = args.optional_value("values");
    if (!v) return std::unexpected(v.error());
    if (!*v) return &none;
    if (!(*v)->is_array())
        return std::unexpected(args.invalid("values", shell::invalid_type(**v, "a sequence")));
    return *v;
}

Result<std::string> serve_close(Bridge& bridge, const Args& args) {
    auto db = args.optional_value("db");
    if (!db) return std::unexpected(db.error());
    if (!*db || (*db)->is_null()) {
        bridge.close_all();
    } else {
        auto name = args.text("db");
        if (!name) return std::unexpected(name.error());
        bridge.close(*name);
    }
    return std::string("true");
}

Result<std::string> serve_statement(Bridge& bridge, const std::string& command, const Args& args) {
    auto db = args.text("db");
    if (!db) return std::unexpected(db.error());
    auto query = args.text("query");
    if (!query) return std::unexpected(query.error());
    auto values = values_of(args);
    if (!values) return std::unexpected(values.error());
    return command == "execute" ? bridge.execute(*db, *query, **values)
                                : bridge.select(*db, *query, **values);
}

void answer(const shell::Responder& responder, Result<std::string> outcome) {
    if (outcome) {
        responder.resolve(std::move(*outcome));
    } else {
        responder.reject(outcome.error());
    }
}

class SqlPlugin final : public shell::Plugin {
  public:
    explicit SqlPlugin(Bridge::MigrationLists migrations)
        : bridge_(std::make_shared<Bridge>(std::move(migrations))) {}
    ~SqlPlugin() override { bridge_->close_all(); }

    std::string name() const override { return "sql"; }

    bool invoke(shell::Invoke& call) override {
        const std::string& command = call.command;
        if (command == "load") {
            load(call);
        } else if (command == "execute" || command == "select" || command == "close") {
            // SQLite blocks; the window thread must not.
            call.app.runtime().spawn([bridge = bridge_, command,
                                      body = std::move(call.request.body),
                                      responder = call.responder] {
                Args args(body, command);
                answer(responder, command == "close" ? serve_close(*bridge, args)
                                                     : serve_statement(*bridge, command, args));
            });
        } else {
            return false;
        }
        return true;
    }

    void on_event(const shell::AppHandle&, shell::RunEvent event) override {
        if (event == shell::RunEvent::Exit) bridge_->close_all();
    }

  private:
    // The load is announced here, on the window thread, so that statements
    // the page sends after it wait for it even when their tasks start first.
    void load(shell::Invoke& call) {
        auto db = Args(call.request.body, call.command).text("db");
        if (!db) {
            call.responder.reject(db.error());
            return;
        }
        auto pending = std::make_shared<Bridge::PendingLoad>(bridge_->announce_load(*db));
        call.app.runtime().spawn(
            [bridge = bridge_, app = call.app, pending, responder = call.responder] {
                auto loaded =
                    bridge->load(std::move(*pending), [&] { return app.path().app_data_dir(); });
                if (loaded) loaded = text::json_string(*loaded);
                answer(responder, std::move(loaded));
            });
    }

    std::shared_ptr<Bridge> bridge_;
};

}  // namespace

Builder& Builder::add_migrations(std::string connection_string, std::vector<Migration> migrations) {
    migrations_.insert_or_assign(std::move(connection_string), std::move(migrations));
    return *this;
}

std::unique_ptr<shell::Plugin> Builder::build() {
    return std::make_unique<SqlPlugin>(std::move(migrations_));
}

}  // namespace kelm::sql
