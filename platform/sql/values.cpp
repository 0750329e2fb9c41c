#include "values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/text/text.hpp"

namespace kelm::sql {

namespace {

// The most room reserved ahead of a result: beyond it a result grows by the
// string's own doubling.
constexpr std::size_t reserved_limit = 64 << 20;

int bind_one(sqlite3_stmt* stmt, int index, const shell::Json& value) {
    using shell::Json;
    switch (value.type()) {
        case Json::value_t::null:
            return sqlite3_bind_null(stmt, index);
        case Json::value_t::boolean:
            return sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
            }
            return sqlite3_bind_double(stmt, index, static_cast<double>(u));
        }
        case Json::value_t::number_float:
            return sqlite3_bind_double(stmt, index, value.get<double>());
        case Json::value_t::string: {
            // The value outlives the statement's run, so SQLite need not copy it.
            const auto& s = value.get_ref<const std::string&>();
            return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        default: {
            std::string json = value.dump();
            return sqlite3_bind_text64(stmt, index, json.data(), json.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
    }
}

void append_number(std::string& out, auto value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// A REAL keeps a floating-point form ("2.0", not "2"); JSON has no infinity.
void append_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::size_t start = out.size();
    append_number(out, value);
    if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

void append_text(std::string& out, std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) {
        text::append_json_string(out, bytes);
    } else {
        text::append_json_string(out, text::utf8_lossy(bytes));
    }
}

void append_blob(std::string& out, const unsigned char* bytes, int size) {
    out += '[';
    for (int i = 0; i < size; ++i) {
        if (i) out += ',';
        append_number(out, static_cast<unsigned>(bytes[i]));
    }
    out += ']';
}

void append_column(std::string& out, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            append_number(out, sqlite3_column_int64(stmt, i));
            break;
        case SQLITE_FLOAT:
            append_real(out, sqlite3_column_double(stmt, i));
            break;
        case SQLITE_TEXT: {
            auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            append_text(out, std::string_view(
                                 data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
            break;
        }
        case SQLITE_BLOB: {
            auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            append_blob(out, data, sqlite3_column_bytes(stmt, i));
            break;
        }
        default:
            out += "null";
    }
}

// Room for the next row. From 1 MiB up to the reserve limit a result grows
// eightfold, not by the string's own doubling: each growth copies the result
// into fresh memory that must be paged in, while room that stays unused is
// never paged in (though Windows counts it against the commit limit).
void make_room(std::string& out) {
    constexpr std::size_t large = 1 << 20;
    constexpr std::size_t row_room = 64 << 10;
    if (out.capacity() >= large && out.capacity() < reserved_limit &&
        out.capacity() - out.size() < row_room) {
        out.reserve(std::min(8 * out.capacity(), reserved_limit));
    }
}

Result<void> write_rows_into(Connection& connection, Statement& statement, std::string& out) {
    sqlite3_stmt* stmt = statement.get();
    out += '[';
    std::vector<std::string> keys;
    bool first_row = true;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        if (first_row) {
            int columns = sqlite3_column_count(stmt);
            keys.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                keys.push_back(text::json_string(text::utf8_lossy(name ? name : "")) + ':');
            }
        } else {
            out += ',';
        }
        first_row = false;
        make_room(out);
        out += '{';
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i) out += ',';
            out += keys[i];
            append_column(out, stmt, static_cast<int>(i));
        }
        out += '}';
    }
    if (rc != SQLITE_DONE) return std::unexpected(connection.error());
    out += ']';
    return {};
}

}  // namespace

Result<void> bind_values(Statement& statement, const shell::Json& values) {
    int wanted = sqlite3_bind_parameter_count(statement.get());
    if (static_cast<std::size_t>(wanted) != values.size()) {
        return std::unexpected(
            text::fill("the statement takes {} values, but {} were given", wanted, values.size()));
    }
    for (int i = 0; i < wanted; ++i) {
        int rc = bind_one(statement.get(), i + 1, values[static_cast<std::size_t>(i)]);
        if (rc != SQLITE_OK) return std::unexpected(sqlite3_errstr(rc));
    }
    return {};
}

Result<void> write_rows(Connection& connection, Statement& statement, std::string& out) {
    // The result is built in place, with room for as much as this thread's
    // last result: a page that selects the same rows again grows and copies
    // nothing, and pages of the room that stay unused are never touched.
    thread_local std::size_t last_size = 0;
    out.reserve(out.size() + last_size);
    std::size_t start = out.size();
    auto written = write_rows_into(connection, statement, out);
    last_size = std::min(out.size() - start, reserved_limit);
    return written;
}

}  // namespace kelm::sql
