#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dbaccess/ColumnDescriptor.h"
#include "dbaccess/RowStore.h"

namespace iqo {

// A row of engine values that outlives the statement's next step.
class TSQLiteValueRow {
public:
    explicit TSQLiteValueRow(sqlite3_stmt* stmt);

    size_t Size() const { return FValues.size(); }
    sqlite3_value* operator[](int column) const { return FValues[static_cast<size_t>(column)].get(); }

private:
    struct TFree {
        void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
    };
    std::vector<std::unique_ptr<sqlite3_value, TFree>> FValues;
};

// Reads the engine's current row into a row of the combined query's result, by the settled
// type of each column: 8-bit text reduced to Windows-1252 (what the code page lacks becomes
// "?") and cut to the column's length in bytes, wide text cut to its length in characters,
// integers in the column's width, Currency and Bcd scaled to 4 decimals (ties to even),
// dates read from their texts by the date-text rule, bytes cut to the column's length.
// Raises EConvertError for a date text or decimal that does not read.
class TVirtualValueImporter {
public:
    explicit TVirtualValueImporter(const std::vector<TColumnDescriptor>& columns) : FColumns(columns) {}

    void Import(sqlite3_stmt* stmt, TRowStore::TRowBuilder& row);
    // The same from a kept row.
    void Import(const TSQLiteValueRow& values, TRowStore::TRowBuilder& row);

private:
    template <class Values>
    void ImportValues(const Values& values, TRowStore::TRowBuilder& row);

    const std::vector<TColumnDescriptor>& FColumns;
    // Reused for every value, so that text conversions allocate only while values grow.
    std::string FAnsi;
};

}  // namespace iqo
