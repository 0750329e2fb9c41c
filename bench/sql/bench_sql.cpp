// Selecting 10,000 rows to JSON: the SQL bridge, called as the page calls it
// (plugin command, the call run on a connection's thread, JSON arguments in,
// JSON text out), against the sqlite3 command-line program on the same
// database file. (Inserts are timed as whole processes: insert_bench.py.)
//
// The files lie in KELM_BENCH_DIR (default /dev/shm), so that neither side's
// time is mostly the disk's flush at each commit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/sql/migrate.hpp"
#include "platform/sql/sql.hpp"
#include "platform/text/text.hpp"
#include "src/lib/migrations.hpp"

extern char** environ;

namespace {

using kelm::shell::Json;
namespace stdfs = std::filesystem;

constexpr int row_count = 10'000;

stdfs::path make_folder() {
    const char* base = std::getenv("KELM_BENCH_DIR");
    std::string pattern = (stdfs::path(base ? base : "/dev/shm") / "kelm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the benchmark folder");
    return pattern;
}

const stdfs::path& folder() {
    static const stdfs::path made = make_folder();
    return made;
}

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

Shell& shell() {
    static Shell made;
    return made;
}

// sqlite3 on the file, `input` on its standard input, its output dropped.
void sqlite3_cli(const std::string& db, const char* argument, const std::string& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"sqlite3", "-json", db};
    if (argument) args.emplace_back(argument);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int started = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start sqlite3");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
}

// A database at the final schema holding `rows` applications.
std::string fresh_database(const std::string& name, int rows) {
    stdfs::path path = folder() / name;
    stdfs::remove(path);
    auto db = kelm::sql::Connection::open(path);
    if (!db) throw std::runtime_error(db.error());
    auto list = kelm::lib::migrations();
    if (auto migrated = kelm::sql::apply_migrations(**db, list); !migrated) {
        throw std::runtime_error(migrated.error());
    }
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
    return path.string();
}

const std::string& select_database() {
    static const std::string db = [] {
        std::string path = fresh_database("select.db", row_count);
        shell().call("load", {{"db", "sqlite:" + path}});
        return path;
    }();
    return db;
}

const std::string select_all = "SELECT * FROM applications";

void bridge_select(benchmark::State& state) {
    std::string db = "sqlite:" + select_database();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string rows =
            shell().call("select", {{"db", db}, {"query", select_all}, {"values", Json::array()}});
        bytes = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}

void cli_select(benchmark::State& state) {
    const std::string& db = select_database();
    for (auto _ : state) sqlite3_cli(db, select_all.c_str(), "/dev/null");
}

}  // namespace

BENCHMARK(bridge_select)->Unit(benchmark::kMillisecond);
BENCHMARK(cli_select)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stdfs::remove_all(folder());
    std::_Exit(0);  // the runtime's workers need not be wound down
}
