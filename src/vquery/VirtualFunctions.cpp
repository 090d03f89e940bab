/*
 * Keeps the scalar functions and collations of an SQLite connection and supplies the default
 * mathematical ones. Each registration lives in a heap entry whose address SQLite holds as user
 * data; CallFunction and CallCollation cast it back, convert the engine's arguments, run the
 * stored std::function and report its result. Entries registered before Bind reach the connection
 * when Bind runs, and those registered while FDb is set reach it at once. Clear removes every name
 * from an open connection before freeing the entries.
 */
#include "VirtualFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "vquery/SQLiteError.h"
#include "vquery/VirtualCompare.h"
#include "platform/CodePage.h"
#include "platform/TextUtils.h"

namespace iqo {

// Both texts are upper-cased and then compared with the binary collation type of CompareText, so
// "abc" and "ABC" compare equal.
int UniNoCaseCompare(std::string_view a, std::string_view b) {
    return CompareText(UpperCase(a), UpperCase(b), TVirtualCollationType::vcBinary);
}

namespace {

using TEntry = TVirtualFunctionRegistry::TFunctionEntry;
using TCollationEntry = TVirtualFunctionRegistry::TCollationEntry;

TVirtualValue Null() { return {}; }

// Infinite and NaN results become NULL. This is how the defaults turn a domain error into NULL:
// SQRT(-1) gives NaN and LOG(0) gives minus infinity.
TVirtualValue Float(double value) {
    if (!std::isfinite(value)) return Null();
    TVirtualValue v;
    v.ValueType = TVirtualType::vrFloat;
    v.FloatValue = value;
    return v;
}

TVirtualValue Integer(int64_t value) {
    TVirtualValue v;
    v.ValueType = TVirtualType::vrInteger;
    v.IntValue = value;
    return v;
}

// A whole number within the 64-bit range as an integer; anything else is a domain error.
TVirtualValue WholeNumber(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The negated comparison also rejects NaN. 2^63 itself is out of range because it exceeds the
    // largest int64_t, while -2^63 is exactly representable and is accepted.
    if (!(value >= -kLimit && value < kLimit)) return Null();
    return Integer(static_cast<int64_t>(value));
}

bool AnyNull(const std::vector<TVirtualValue>& args) {
    return std::any_of(args.begin(), args.end(), [](const TVirtualValue& v) { return v.ValueType == TVirtualType::vrNull; });
}

// The default functions give NULL for a NULL argument.
template <class F>
TVirtualFunction NullSafe(F f) {
    // Every argument is checked, not only the ones f reads, before f is called.
    return [f](const std::vector<TVirtualValue>& args) { return AnyNull(args) ? Null() : f(args); };
}

TVirtualFunction Unary(double (*f)(double)) {
    // FloatValue is SQLite's double conversion, so a text argument '2.5' is read as 2.5.
    return NullSafe([f](const std::vector<TVirtualValue>& a) { return Float(f(a[0].FloatValue)); });
}

TVirtualValue ReadArgument(sqlite3_value* value) {
    TVirtualValue v;
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: v.ValueType = TVirtualType::vrInteger; break;
        case SQLITE_FLOAT: v.ValueType = TVirtualType::vrFloat; break;
        case SQLITE_TEXT: v.ValueType = TVirtualType::vrString; break;
        case SQLITE_BLOB: v.ValueType = TVirtualType::vrBlob; break;
        // A NULL, or any other type code, returns the default-constructed value, the same value
        // that Null() gives.
        default: return v;
    }
    if (v.ValueType == TVirtualType::vrString || v.ValueType == TVirtualType::vrBlob) {
        // The pointer is fetched before sqlite3_value_bytes, which is the order SQLite needs for
        // the byte count to match that pointer's encoding.
        const void* bytes = v.ValueType == TVirtualType::vrString ? static_cast<const void*>(sqlite3_value_text(value))
                                                                  : sqlite3_value_blob(value);
        // A zero-length blob can yield a null pointer; StrValue then stays empty.
        if (bytes) v.StrValue.assign(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    // Both numeric conversions are taken for every non-NULL type, so a function can read IntValue
    // or FloatValue whatever the argument's storage type.
    v.IntValue = sqlite3_value_int64(value);
    v.FloatValue = sqlite3_value_double(value);
    return v;
}

void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* entry = static_cast<const TEntry*>(sqlite3_user_data(context));
    try {
        std::vector<TVirtualValue> args;
        args.reserve(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) args.push_back(ReadArgument(argv[i]));
        // Any std::exception thrown by the function or by a conversion becomes an SQL error that
        // carries its message.
        const TVirtualValue r = entry->Function(args);
        switch (r.ValueType) {
            case TVirtualType::vrNull: sqlite3_result_null(context); break;
            case TVirtualType::vrInteger: sqlite3_result_int64(context, r.IntValue); break;
            case TVirtualType::vrFloat: sqlite3_result_double(context, r.FloatValue); break;
            case TVirtualType::vrString:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because r is
                // destroyed when this function returns.
                sqlite3_result_text64(context, r.StrValue.data(), r.StrValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case TVirtualType::vrBlob:
                sqlite3_result_blob64(context, r.StrValue.data(), r.StrValue.size(), SQLITE_TRANSIENT);
                break;
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

int CallCollation(void* user, int lengthA, const void* a, int lengthB, const void* b) {
    const auto* entry = static_cast<const TCollationEntry*>(user);
    try {
        return entry->Compare(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                              std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
    } catch (const std::exception&) {
        // A collation cannot report an error to the engine; equal is the neutral answer.
        return 0;
    }
}

template <class List, class Match>
auto FindEntry(List& list, Match match) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return match(*e); });
}

}  // namespace

TVirtualFunctionRegistry::TVirtualFunctionRegistry() = default;

TVirtualFunctionRegistry::~TVirtualFunctionRegistry() = default;

void TVirtualFunctionRegistry::RegisterFunction(const std::string& name, int argCount, TVirtualFunction function) {
    auto entry = std::make_unique<TEntry>(TEntry{name, argCount, std::move(function)});
    // The new entry is bound before it enters the list. If binding throws, the list is left
    // unchanged. If binding succeeds, the engine already points at the new entry when the old one
    // is freed below.
    if (FDb) BindFunction(*entry);
    // An entry matches by SameText on the name and by the exact argument count, so the same name
    // with another count is kept as a separate entry.
    const auto it = FindEntry(FFunctions, [&](const TEntry& e) { return SameText(e.Name, name) && e.ArgCount == argCount; });
    if (it != FFunctions.end()) *it = std::move(entry);
    else FFunctions.push_back(std::move(entry));
}

void TVirtualFunctionRegistry::RegisterCollation(const std::string& name, TVirtualCollation compare) {
    auto entry = std::make_unique<TCollationEntry>(TCollationEntry{name, std::move(compare)});
    if (FDb) BindCollation(*entry);
    const auto it = FindEntry(FCollations, [&](const TCollationEntry& e) { return SameText(e.Name, name); });
    if (it != FCollations.end()) *it = std::move(entry);
    else FCollations.push_back(std::move(entry));
}

void TVirtualFunctionRegistry::RegisterAnsiCollation(const std::string& name, TVirtualCollation compare) {
    RegisterCollation(name, [compare = std::move(compare)](std::string_view a, std::string_view b) {
        return compare(Utf8ToAnsi(a), Utf8ToAnsi(b));
    });
}

void TVirtualFunctionRegistry::RegisterWideCollation(const std::string& name, TVirtualWideCollation compare) {
    RegisterCollation(name, [compare = std::move(compare)](std::string_view a, std::string_view b) {
        return compare(Utf8ToUtf16(a), Utf8ToUtf16(b));
    });
}

void TVirtualFunctionRegistry::RegisterDefaults() {
    RegisterCollation("UniNoCase", UniNoCaseCompare);
    RegisterFunction("COS", 1, Unary([](double x) { return std::cos(x); }));
    RegisterFunction("SIN", 1, Unary([](double x) { return std::sin(x); }));
    RegisterFunction("TAN", 1, Unary([](double x) { return std::tan(x); }));
    // tan(0) is 0, so COT(0) is infinite, and Float turns that into NULL.
    RegisterFunction("COT", 1, Unary([](double x) { return 1 / std::tan(x); }));
    RegisterFunction("ACOS", 1, Unary([](double x) { return std::acos(x); }));
    RegisterFunction("ASIN", 1, Unary([](double x) { return std::asin(x); }));
    RegisterFunction("ATAN", 1, Unary([](double x) { return std::atan(x); }));
    RegisterFunction("DEGREES", 1, Unary([](double x) { return x * 180 / std::numbers::pi; }));
    RegisterFunction("RADIANS", 1, Unary([](double x) { return x * std::numbers::pi / 180; }));
    RegisterFunction("SQRT", 1, Unary([](double x) { return std::sqrt(x); }));
    RegisterFunction("EXP", 1, Unary([](double x) { return std::exp(x); }));
    RegisterFunction("LOG", 1, Unary([](double x) { return std::log(x); }));
    RegisterFunction("LOG10", 1, Unary([](double x) { return std::log10(x); }));
    RegisterFunction("ATAN2", 2, NullSafe([](const std::vector<TVirtualValue>& a) {
        return Float(std::atan2(a[0].FloatValue, a[1].FloatValue));
    }));
    RegisterFunction("POWER", 2, NullSafe([](const std::vector<TVirtualValue>& a) {
        return Float(std::pow(a[0].FloatValue, a[1].FloatValue));
    }));
    RegisterFunction("TRUNCATE", 2, NullSafe([](const std::vector<TVirtualValue>& a) {
        // The digit count is read from IntValue. TRUNCATE(3.789, 2) takes p = 100 and trunc(378.9)
        // = 378, giving 3.78. A negative count cuts left of the point, so TRUNCATE(1234, -2) gives
        // 1200.
        const double p = std::pow(10.0, static_cast<double>(a[1].IntValue));
        return Float(std::trunc(a[0].FloatValue * p) / p);
    }));
    // The power of ten in single precision, and the default rounding mode: ties to even.
    RegisterFunction("ROUND", 2, NullSafe([](const std::vector<TVirtualValue>& a) {
        const double p = static_cast<double>(std::pow(10.0f, static_cast<float>(a[1].IntValue)));
        // ROUND(2.5, 0) gives 2 and ROUND(3.5, 0) gives 4.
        return Float(std::nearbyint(a[0].FloatValue * p) / p);
    }));
    RegisterFunction("CEILING", 1, NullSafe([](const std::vector<TVirtualValue>& a) {
        return WholeNumber(std::ceil(a[0].FloatValue));
    }));
    RegisterFunction("FLOOR", 1, NullSafe([](const std::vector<TVirtualValue>& a) {
        return WholeNumber(std::floor(a[0].FloatValue));
    }));
    // Both arguments as the engine's integers (a real toward zero); the sign of the dividend.
    RegisterFunction("MOD", 2, NullSafe([](const std::vector<TVirtualValue>& a) {
        const int64_t x = a[0].IntValue, y = a[1].IntValue;
        if (y == 0) return Null();
        // A divisor of -1 is answered 0 directly, so INT64_MIN % -1, which is undefined in C++,
        // never runs. Examples: MOD(-7, 3) = -1, MOD(7, -3) = 1, and MOD(7.9, 3) reads 7 and gives
        // 1.
        return Integer(y == -1 ? 0 : x % y);
    }));
    RegisterFunction("SIGN", 1, NullSafe([](const std::vector<TVirtualValue>& a) {
        const double x = a[0].FloatValue;
        // The difference of the two comparisons gives 1, 0 or -1. NaN compares false both ways and
        // gives 0.
        return Integer((x > 0) - (x < 0));
    }));
    // The generator is shared through shared_ptr, so every copy of the RAND closure advances the
    // same state.
    auto random = std::make_shared<std::mt19937_64>(std::random_device{}());
    RegisterFunction("RAND", 0, [random](const std::vector<TVirtualValue>&) {
        // The result is in [0, 1).
        return Float(std::uniform_real_distribution<double>(0.0, 1.0)(*random));
    });
}

void TVirtualFunctionRegistry::Bind(sqlite3* db) {
    FDb = db;
    // Entries are bound in list order. If one bind throws, the earlier ones stay registered and
    // FDb stays set.
    for (auto& f : FFunctions) BindFunction(*f);
    for (auto& c : FCollations) BindCollation(*c);
}

void TVirtualFunctionRegistry::Clear() {
    if (FDb) {
        // Null callbacks remove each name from the connection, so SQLite keeps no pointer into the
        // entries that are cleared below.
        for (const auto& f : FFunctions)
            sqlite3_create_function_v2(FDb, f->Name.c_str(), f->ArgCount, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
        for (const auto& c : FCollations)
            sqlite3_create_collation_v2(FDb, c->Name.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
    }
    FFunctions.clear();
    FCollations.clear();
}

void TVirtualFunctionRegistry::BindFunction(TEntry& entry) {
    // The entry's address is the user data that CallFunction reads back. The null destroy callback
    // leaves ownership of the entry with the registry.
    const int rc = sqlite3_create_function_v2(FDb, entry.Name.c_str(), entry.ArgCount, SQLITE_UTF8, &entry, CallFunction,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw ESQLiteError(sqlite3_errmsg(FDb), sqlite3_extended_errcode(FDb));
}

void TVirtualFunctionRegistry::BindCollation(TCollationEntry& entry) {
    const int rc = sqlite3_create_collation_v2(FDb, entry.Name.c_str(), SQLITE_UTF8, &entry, CallCollation, nullptr);
    if (rc != SQLITE_OK) throw ESQLiteError(sqlite3_errmsg(FDb), sqlite3_extended_errcode(FDb));
}

}  // namespace iqo
