#pragma once

// The combined query: SQL over result sets of the data layer, run by SQLite.
//
// How it works. TVirtualQuery opens a private in-memory SQLite database (TVirtualConnection,
// with defensive settings, the registered functions and collations) and registers each
// source result set with the virtual-table module (TSQLiteModule, VirtualTableModule.h) under
// its table name. Each table is a TVirtualData adapter (VirtualData.h) over the source's row
// store: it reads values by row id in place, so nothing is copied, and every cursor has a row
// of its own.
//
// Planning. For each plan the engine considers, xBestIndex hands the module the usable
// constraints. The module keeps those it can answer (a column compared with a value by =, <,
// <=, >, >=, <>, IS NULL or IS NOT NULL, under BINARY, NOCASE or RTRIM; the rest is left to
// the engine) as a constraint set, and idxNum is the set's number (from 1; the same plan
// gets the same number). When an item compares on a column that can be sorted, the set also
// gets a local index, named by its key: "COLUMN_op;" for every used item ("ACCNO_1;",
// "DOCDATE_4;DOCDATE_5;"), plus the collation's name for text under a collation other than
// BINARY. A local index is the source's row ids sorted by that column, with a sparse fence of
// sort keys to search; it is built at the first scan that uses it, never at planning.
//
// Cursors. xFilter copies the set of idxNum with this scan's values brought to the column's
// kind, then either walks the local index from the first candidate to the first row that
// fails the sorting item, or visits every row, testing each against the other items. A value
// that can never match (NULL, or text a number column cannot read) gives an empty scan.
// Cursors share the adapter but not their position; the source's own current row is saved
// when the first cursor opens and restored when the last one closes.
//
// Writing. INSERT, UPDATE and DELETE on a table go through xUpdate to the adapter, which
// converts each value to its column's type, skips read-only columns and changes the source's
// row store; local indexes are rebuilt when next used.
//
// The result. The last statement's columns are described from the engine's declared types
// and the sources' columns (VirtualResultColumns.h); its rows are read 25 at a time as they
// are consumed, imported into this result set's own row store (VirtualValueImport.h). A
// computed column is typed by all its values: a statement that only reads is then stepped to
// its end for the classes of the values and read again from its start.

#include <memory>
#include <string>
#include <vector>

#include "dbaccess/DataSet.h"
#include "dbaccess/SQLiteHandles.h"
#include "vquery/VirtualConnection.h"
#include "vquery/VirtualResultColumns.h"
#include "vquery/VirtualValueImport.h"

namespace iqo {

// One source of the combined query: a result set (borrowed, never freed here) and the name
// under which SQL sees it.
struct TDataSetLink {
    TDataSet* DataSet = nullptr;
    std::string TableName;
    std::string SchemaName;  // empty, or "main": no schema
};

// The ordered sources; an entry stays where it is while the list holds it.
class TDataSetLinks {
public:
    void Clear() { FLinks.clear(); }
    TDataSetLink& Add() { return *FLinks.emplace_back(std::make_unique<TDataSetLink>()); }
    size_t Count() const { return FLinks.size(); }
    TDataSetLink& operator[](size_t index) { return *FLinks[index]; }
    const TDataSetLink& operator[](size_t index) const { return *FLinks[index]; }

private:
    std::vector<std::unique_ptr<TDataSetLink>> FLinks;
};

enum class TTableCreationMode { cmAll, cmOnDemand };

struct TVirtualQueryOptions {
    // Every source is registered at open (so a name given twice fails in both modes); cmAll
    // creates every table, cmOnDemand only those the SQL text names, so that a source the
    // text does not use is never read and need not be open.
    TTableCreationMode TableCreationMode = TTableCreationMode::cmAll;
    // Open opens every source first.
    bool AutoOpenSources = false;
    // Text columns come back as WideString and WideMemo, whole, instead of 8-bit text.
    bool UseUnicode = false;
};

// The combined query: SQL over result sets seen as the tables of a private in-memory SQLite
// database. Open registers the sources, creates their tables, runs the SQL text's statements
// (a NUL ends the text) in turn and describes the last one's columns; rows are read from the
// engine 25 at a time as they are consumed (when a computed column takes its type from its
// values, after a first reading to the end for their classes, or all at open for a statement
// that writes); Close drops the tables and discards the database.
// Every failure raises an Exception with its text (engine errors as ESQLiteError with the
// engine's message).
class TVirtualQuery final : public TDataSet {
public:
    TVirtualQuery();
    ~TVirtualQuery() override;

    TDataSetLinks& SourceDataSets() { return FSources; }
    const TDataSetLinks& SourceDataSets() const { return FSources; }
    const std::string& SQL() const { return FSQL; }
    void SetSQL(std::string sql) { FSQL = std::move(sql); }
    TVirtualQueryOptions& Options() { return FOptions; }
    const TVirtualQueryOptions& Options() const { return FOptions; }

    // The internal connection, with its function and collation registries (registrations
    // are cleared when the query closes) and its registry of specific types.
    TVirtualConnection& Connection() { return FConnection; }
    // From any thread: interrupts the statement in progress (none while closed).
    std::shared_ptr<TProviderCanceller> Canceller() const { return FConnection.Canceller(); }
    TProviderKind ProviderKind() const override { return TProviderKind::Virtual; }

    static constexpr size_t kFetchBlock = 25;

protected:
    void DoOpen() override;
    void DoClose() override;
    bool FetchMore() override;

private:
    void RegisterSources();
    void CreateTables();
    void Execute();
    void Step();
    void TearDown();

    TDataSetLinks FSources;
    std::string FSQL;
    TVirtualQueryOptions FOptions;
    TVirtualConnection FConnection;
    TSQLiteStatementHandle FStatement;  // the last statement, until its last row is read
    bool FHasRow = false;
    std::unique_ptr<TVirtualValueImporter> FImporter;
    TValueClasses FRereadClasses;  // of a statement read a second time: what its rows must hold
};

}  // namespace iqo
