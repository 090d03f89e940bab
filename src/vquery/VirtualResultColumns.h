#pragma once

#include <sqlite3.h>

#include <string_view>
#include <vector>

#include "dbaccess/ColumnDescriptor.h"
#include "vquery/VirtualSpecificTypes.h"
#include "vquery/VirtualValueImport.h"

namespace iqo {

// The column descriptors of the combined query's result, from the engine's names, origins,
// declared types and table-column metadata, and from the first row's values.

// A declared type read as a data type; -1 for a length or scale it does not give.
struct TDeclaredType {
    TFieldType DataType = TFieldType::Unknown;
    int Length = -1;
    int Scale = -1;
    bool Fixed = false;  // "CHAR", "WCHAR"
};

// Upper-cased, without quotes; "(a)" or "(a, b)" cut off as length and scale ("TIME(3)",
// "DATETIME(3)", "TIMESTAMP(3)": the scale). A name this system does not declare is looked
// up in the registry; a miss gives Unknown.
TDeclaredType ReadDeclaredType(std::string_view declared, const TSpecificTypeRegistry& specificTypes);

// Settles the data type, length, scale and size of a column of the given declared or
// derived type: Unknown is text, long text a memo, short byte columns blobs, lengths and
// scales within the type's bounds, long variants from 32 characters or bytes on.
void SettleResultColumnType(TColumnDescriptor& column, const TDeclaredType& type, bool useUnicode);

// Whether a column of the statement takes its type from its values (a computed column without
// declared type). Its type should come from all its values, not only the first: a sum whose
// first group is empty (0) must not make every later amount an integer.
bool HasColumnsTypedByValues(sqlite3_stmt* stmt);

// The storage class of each column that holds every value of the rows seen: Integer while all
// are integers, Float for integers and reals, Blob for blobs only, Text for any other mix, Null
// while all are NULL. Empty until the first row.
class TValueClasses {
public:
    // Takes in the values of the statement's current row.
    void Add(sqlite3_stmt* stmt);
    bool Empty() const { return FClasses.empty(); }
    int Of(int column) const { return FClasses[static_cast<size_t>(column)]; }
    // Whether the current row's values are of the classes seen.
    bool Hold(sqlite3_stmt* stmt) const;

private:
    std::vector<int> FClasses;
};

// The result's columns; the statement has been stepped once (hasRow: it gave a row), or, when
// valueClasses holds the classes of all the result's rows, to its end: columns typed by their
// values then take the class of all of them.
// ReadOnly marks every column outside the updating table, the first table met; a name met
// before gets "_1", "_2", ... as in every result set of the data layer.
std::vector<TColumnDescriptor> DescribeResultColumns(sqlite3* db, sqlite3_stmt* stmt, bool hasRow,
                                                     const TValueClasses& valueClasses,
                                                     const TSpecificTypeRegistry& specificTypes, bool useUnicode);

}  // namespace iqo
