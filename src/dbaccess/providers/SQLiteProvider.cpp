#include "SQLiteProvider.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "DateTimeText.h"
#include "SQLiteColumnTypes.h"
#include "dbaccess/SQLiteCanceller.h"
#include "dbaccess/SQLiteColumnFlags.h"
#include "dbaccess/SQLiteHandles.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

[[noreturn]] void RaiseEngineError(sqlite3* db) { throw Exception(sqlite3_errmsg(db)); }

// An engine error, naming the PRAGMA that the guard below refused when it caused it.
[[noreturn]] void RaiseEngineError(sqlite3* db, const std::string& refused) {
    if (sqlite3_errcode(db) == SQLITE_AUTH && !refused.empty())
        throw Exception(std::string(sqlite3_errmsg(db)) + ": PRAGMA " + refused +
                        " changes the engine for the whole process and is refused");
    RaiseEngineError(db);
}

// The PRAGMAs that change the engine for the whole process, and so for every later widget and
// the combined query: a widget's SQL may not run them. The refused name goes to *refused.
int RefuseProcessWidePragmas(void* refused, int action, const char* pragma, const char*, const char*, const char*) {
    if (action != SQLITE_PRAGMA || !pragma) return SQLITE_OK;
    for (const char* processWide : {"hard_heap_limit", "soft_heap_limit", "threads", "temp_store_directory",
                                    "data_store_directory"})
        if (SameText(pragma, processWide)) {
            *static_cast<std::string*>(refused) = pragma;
            return SQLITE_DENY;
        }
    return SQLITE_OK;
}

// Dates are kept by the engine as text ("yyyy-mm-dd hh:nn:ss.zzz", "hh:nn:ss"), as a
// Julian day number (real) or as Unix seconds (integer). Fractions of a second are kept to
// the microsecond, rounded.
std::optional<TDateTime> DateTimeOfText(std::string_view s) {
    TDateTimeParts p;
    int microsecond = 0;
    auto number = [&](size_t& i, int digits, int& out) {
        out = 0;
        for (int k = 0; k < digits; ++k, ++i) {
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    size_t i = 0;
    bool hasDate = false;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!number(i, 4, p.Year) || s[i++] != '-' || !number(i, 2, p.Month) || s[i++] != '-' || !number(i, 2, p.Day))
            return std::nullopt;
        hasDate = true;
        if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    }
    if (i < s.size()) {
        if (!number(i, 2, p.Hour) || i >= s.size() || s[i++] != ':' || !number(i, 2, p.Minute)) return std::nullopt;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!number(i, 2, p.Second)) return std::nullopt;
            if (i < s.size() && s[i] == '.') {
                ++i;
                int digits = 0;
                bool roundUp = false;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    if (digits < 6) microsecond = microsecond * 10 + (s[i] - '0');
                    else if (digits == 6) roundUp = s[i] >= '5';
                    ++digits, ++i;
                }
                while (digits++ < 6) microsecond *= 10;
                microsecond += roundUp ? 1 : 0;
            }
        }
        if (i < s.size() && s[i] == 'Z') ++i;
    }
    if (i != s.size()) return std::nullopt;
    if (!hasDate) return TimeSerialOf(p.Hour, p.Minute, p.Second, microsecond);
    return DateTimeSerialOf(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, microsecond);
}

std::string GuidText(std::string_view v) {
    static const char kHex[] = "0123456789ABCDEF";
    if (v.size() == 16) {
        std::string s = "{";
        for (size_t i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
            s += kHex[static_cast<unsigned char>(v[i]) >> 4];
            s += kHex[static_cast<unsigned char>(v[i]) & 15];
        }
        return s + "}";
    }
    std::string s = UpperCaseAscii(Trim(v));
    if (s.size() == 36) s = "{" + s + "}";
    return s;
}

// A value as the engine gives it: its kind, then its 8 bytes (integer, real) or its bytes
// (text, blob).
struct TEngineValue {
    unsigned Kind = 0;
    int64_t Integer = 0;
    double Real = 0;
    std::string_view Bytes;
};

// The value of a stepped statement's column, of the kind given; its bytes are the engine's,
// valid until the next step.
TEngineValue EngineValue(sqlite3_stmt* s, int i, unsigned kind) {
    TEngineValue v;
    v.Kind = kind;
    if (kind & (kSQLiteInteger | kSQLiteWideInteger)) {
        v.Integer = sqlite3_column_int64(s, i);
    } else if (kind == kSQLiteReal) {
        v.Real = sqlite3_column_double(s, i);
    } else {
        const void* bytes = kind == kSQLiteBlob ? sqlite3_column_blob(s, i) : sqlite3_column_text(s, i);
        v.Bytes = std::string_view(static_cast<const char*>(bytes ? bytes : ""), static_cast<size_t>(sqlite3_column_bytes(s, i)));
    }
    return v;
}

// A value held until every row has been seen: its kind byte, then its 8 bytes or its bytes.
void HoldValue(const TEngineValue& v, std::string& out) {
    out.assign(1, static_cast<char>(v.Kind));
    if (v.Kind & (kSQLiteInteger | kSQLiteWideInteger)) out.append(reinterpret_cast<const char*>(&v.Integer), sizeof v.Integer);
    else if (v.Kind == kSQLiteReal) out.append(reinterpret_cast<const char*>(&v.Real), sizeof v.Real);
    else out.append(v.Bytes);
}

TEngineValue HeldValue(std::string_view held) {
    TEngineValue v;
    v.Kind = static_cast<unsigned char>(held[0]);
    held.remove_prefix(1);
    if (v.Kind & (kSQLiteInteger | kSQLiteWideInteger)) std::memcpy(&v.Integer, held.data(), sizeof v.Integer);
    else if (v.Kind == kSQLiteReal) std::memcpy(&v.Real, held.data(), sizeof v.Real);
    else v.Bytes = held;
    return v;
}

// The value as text: numbers in the engine's own text form, text and blobs as their bytes.
std::string_view TextOf(const TEngineValue& v, std::string& buffer) {
    if (v.Kind & (kSQLiteInteger | kSQLiteWideInteger)) return buffer = std::to_string(v.Integer);
    if (v.Kind == kSQLiteReal) {
        char text[40];
        sqlite3_snprintf(sizeof text, text, "%!.15g", v.Real);
        return buffer = text;
    }
    return v.Bytes;
}

// The largest whole currency value: its value times 10000 still fits a signed 64-bit integer.
constexpr int64_t kMaxWholeCurrency = INT64_MAX / 10000;

// A read transaction around both readings of a statement, so that they see the same rows;
// none when the connection is inside a transaction of its own already. Rolled back unless
// ended before.
class TSQLiteReadTransaction {
public:
    explicit TSQLiteReadTransaction(sqlite3* db) : FDb(db) {
        if (!sqlite3_get_autocommit(db)) return;
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) RaiseEngineError(db);
        FOpen = true;
    }
    ~TSQLiteReadTransaction() { End(); }
    TSQLiteReadTransaction(const TSQLiteReadTransaction&) = delete;
    TSQLiteReadTransaction& operator=(const TSQLiteReadTransaction&) = delete;

    // Nothing was written in it: ending it never fails in a way that matters to the rows read.
    void End() noexcept {
        if (FOpen) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        FOpen = false;
    }

private:
    sqlite3* FDb;
    bool FOpen = false;
};

// A statement's run. A column's type holds all its values, and the columns are described
// before the first row is read, so a statement that only reads is stepped twice inside one
// read transaction: once for the kinds of the values, then for the rows, each converted as it
// is read. A statement that writes runs once: its rows are held as the engine gives them
// until the last one, then converted.
class TSQLiteStatement : public TProviderStatement {
public:
    TSQLiteStatement(sqlite3* db, TSQLiteStatementHandle stmt, const std::string& refused)
        : FDb(db), FStmt(std::move(stmt)), FRefused(refused) {}
    ~TSQLiteStatement() override { Close(); }
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    std::vector<TColumnDescriptor> Describe() override {
        std::vector<TColumnDescriptor> columns;
        const int n = sqlite3_column_count(FStmt.get());
        FKinds.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) columns.push_back(DescribeColumn(i));
        return columns;
    }

    void Execute() override {
        Close();
        sqlite3_stmt* s = FStmt.get();
        FKinds.assign(static_cast<size_t>(sqlite3_column_count(s)), 0);
        try {
            if (sqlite3_stmt_readonly(s)) {
                FTransaction = std::make_unique<TSQLiteReadTransaction>(FDb);
                int step;
                while ((step = sqlite3_step(s)) == SQLITE_ROW)
                    for (size_t i = 0; i < FKinds.size(); ++i) FKinds[i] |= SQLiteValueKindOf(s, static_cast<int>(i));
                // A PRAGMA's table-valued form runs the PRAGMA, and meets the guard, only when stepped.
                if (step != SQLITE_DONE) RaiseEngineError(FDb, FRefused);
                sqlite3_reset(s);
            } else {
                Hold();
            }
        } catch (...) {
            Close();
            throw;
        }
        FColumns = Describe();
        FRunning = true;
    }

    bool Fetch(TRowStore& rows, size_t maxRows) override {
        if (!FRunning) return false;
        try {
            if (FHeld) FetchHeld(rows, maxRows);
            else FetchStepped(rows, maxRows);
        } catch (...) {
            Close();
            throw;
        }
        return true;
    }

    void Close() override {
        FRunning = false;
        FHeld.reset();
        FHeldNext = 0;
        sqlite3_reset(FStmt.get());
        FTransaction.reset();
    }

private:
    void Hold() {
        sqlite3_stmt* s = FStmt.get();
        FHeld = std::make_unique<TRowStore>(std::vector<TStorageClass>(FKinds.size(), TStorageClass::Bytes));
        TRowStore::TRowBuilder row(*FHeld);
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
            row.Clear();
            for (size_t i = 0; i < FKinds.size(); ++i) {
                const unsigned kind = SQLiteValueKindOf(s, static_cast<int>(i));
                if (kind == 0) continue;
                FKinds[i] |= kind;
                HoldValue(EngineValue(s, static_cast<int>(i), kind), row.BytesBuffer(i));
            }
            FHeld->Append(row);
        }
        if (step != SQLITE_DONE) RaiseEngineError(FDb, FRefused);
    }

    void FetchHeld(TRowStore& rows, size_t maxRows) {
        TRowStore::TRowBuilder row(rows);
        for (size_t n = 0; n < maxRows && FHeldNext < FHeld->Count(); ++n) {
            const TRowId id = FHeld->IdAt(FHeldNext++);
            row.Clear();
            for (size_t i = 0; i < FColumns.size(); ++i)
                if (!FHeld->IsNull(id, i)) ReadValue(i, HeldValue(FHeld->Bytes(id, i)), row);
            rows.Append(row);
        }
        if (FHeldNext == FHeld->Count()) Close();
    }

    void FetchStepped(TRowStore& rows, size_t maxRows) {
        sqlite3_stmt* s = FStmt.get();
        TRowStore::TRowBuilder row(rows);
        for (size_t n = 0; n < maxRows; ++n) {
            const int step = sqlite3_step(s);
            if (step == SQLITE_DONE) return Close();
            if (step != SQLITE_ROW) RaiseEngineError(FDb, FRefused);
            row.Clear();
            for (size_t i = 0; i < FColumns.size(); ++i) {
                const unsigned kind = SQLiteValueKindOf(s, static_cast<int>(i));
                if (kind == 0) continue;
                // Only a value that a function gives anew at each reading can differ.
                if ((kind & FKinds[i]) == 0)
                    throw Exception("Column " + FColumns[i].Name + " gave other values at its second reading");
                ReadValue(i, EngineValue(s, static_cast<int>(i), kind), row);
            }
            rows.Append(row);
        }
    }

    TColumnDescriptor DescribeColumn(int i) {
        sqlite3_stmt* s = FStmt.get();
        TColumnDescriptor c;
        c.Name = sqlite3_column_name(s, i);
        const char* table = sqlite3_column_table_name(s, i);
        const char* origin = sqlite3_column_origin_name(s, i);
        const char* decl = sqlite3_column_decltype(s, i);
        if (table && origin) {
            c.TableName = table;
            c.ActualName = origin;
            ReadSQLiteColumnFlags(FDb, s, i, c);
        }
        if (decl && *decl) DescribeSQLiteDeclaredType(decl, c);
        SettleSQLiteColumnType(c, FKinds[static_cast<size_t>(i)]);
        return c;
    }

    // The settled type holds the value's kind: an integer column meets integers only, a
    // floating-point or currency column numbers only.
    void ReadValue(size_t col, const TEngineValue& v, TRowStore::TRowBuilder& row) {
        const TColumnDescriptor& c = FColumns[col];
        switch (StorageClassOf(c.DataType)) {
            case TStorageClass::Integer:
                row.SetInteger(col, c.DataType == TFieldType::Boolean ? (v.Integer != 0) : v.Integer);
                break;
            case TStorageClass::Float:
                row.SetFloat(col, v.Kind == kSQLiteReal ? v.Real : static_cast<double>(v.Integer));
                break;
            case TStorageClass::Currency: row.SetInteger(col, CurrencyValue(v, c)); break;
            case TStorageClass::DateTime: row.SetFloat(col, DateTimeValue(v, c)); break;
            case TStorageClass::Text: {
                const std::string_view text = TextOf(v, FText);
                row.SetBytes(col, c.DataType == TFieldType::Guid ? std::string_view(FText = GuidText(text)) : text);
                break;
            }
            case TStorageClass::Bytes: row.SetBytes(col, TextOf(v, FText)); break;
            default: break;
        }
    }

    int64_t CurrencyValue(const TEngineValue& v, const TColumnDescriptor& c) {
        if (v.Kind == kSQLiteReal) {
            // Whole part and fraction apart: the product of the whole value and 10000 would
            // lose the last digits near the ends of the range.
            const double whole = std::trunc(v.Real);
            int64_t units = 0;
            if (std::fabs(whole) <= static_cast<double>(kMaxWholeCurrency) &&
                !__builtin_add_overflow(static_cast<int64_t>(whole) * 10000, std::llround((v.Real - whole) * 10000), &units))
                return units;
        } else if (v.Integer >= -kMaxWholeCurrency && v.Integer <= kMaxWholeCurrency) {
            return v.Integer * 10000;
        }
        throw Exception("Column " + c.Name + " holds '" + std::string(TextOf(v, FText)) +
                        "', which is outside the range of a currency value");
    }

    double DateTimeValue(const TEngineValue& v, const TColumnDescriptor& c) {
        if (v.Kind & (kSQLiteInteger | kSQLiteWideInteger)) {
            // Whole days and the seconds of the last one, counted without rounding.
            const int64_t day = v.Integer / 86400 - (v.Integer % 86400 < 0 ? 1 : 0);
            const int64_t second = v.Integer - day * 86400;
            return DateTimeFromDayCount(static_cast<double>(day + 25569) + static_cast<double>(second) / 86400.0);
        }
        if (v.Kind == kSQLiteReal) return DateTimeFromDayCount(v.Real - 2415018.5);
        const auto value = DateTimeOfText(Trim(v.Bytes));
        if (!value)
            throw Exception("Column " + c.Name + " holds '" + std::string(v.Bytes.substr(0, 100)) +
                            "', which is not a date or time");
        return *value;
    }

    sqlite3* FDb;
    TSQLiteStatementHandle FStmt;
    std::vector<unsigned> FKinds;  // per column: the kinds of its values, once executed
    const std::string& FRefused;   // the session's
    std::vector<TColumnDescriptor> FColumns;
    std::string FText;
    bool FRunning = false;                              // a run with rows left to fetch
    std::unique_ptr<TRowStore> FHeld;                   // a writing statement's rows as the engine gave them
    size_t FHeldNext = 0;                               // the next of them to convert
    std::unique_ptr<TSQLiteReadTransaction> FTransaction;  // around a reading statement's run
};

class TSQLiteSession : public TProviderSession {
public:
    explicit TSQLiteSession(const TConnectParams& params) {
        sqlite3* db = nullptr;
        // No CREATE flag: a path that names no database is an error, not a new empty file.
        const int rc = sqlite3_open_v2(params.Database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        FDb.reset(db);
        if (rc != SQLITE_OK) {
            const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            throw Exception(reason + ": " + params.Database);
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_set_authorizer(db, RefuseProcessWidePragmas, &FRefused);
        FCanceller = std::make_shared<TSQLiteCanceller>(db);
    }
    ~TSQLiteSession() override { FCanceller->Detach(); }
    TSQLiteSession(const TSQLiteSession&) = delete;
    TSQLiteSession& operator=(const TSQLiteSession&) = delete;

    TProviderKind Kind() const override { return TProviderKind::SQLite; }
    std::shared_ptr<TProviderCanceller> Canceller() override { return FCanceller; }

    std::unique_ptr<TProviderStatement> Prepare(const std::string& sql) override {
        sqlite3_stmt* stmt = nullptr;
        FRefused.clear();
        if (sqlite3_prepare_v2(FDb.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            RaiseEngineError(FDb.get(), FRefused);
        TSQLiteStatementHandle handle(stmt);
        if (!handle) throw Exception("No SQL statement provided");
        return std::make_unique<TSQLiteStatement>(FDb.get(), std::move(handle), FRefused);
    }

private:
    TSQLiteDatabaseHandle FDb;
    std::string FRefused;  // the PRAGMA the guard refused last
    std::shared_ptr<TSQLiteCanceller> FCanceller;
};

}  // namespace

std::unique_ptr<TProviderSession> OpenSQLiteSession(const TConnectParams& params) {
    return std::make_unique<TSQLiteSession>(params);
}

}  // namespace iqo
