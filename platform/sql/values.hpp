// The page's values in and rows out: JSON values bound to `?` parameters,
// and result rows written as JSON objects with their keys in column order.
#pragma once

#include <string>

#include "connection.hpp"
#include "platform/shell/json.hpp"

namespace kelm::sql {

// Binds the array's items to the statement's parameters in order: null as
// NULL, booleans as 1/0, integers within 64 bits as INTEGER, other numbers
// as REAL, strings as TEXT, arrays and objects as their JSON text. The
// count must match the statement's parameters.
Result<void> bind_values(Statement& statement, const shell::Json& values);

// Steps the statement to its end and appends its rows to `out` as a JSON
// array: NULL as null, numbers as numbers, TEXT as a string, BLOB as an
// array of byte values.
Result<void> write_rows(Connection& connection, Statement& statement, std::string& out);

}  // namespace kelm::sql
