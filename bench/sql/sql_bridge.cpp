// The SQL bridge as a whole process, called as the page calls it (plugin
// command, task on the runtime, JSON arguments in, JSON text out, each call
// awaited before the next), for timing against the sqlite3 program:
//
//   sql-bridge create DB        a database at the final schema, empty
//   sql-bridge fill DB N        ... holding N applications
//   sql-bridge select DB        every application, the JSON text to stdout
//   sql-bridge insert DB N      N single-statement inserts
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/sql/migrate.hpp"
#include "platform/sql/sql.hpp"
#include "platform/text/text.hpp"
#include "src/lib/migrations.hpp"

namespace {

using kelm::shell::Json;

// The shell with the bridge plugin; `call` sends one command and waits for
// its answer, as a page awaiting each call does.
class Shell {
  public:
    Shell() {
        kelm::shell::Builder builder;
        builder.plugin(kelm::sql::Builder().build());
        kelm::shell::Context context;
        context.config.identifier = "kelm-bench";
        auto built = builder.build(std::move(context));
        if (!built) throw std::runtime_error(built.error());
        app_.emplace(std::move(*built));
    }

    std::string call(std::string command, Json args) {
        std::promise<kelm::shell::Answer> answered;
        kelm::shell::Invoke invoke;
        invoke.request.cmd = "plugin:sql|" + command;
        invoke.request.body = std::move(args);
        invoke.responder = kelm::shell::Responder(
            command, [&](kelm::shell::Answer a) { answered.set_value(std::move(a)); });
        invoke.app = app_->handle();
        invoke.command = command;
        app_->handle().plugin("sql")->invoke(invoke);
        auto answer = answered.get_future().get();
        if (!answer.ok) throw std::runtime_error(answer.json);
        return std::move(answer.json);
    }

  private:
    std::optional<kelm::shell::App> app_;
};

void create(const std::string& path, int rows) {
    auto db = kelm::sql::Connection::open(path);
    if (!db) throw std::runtime_error(db.error());
    auto list = kelm::lib::migrations();
    if (auto migrated = kelm::sql::apply_migrations(**db, list); !migrated) {
        throw std::runtime_error(migrated.error());
    }
    if (rows == 0) return;
    auto filled = (*db)->run_script(kelm::text::fill(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
        "INSERT INTO applications (company, role, status, location, source, url, description, "
        "salary_min, salary_max, salary_currency, applied_date, position, job_type) "
        "SELECT 'Company ' || i, 'Senior \"Platform\" Engineer', 'applied', 'Remote', 'Referral', "
        "'https://example.com/jobs/' || i, "
        "'Builds the payments platform — Kotlin, Postgres, on-call one week in six. ' || i, "
        "90000 + i, 120000 + i, 'CAD', '2024-05-01', i, 'full_time' FROM k",
        rows));
    if (!filled) throw std::runtime_error(filled.error());
}

void select_all(const std::string& db) {
    Shell shell;
    shell.call("load", {{"db", db}});
    std::string rows = shell.call(
        "select", {{"db", db}, {"query", "SELECT * FROM applications"}, {"values", Json::array()}});
    std::fwrite(rows.data(), 1, rows.size(), stdout);
}

void insert(const std::string& db, int rows) {
    Shell shell;
    shell.call("load", {{"db", db}});
    for (int i = 0; i < rows; ++i) {
        shell.call("execute",
                   {{"db", db},
                    {"query",
                     "INSERT INTO applications (company, role, status, salary_min) VALUES (?, ?, "
                     "?, ?)"},
                    {"values", Json::array({"Company " + std::to_string(i), "Engineer", "applied",
                                            90000 + i})}});
    }
    shell.call("close", {{"db", db}});
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 2 ? argv[1] : "";
    try {
        if (mode == "create" && argc == 3) {
            create(argv[2], 0);
        } else if (mode == "fill" && argc == 4) {
            create(argv[2], std::atoi(argv[3]));
        } else if (mode == "select" && argc == 3) {
            select_all(std::string("sqlite:") + argv[2]);
        } else if (mode == "insert" && argc == 4) {
            insert(std::string("sqlite:") + argv[2], std::atoi(argv[3]));
        } else {
            std::fprintf(stderr, "usage: sql-bridge create|fill|select|insert DB [N]\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sql-bridge: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);  // the runtime's workers need not be wound down
}
