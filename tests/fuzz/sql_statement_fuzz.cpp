// Arbitrary bytes as a query to prepare, as values bound to a query and as
// a JSON array of values: nothing crashes, and every answer of rows is JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shell/json.hpp"
#include "platform/sql/connection.hpp"
#include "platform/sql/values.hpp"

namespace {

using kelm::shell::Json;
using kelm::sql::Connection;

Connection& connection() {
    static auto db = Connection::open(":memory:");
    if (!db) std::abort();
    static bool made = (*db)->run_script("CREATE TABLE t (a INTEGER, b TEXT)").has_value();
    if (!made) std::abort();
    return **db;
}

void expect_json_rows(kelm::sql::Statement& statement) {
    std::string rows;
    if (!kelm::sql::write_rows(connection(), statement, rows)) return;
    Json parsed = Json::parse(rows, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Preparing only: the one-statement rule must hold for any text.
    (void)connection().prepare_one(bytes);

    // The bytes as TEXT (possibly not UTF-8) and as a BLOB.
    if (auto statement = connection().prepare_one("SELECT ? AS text, CAST(? AS BLOB) AS blob")) {
        sqlite3_bind_text64(statement->get(), 1, bytes.data(), bytes.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_blob64(statement->get(), 2, bytes.data(), bytes.size(), SQLITE_STATIC);
        expect_json_rows(*statement);
    }

    // The bytes as the page's values.
    Json values = Json::parse(bytes, nullptr, false);
    if (values.is_discarded() || !values.is_array() || values.size() > 16) return 0;
    std::string query = "SELECT 0";
    for (std::size_t i = 0; i < values.size(); ++i) query += ", ?";
    auto statement = connection().prepare_one(query);
    if (!statement) std::abort();
    if (!kelm::sql::bind_values(*statement, values)) std::abort();
    expect_json_rows(*statement);
    return 0;
}
