/*
 * Exposes each registered TVirtualData source to the SQLite engine as a virtual table of one
 * module on one connection. TSQLiteModule registers the module with itself as client data and
 * keeps the TSQLiteVirtualTable objects. DoCreateTable runs CREATE VIRTUAL TABLE, and the engine
 * answers by calling CreateTable, which looks up the registered table and declares its columns.
 * For each statement the engine plans with BestIndex, which stores a constraint set in the data
 * and hands back its number as idxNum. It then opens cursors whose Filter passes that number and
 * the argument values to OpenScan, and Next, Eof and Column walk that scan. The engine's table and
 * cursor objects carry an Owner pointer back to these C++ objects, and the static callbacks in
 * kModule turn every exception into an engine error code and message.
 */
#include "VirtualTableModule.h"

#include <algorithm>
#include <optional>

#include "vquery/SQLiteError.h"
#include "vquery/VirtualDeclaration.h"
#include "vquery/VirtualNames.h"
#include "platform/EConvertError.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

// StrValue is cleared first so that a number never carries text from an earlier read into the same
// TVirtualValue; any storage type not handled below becomes vrNull.
void ReadEngineValue(sqlite3_value* value, TVirtualValue& out) {
    out.StrValue.clear();
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            out.ValueType = TVirtualType::vrInteger;
            out.IntValue = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            out.ValueType = TVirtualType::vrFloat;
            out.FloatValue = sqlite3_value_double(value);
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            out.ValueType = TVirtualType::vrString;
            // The length comes from sqlite3_value_bytes, taken after sqlite3_value_text, so zero
            // bytes inside the text are kept and the count matches the converted text.
            out.StrValue.assign(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
            const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
            // An empty blob is still a blob: it sorts after every number and text.
            out.ValueType = TVirtualType::vrBlob;
            // A zero-length blob can come with a null pointer, so nothing is assigned and StrValue
            // stays as cleared above.
            if (size > 0) out.StrValue.assign(blob, size);
            break;
        }
        default: out.ValueType = TVirtualType::vrNull; break;
    }
}

// The filter values of one call of the engine.
class TEngineValues final : public TVirtualValueSource {
public:
    // Argument indexes are 1-based, matching the argvIndex values BestIndex hands out.
    TEngineValues(int argc, sqlite3_value** argv) : FArgc(argc), FArgv(argv) {}
    void Read(int argIndex, TVirtualValue& value) const override {
        // An index outside 1..argc reads as NULL instead of touching argv; with argc 2, index 3
        // gives vrNull.
        if (argIndex < 1 || argIndex > FArgc) {
            value.ValueType = TVirtualType::vrNull;
            return;
        }
        ReadEngineValue(FArgv[argIndex - 1], value);
    }

private:
    int FArgc;
    sqlite3_value** FArgv;
};

// Any other operator gives nullopt, and BestIndex then leaves that constraint to the engine.
std::optional<TVirtualOperation> OperationOf(unsigned char op) {
    switch (op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: return TVirtualOperation::Equal;
        case SQLITE_INDEX_CONSTRAINT_GT: return TVirtualOperation::Greater;
        case SQLITE_INDEX_CONSTRAINT_LE: return TVirtualOperation::LessOrEqual;
        case SQLITE_INDEX_CONSTRAINT_LT: return TVirtualOperation::Less;
        case SQLITE_INDEX_CONSTRAINT_GE: return TVirtualOperation::GreaterOrEqual;
        case SQLITE_INDEX_CONSTRAINT_NE: return TVirtualOperation::NotEqual;
        case SQLITE_INDEX_CONSTRAINT_ISNOTNULL: return TVirtualOperation::IsNotNull;
        case SQLITE_INDEX_CONSTRAINT_ISNULL: return TVirtualOperation::IsNull;
        default: return std::nullopt;
    }
}

// Names compare without case; every name but the three built-ins is vcCustom, which BestIndex
// leaves to the engine on text columns.
TVirtualCollationType CollationOf(std::string_view name) {
    if (SameText(name, "BINARY")) return TVirtualCollationType::vcBinary;
    if (SameText(name, "NOCASE")) return TVirtualCollationType::vcNocase;
    if (SameText(name, "RTRIM")) return TVirtualCollationType::vcRTrim;
    return TVirtualCollationType::vcCustom;
}

// Only constraints on these types can become the sort item of a constraint set.
bool IsSimpleCompare(TFieldType t) {
    using F = TFieldType;
    return IsTextType(t) || IsIntegerType(t) || t == F::Single || t == F::Double || t == F::Date || t == F::Time ||
           t == F::DateTime || t == F::Memo || t == F::WideMemo;
}

// Counts the operations whose enumerator values lie from 1 to 5 as ordering comparisons, so
// reordering TVirtualOperation changes which constraints can pick a local index.
bool IsOrdering(TVirtualOperation op) {
    return static_cast<int>(op) >= 1 && static_cast<int>(op) <= 5;
}

// kNoRow marks "no row", so it and anything above it, like any negative id, is rejected.
TRowId RowIdOf(sqlite3_int64 id) {
    if (id < 0 || id >= static_cast<sqlite3_int64>(kNoRow)) throw Exception("Record not found");
    return static_cast<TRowId>(id);
}

// ("", "T") gives "T"; ("aux", "T") gives "aux.T".
std::string QualifiedNameOf(const std::string& schema, const std::string& table) {
    return schema.empty() ? table : schema + "." + table;
}

// Empty or "main" in any case both mean the main database and map to the empty string; other names
// go through NormalizeName.
std::string SchemaOf(std::string_view schemaName) {
    return schemaName.empty() || SameText(schemaName, "main") ? std::string() : NormalizeName(schemaName);
}

// The earlier message is freed first because the engine owns zErrMsg and frees only the last one
// set.
void SetTableError(sqlite3_vtab* table, const char* message) {
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%s", message);
}

// Runs a callback's work: no exception crosses into the engine, each becomes its error.
template <class Work>
int Guarded(sqlite3_vtab* table, Work&& work) {
    try {
        work();
        return SQLITE_OK;
    } catch (const ESQLiteError& e) {
        SetTableError(table, e.what());
        // An ESQLiteError keeps its own engine code; any other exception reports SQLITE_ERROR.
        return e.Code();
    } catch (const std::exception& e) {
        SetTableError(table, e.what());
        return SQLITE_ERROR;
    } catch (...) {
        SetTableError(table, "Unknown error");
        return SQLITE_ERROR;
    }
}

// The engine's table object: created with the table's declaration, freed when the engine
// disconnects or drops the table. It is the engine's, so that closing the connection after
// the module is gone touches nothing of the module's.
struct TEngineTable : sqlite3_vtab {
    // Read back by TSQLiteVirtualTable::Of for every table-level callback.
    TSQLiteVirtualTable* Owner = nullptr;
};

// Create and connect: the engine passes the module, database and table names.
int CreateTable(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** result, char** error) {
    // Serves both xCreate and xConnect, so creating a table and reconnecting later both do the
    // same lookup and declaration.
    try {
        auto& module = *static_cast<TSQLiteModule*>(aux);
        // Too few arguments, or no registered table of that name, fails with SQLITE_ERROR and no
        // message.
        if (argc < 3) return SQLITE_ERROR;
        TSQLiteVirtualTable* table = module.FindTable(SchemaOf(argv[1]), argv[2]);
        if (!table) return SQLITE_ERROR;
        // The declaration runs before anything is allocated, so a throwing Declare leaks nothing.
        table->Declare(db);
        auto engineTable = std::make_unique<TEngineTable>();
        engineTable->Owner = table;
        *result = engineTable.release();
        return SQLITE_OK;
    } catch (const ESQLiteError& e) {
        *error = sqlite3_mprintf("%s", e.what());
        return e.Code();
    } catch (const std::exception& e) {
        *error = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    } catch (...) {
        *error = sqlite3_mprintf("%s", "Unknown error");
        return SQLITE_ERROR;
    }
}

int BestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
    return Guarded(table, [&] { TSQLiteVirtualTable::Of(table).BestIndex(info); });
}

// Frees the engine's table object only: the registration stays.
int Disconnect(sqlite3_vtab* table) {
    // Takes back the object released in CreateTable and deletes it at scope end; the cast holds
    // because each table object this module hands out is a TEngineTable.
    const std::unique_ptr<TEngineTable> owned(static_cast<TEngineTable*>(table));
    return SQLITE_OK;
}

int Destroy(sqlite3_vtab* table) {
    // The engine object is freed only if clearing the plans succeeded; on failure the engine still
    // holds it, so the zErrMsg set on it stays readable.
    const int rc = Guarded(table, [&] { TSQLiteVirtualTable::Of(table).Destroyed(); });
    if (rc == SQLITE_OK) Disconnect(table);
    return rc;
}

int Open(sqlite3_vtab* table, sqlite3_vtab_cursor** cursor) {
    // The cursor stays owned by the table's FCursors; the engine only gets the address of its
    // embedded engine object.
    return Guarded(table, [&] { *cursor = TSQLiteVirtualTable::Of(table).OpenCursor().EngineCursor(); });
}

int Close(sqlite3_vtab_cursor* cursor) {
    // The table pointer is read first because CloseCursor destroys the cursor, and with it the
    // engine object, before any error would be recorded.
    sqlite3_vtab* table = cursor->pVtab;
    return Guarded(table, [&] {
        TSQLiteVirtualTableCursor& c = TSQLiteVirtualTableCursor::Of(cursor);
        c.Table().CloseCursor(c);
    });
}

int Filter(sqlite3_vtab_cursor* cursor, int planNumber, const char*, int argc, sqlite3_value** argv) {
    try {
        // planNumber is the idxNum BestIndex returned, and argv holds the values in the argvIndex
        // order it assigned.
        TSQLiteVirtualTableCursor::Of(cursor).Filter(planNumber, argc, argv);
        return SQLITE_OK;
    } catch (const EConvertError& e) {
        // The text says which value could not be read; without it the job logs a bare
        // "constraint failed".
        SetTableError(cursor->pVtab, e.what());
        return SQLITE_CONSTRAINT;
    } catch (const std::exception& e) {
        SetTableError(cursor->pVtab, e.what());
        return SQLITE_ERROR;
    } catch (...) {
        SetTableError(cursor->pVtab, "Unknown error");
        return SQLITE_ERROR;
    }
}

int Next(sqlite3_vtab_cursor* cursor) {
    return Guarded(cursor->pVtab, [&] { TSQLiteVirtualTableCursor::Of(cursor).Next(); });
}

int Eof(sqlite3_vtab_cursor* cursor) { return TSQLiteVirtualTableCursor::Of(cursor).Eof() ? 1 : 0; }

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
    try {
        TSQLiteVirtualTableCursor::Of(cursor).Column(context, column);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        // Errors go to the result context rather than zErrMsg; -1 lets the engine take the message
        // up to its terminating zero.
        sqlite3_result_error(context, e.what(), -1);
        return SQLITE_ERROR;
    } catch (...) {
        sqlite3_result_error(context, "Unknown error", -1);
        return SQLITE_ERROR;
    }
}

int RowId(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowId) {
    *rowId = TSQLiteVirtualTableCursor::Of(cursor).Row();
    return SQLITE_OK;
}

int Update(sqlite3_vtab* table, int argc, sqlite3_value** argv, sqlite3_int64* rowId) {
    return Guarded(table, [&] { TSQLiteVirtualTable::Of(table).Update(argc, argv, rowId); });
}

// The result sets have no transactions of their own: a write is final at once.
int Transaction(sqlite3_vtab*) { return SQLITE_OK; }
// Renaming is accepted and changes nothing on the module's side.
int Rename(sqlite3_vtab*, const char*) { return SQLITE_OK; }
int Savepoint(sqlite3_vtab*, int) { return SQLITE_OK; }

// Returning 0 tells the engine there is no overloaded function, so it uses its own.
int FindFunction(sqlite3_vtab*, int, const char*, void (**)(sqlite3_context*, int, sqlite3_value**), void**) {
    return 0;
}

// Version 2 makes the engine call the savepoint callbacks, all of which succeed at once like the
// transaction ones.
const sqlite3_module kModule = {
    /* iVersion */ 2,
    /* xCreate */ CreateTable,
    /* xConnect */ CreateTable,
    /* xBestIndex */ BestIndex,
    /* xDisconnect */ Disconnect,
    /* xDestroy */ Destroy,
    /* xOpen */ Open,
    /* xClose */ Close,
    /* xFilter */ Filter,
    /* xNext */ Next,
    /* xEof */ Eof,
    /* xColumn */ Column,
    /* xRowid */ RowId,
    /* xUpdate */ Update,
    /* xBegin */ Transaction,
    /* xSync */ Transaction,
    /* xCommit */ Transaction,
    /* xRollback */ Transaction,
    /* xFindFunction */ FindFunction,
    /* xRename */ Rename,
    /* xSavepoint */ Savepoint,
    /* xRelease */ Savepoint,
    /* xRollbackTo */ Savepoint,
    /* xShadowName */ nullptr,
};

}  // namespace

// --- cursor ---------------------------------------------------------------------------------

TSQLiteVirtualTableCursor::TSQLiteVirtualTableCursor(TSQLiteVirtualTable& table) : FEngine{}, FTable(table) {
    // Links the engine's cursor object back to this cursor; the engine keeps &FEngine, so the
    // cursor is not copyable and lives behind a unique_ptr in FCursors.
    FEngine.Owner = this;
}

TSQLiteVirtualTableCursor& TSQLiteVirtualTableCursor::Of(sqlite3_vtab_cursor* cursor) {
    return *static_cast<TEngineCursor*>(cursor)->Owner;
}

void TSQLiteVirtualTableCursor::Filter(int planNumber, int argc, sqlite3_value** argv) {
    // Each call restarts this cursor's own FScan with the constraint set stored under planNumber.
    FTable.Data().OpenScan(FScan, planNumber, TEngineValues(argc, argv));
}

void TSQLiteVirtualTableCursor::Next() { FTable.Data().Next(FScan); }

void TSQLiteVirtualTableCursor::Column(sqlite3_context* context, int column) {
    const TVirtualData& data = FTable.Data();
    // No current row, or a column index outside the field list, yields NULL rather than an error.
    if (FScan.Row == kNoRow || column < 0 || static_cast<size_t>(column) >= data.Fields().size()) {
        sqlite3_result_null(context);
        return;
    }
    // FBuffer is the cursor's own, so a value the data builds there is not overwritten by another
    // cursor's read.
    const TVirtualFieldValue v = data.FieldValue(FScan.Row, static_cast<size_t>(column), FBuffer);
    // Bytes from the row store stay where they are while the source holds the row.
    const auto destructor = v.Transient ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (v.ValueType) {
        case TVirtualType::vrInteger: sqlite3_result_int64(context, v.IntValue); break;
        case TVirtualType::vrFloat: sqlite3_result_double(context, v.FloatValue); break;
        case TVirtualType::vrString:
            // The text goes with its byte size and SQLITE_UTF8, so it needs no terminating zero.
            sqlite3_result_text64(context, v.Bytes.data(), v.Bytes.size(), destructor, SQLITE_UTF8);
            break;
        case TVirtualType::vrBlob: sqlite3_result_blob64(context, v.Bytes.data(), v.Bytes.size(), destructor); break;
        case TVirtualType::vrNull: sqlite3_result_null(context); break;
    }
}

// --- table ----------------------------------------------------------------------------------

TSQLiteVirtualTable::TSQLiteVirtualTable(std::string schemaName, std::string tableName, std::unique_ptr<TVirtualData> data)
    : FSchemaName(std::move(schemaName)), FTableName(std::move(tableName)), FData(std::move(data)) {}

TSQLiteVirtualTable::~TSQLiteVirtualTable() = default;

std::string TSQLiteVirtualTable::QualifiedName() const { return QualifiedNameOf(FSchemaName, FTableName); }

TSQLiteVirtualTable& TSQLiteVirtualTable::Of(sqlite3_vtab* table) { return *static_cast<TEngineTable*>(table)->Owner; }

void TSQLiteVirtualTable::Declare(sqlite3* db) {
    // A copy, since DescribeFields may replace the list that Fields returns.
    const std::vector<TVirtualFieldDesc> before = FData->Fields();
    FData->DescribeFields();
    // The engine connects again after a schema change and then plans its statements anew;
    // plans made for other columns go.
    const std::vector<TVirtualFieldDesc>& after = FData->Fields();
    // The four-iterator std::equal is also false when the counts differ, so adding or removing a
    // column clears every plan.
    const bool sameColumns = std::equal(before.begin(), before.end(), after.begin(), after.end(), [](const auto& a, const auto& b) {
        return a.Name == b.Name && a.DataType == b.DataType && a.ActualIndex == b.ActualIndex;
    });
    if (!sameColumns) FData->ClearPlans();
    const std::string declaration = VirtualTableDeclaration(FData->Fields());
    const int rc = sqlite3_declare_vtab(db, declaration.c_str());
    if (rc != SQLITE_OK) throw ESQLiteError(sqlite3_errmsg(db), rc);
    // Must follow the declaration while still inside xCreate or xConnect; it lets Update raise
    // constraint errors that honour ON CONFLICT.
    sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, 1);
}

void TSQLiteVirtualTable::Destroyed() { FData->ClearPlans(); }

void TSQLiteVirtualTable::BestIndex(sqlite3_index_info* info) {
    const std::vector<TVirtualFieldDesc>& fields = FData->Fields();
    // One slot per engine constraint, so Items[i] matches aConstraint[i]; slots that are skipped
    // stay unused.
    TVirtualConstraint set;
    set.Items.resize(static_cast<size_t>(info->nConstraint));
    // Each accepted constraint gets the next argument number, starting at 1.
    int arguments = 0;
    double cost = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        const auto op = OperationOf(c.op);
        // Skips unusable constraints, the rowid column (iColumn -1), columns outside the field
        // list and operators the module does not handle.
        if (!c.usable || c.iColumn < 0 || static_cast<size_t>(c.iColumn) >= fields.size() || !op) continue;
        const TVirtualFieldDesc& field = fields[static_cast<size_t>(c.iColumn)];
        // The engine may report no collation; BINARY is then assumed.
        const char* collation = sqlite3_vtab_collation(info, i);
        TVirtualConstraintItem& item = set.Items[static_cast<size_t>(i)];
        item.Operation = *op;
        item.CollationName = collation ? collation : "BINARY";
        item.Collation = CollationOf(item.CollationName);
        // A collation the module does not know is the engine's to apply; so is "<>" on text,
        // for which the engine reports BINARY whatever the condition's collation.
        if (field.Storage == TStorageClass::Text &&
            (item.Collation == TVirtualCollationType::vcCustom || item.Operation == TVirtualOperation::NotEqual))
            continue;
        item.FieldIndex = c.iColumn;
        item.ArgIndex = ++arguments;
        item.SimpleCompare = IsSimpleCompare(field.DataType);
        // A key or auto-increment column costs 5, any other 10; an equality on a key plus a range
        // on a plain column costs 15.
        cost += field.IsKey || field.IsAutoIncrement ? 5 : 10;
        // The first ordering constraint on a simple-compare column, by its position i, becomes the
        // sort item.
        if (set.SortItemIndex < 0 && item.SimpleCompare && IsOrdering(item.Operation)) set.SortItemIndex = i;
    }
    // With no accepted constraint, idxNum, argvIndex and estimatedCost keep the engine's defaults,
    // a full scan.
    if (arguments == 0) return;
    // Without a local index the sort item is dropped and the cost multiplied by 100, so 15 becomes
    // 1500 and the engine prefers a plan that can use an index.
    if (set.SortItemIndex >= 0 && FData->CanUseLocalIndex()) {
        FData->FindOrAddLocalIndex(set);
    } else {
        set.SortItemIndex = -1;
        cost *= 100;
    }
    for (int i = 0; i < info->nConstraint; ++i) {
        const TVirtualConstraintItem& item = set.Items[static_cast<size_t>(i)];
        if (!item.Used()) continue;
        info->aConstraintUsage[i].argvIndex = item.ArgIndex;
        // A number against a text column is the engine's to compare (TVirtualCompareKind::Engine):
        // it checks conditions on text columns again.
        info->aConstraintUsage[i].omit = fields[static_cast<size_t>(item.FieldIndex)].Storage != TStorageClass::Text;
    }
    info->estimatedCost = cost;
    // The set is stored in the data, and its number comes back to Filter as planNumber.
    info->idxNum = FData->AddConstraint(set);
}

TSQLiteVirtualTableCursor& TSQLiteVirtualTable::OpenCursor() {
    // Only the first cursor saves the position, so nested cursors of a self-join do not overwrite
    // it.
    if (FCursors.empty()) FSavedPosition = FData->SourcePosition();
    // Kept by unique_ptr so the cursor's address stays fixed while the vector grows.
    FCursors.push_back(std::make_unique<TSQLiteVirtualTableCursor>(*this));
    return *FCursors.back();
}

void TSQLiteVirtualTable::CloseCursor(TSQLiteVirtualTableCursor& cursor) {
    const auto it = std::find_if(FCursors.begin(), FCursors.end(), [&](const auto& c) { return c.get() == &cursor; });
    if (it != FCursors.end()) FCursors.erase(it);
    // A cursor not in the list is ignored; once the last one closes, the source goes back to the
    // position saved in OpenCursor.
    if (FCursors.empty()) FData->RestoreSourcePosition(FSavedPosition);
}

void TSQLiteVirtualTable::Update(int argc, sqlite3_value** argv, sqlite3_int64* rowId) {
    // One argument means DELETE of the row whose id is argv[0].
    if (argc == 1) {
        FData->DeleteRow(RowIdOf(sqlite3_value_int64(argv[0])));
        return;
    }
    // argv[2] onward are column values in declaration order; columns with no argument keep a
    // default TVirtualValue.
    std::vector<TVirtualValue> values(FData->Fields().size());
    for (size_t i = 0; i < values.size() && static_cast<int>(i) + 2 < argc; ++i) ReadEngineValue(argv[i + 2], values[i]);
    // A NULL old row id means INSERT; a new row id given by the statement is refused, and the one
    // InsertRow returns goes back to the engine.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL) throw Exception("The row id of a new row cannot be given");
        *rowId = FData->InsertRow(values);
        return;
    }
    // Otherwise it is an UPDATE, and argv[1], the new row id, must equal the old one.
    const sqlite3_int64 old = sqlite3_value_int64(argv[0]);
    if (sqlite3_value_int64(argv[1]) != old) throw Exception("The row id of a row cannot be changed");
    FData->EditRow(RowIdOf(old), values);
}

// --- module ---------------------------------------------------------------------------------

TSQLiteModule::TSQLiteModule(sqlite3* db) : FDb(db) {
    // this becomes the aux pointer CreateTable receives; the null destructor means the engine
    // never frees the module.
    const int rc = sqlite3_create_module_v2(db, kModuleName, &kModule, this, nullptr);
    if (rc != SQLITE_OK) throw ESQLiteError(sqlite3_errmsg(db), rc);
}

TSQLiteModule::~TSQLiteModule() = default;

void TSQLiteModule::RegisterVirtualData(std::string_view schemaName, std::string_view tableName,
                                        std::unique_ptr<TVirtualData> data) {
    if (tableName.empty()) throw Exception("Table name cannot be empty");
    if (!data) throw Exception("Table " + std::string(tableName) + " has no source");
    std::string schema = SchemaOf(schemaName);
    std::string table = NormalizeName(tableName);
    // Uses FindTable's matching, so "T" without a schema clashes with an already registered
    // "aux.T" and the other way round.
    if (FindTable(schema, table)) throw Exception("Table " + QualifiedNameOf(schema, table) + " already registered");
    FTables.push_back(std::make_unique<TSQLiteVirtualTable>(std::move(schema), std::move(table), std::move(data)));
}

TSQLiteVirtualTable* TSQLiteModule::FindTable(std::string_view schemaName, std::string_view tableName) const {
    const std::string schema = SchemaOf(schemaName);
    const std::string table = NormalizeName(tableName);
    // A table registered without a schema also matches any schema asked for; the first match in
    // registration order wins.
    for (const auto& t : FTables)
        if (SameText(t->TableName(), table) &&
            (schema.empty() || t->SchemaName().empty() || SameText(t->SchemaName(), schema)))
            return t.get();
    return nullptr;
}

void TSQLiteModule::DoCreateTable(std::string_view schemaName, std::string_view tableName) {
    TSQLiteVirtualTable* table = FindTable(schemaName, tableName);
    if (!table)
        throw Exception("Table " + QualifiedNameOf(SchemaOf(schemaName), NormalizeName(tableName)) + " is not found");
    const std::string& schema = table->SchemaName();
    // Each schema other than main is attached once as an in-memory database, so the virtual table
    // has a database to live in; FAttachedSchemas remembers which, compared without case.
    if (!schema.empty() && std::none_of(FAttachedSchemas.begin(), FAttachedSchemas.end(),
                                        [&](const std::string& s) { return SameText(s, schema); })) {
        Exec("ATTACH DATABASE ':memory:' AS " + schema);
        FAttachedSchemas.push_back(schema);
    }
    // This statement makes the engine call CreateTable, which finds this same table.
    Exec("CREATE VIRTUAL TABLE " + table->QualifiedName() + " USING " + kModuleName);
}

void TSQLiteModule::DoDropTable(std::string_view schemaName, std::string_view tableName) {
    TSQLiteVirtualTable* table = FindTable(schemaName, tableName);
    if (!table)
        throw Exception("Table " + QualifiedNameOf(SchemaOf(schemaName), NormalizeName(tableName)) + " is not found");
    // The drop comes first because the engine's Destroy reaches into this table object; IF EXISTS
    // lets a table that was never created still be unregistered.
    Exec("DROP TABLE IF EXISTS " + table->QualifiedName());
    // Erasing frees the TSQLiteVirtualTable and with it its data.
    FTables.erase(std::find_if(FTables.begin(), FTables.end(), [&](const auto& t) { return t.get() == table; }));
}

void TSQLiteModule::Exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    // sqlite3_exec's own message is preferred, falling back to sqlite3_errmsg; it is freed before
    // throwing with the extended error code.
    const std::string text = message ? message : sqlite3_errmsg(FDb);
    sqlite3_free(message);
    throw ESQLiteError(text, sqlite3_extended_errcode(FDb));
}

}  // namespace iqo
