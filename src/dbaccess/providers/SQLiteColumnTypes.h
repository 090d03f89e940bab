#pragma once

#include <sqlite3.h>

#include "dbaccess/ColumnDescriptor.h"

namespace iqo {

// The kinds of value a result column of the engine can hold, one bit each, so that a column's
// kinds collect as a set. A column of the engine takes any value whatever its declared type,
// and integers beyond 2^53 are told apart because a double does not hold them exactly.
enum TSQLiteValueKind : unsigned {
    kSQLiteInteger = 1,
    kSQLiteWideInteger = 2,
    kSQLiteReal = 4,
    kSQLiteText = 8,
    kSQLiteBlob = 16,
};

// The kind of the value of a stepped statement's column; 0 for NULL.
unsigned SQLiteValueKindOf(sqlite3_stmt* statement, int column);

// The type, length, scale and Fixed flag that a declared type ("NUMERIC(10,2)") gives; names
// outside the known list follow the engine's type affinity rules.
void DescribeSQLiteDeclaredType(const char* declared, TColumnDescriptor& column);

// Settles a column's type from its declared type (Unknown when it has none, as expressions)
// and the kinds of every value it holds, so that the column's type holds every value unchanged:
// - no declared type: only integers give Int64, integers and reals Double, no value Memo;
// - a declared integer type (Boolean among them) that meets a real becomes Double;
// - a declared floating-point type that meets an integer beyond 2^53 becomes Int64;
// - numbers of both kinds where some integer lies beyond 2^53 become Memo (their texts);
// - a declared numeric or currency type, or no declared type, that meets text becomes Memo,
//   and one that meets a blob becomes Blob (every other value as the bytes of its text);
// - text, byte, date and Guid types keep their declared type.
void SettleSQLiteColumnType(TColumnDescriptor& column, unsigned kinds);

}  // namespace iqo
