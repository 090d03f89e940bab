/*
 * Builds the CREATE TABLE text that declares a virtual table to the engine from a list of field
 * descriptions. VirtualTypeText maps each field's data type to a type name, adding the length, the
 * scale or both in parentheses through three small helpers. VirtualTableDeclaration joins the
 * normalized column names with their type texts and the NOT NULL and PRIMARY KEY flags. A single
 * key column carries its own PRIMARY KEY clause, while two or more keys get a trailing table
 * constraint that lists them in field order.
 */
#include "VirtualDeclaration.h"

#include "vquery/VirtualNames.h"

namespace iqo {

namespace {

std::string WithLength(const char* name, const TVirtualFieldDesc& f) {
    return std::string(name) + "(" + std::to_string(f.Length) + ")";
}

std::string WithLengthAndScale(const char* name, const TVirtualFieldDesc& f) {
    return std::string(name) + "(" + std::to_string(f.Length) + ", " + std::to_string(f.Scale) + ")";
}

std::string WithScaleIfAny(const char* name, const TVirtualFieldDesc& f) {
    // A scale of 0 gives the bare name: a DateTime field with Scale 3 gives "DATETIME(3)", and
    // with Scale 0 just "DATETIME".
    return f.Scale != 0 ? std::string(name) + "(" + std::to_string(f.Scale) + ")" : std::string(name);
}

}  // namespace

std::string VirtualTypeText(const TVirtualFieldDesc& f) {
    using F = TFieldType;
    switch (f.DataType) {
        case F::AnsiString: return WithLength("VARCHAR", f);
        case F::AnsiStringLong: return WithLength("EXTVARCHAR", f);
        case F::WideString: return WithLength("WVARCHAR", f);
        case F::WideStringLong: return WithLength("EXTWVARCHAR", f);
        case F::FixedAnsiChar: return WithLength("CHAR", f);
        case F::FixedWideChar: return WithLength("WCHAR", f);
        case F::Int8: return "TINYINT";
        case F::Int16: return "SMALLINT";
        case F::Int32: return "INTEGER";
        case F::Int64: return "BIGINT";
        case F::UInt8: return "BYTE";
        case F::UInt16: return "WORD";
        case F::UInt32: return "LONGWORD";
        case F::UInt64: return "UBIGINT";
        case F::Single: return "REAL";
        // Length 15 with Scale 2 gives "NUMERIC(15, 2)"; Length 15 with Scale 0 gives "FLOAT(15,
        // 0)".
        case F::Double: return WithLengthAndScale(f.Scale == 0 ? "FLOAT" : "NUMERIC", f);
        case F::Extended: return "EXTENDED";
        case F::Currency: return "MONEY";
        case F::Bcd: return WithLengthAndScale("BCD", f);
        case F::FmtBcd: return WithLengthAndScale("FMTBCD", f);
        case F::Date: return "DATE";
        case F::Time: return WithScaleIfAny("TIME", f);
        case F::DateTime: return WithScaleIfAny("DATETIME", f);
        case F::TimeStamp: return WithScaleIfAny("TIMESTAMP", f);
        case F::TimeStampOffset: return "TIMESTAMPOFFSET";
        case F::Boolean: return "BOOLEAN";
        case F::Bytes: return WithLength("BYTES", f);
        case F::VarBytes: return WithLength("VARBYTES", f);
        case F::VarBytesLong: return WithLength("EXTVARBYTES", f);
        case F::Blob: return "BLOB";
        case F::Memo: return "TEXT";
        case F::WideMemo: return "WTEXT";
        case F::Table: return "ATABLE";
        case F::Cursor: return "CURSOR";
        case F::Xml: return "XML";
        case F::Guid: return WithLength("GUID", f);
        // Any data type not listed above is declared as BLOB.
        default: return "BLOB";
    }
}

std::string VirtualTableDeclaration(const std::vector<TVirtualFieldDesc>& fields) {
    size_t keys = 0;
    // The keys are counted first because a lone key and several keys are declared differently;
    // IsKey adds 0 or 1 to the count.
    for (const TVirtualFieldDesc& f : fields) keys += f.IsKey;
    std::string text = "CREATE TABLE VT(";
    for (size_t i = 0; i < fields.size(); ++i) {
        const TVirtualFieldDesc& f = fields[i];
        if (i > 0) text += ", ";
        text += NormalizeName(f.Name);
        text += ' ';
        text += VirtualTypeText(f);
        const bool onlyKey = f.IsKey && keys == 1;
        // A required field gets NOT NULL unless it is the only key and of type Int32. That column
        // then reads "INTEGER PRIMARY KEY", the form SQLite treats as an alias of the rowid.
        if (f.Required && !(onlyKey && f.DataType == TFieldType::Int32)) text += " NOT NULL";
        if (onlyKey) text += " PRIMARY KEY";
    }
    // With keys A and B, the text ends "..., PRIMARY KEY(A, B))". With no key fields, neither
    // clause appears, and an empty field list gives "CREATE TABLE VT()".
    if (keys > 1) {
        text += ", PRIMARY KEY(";
        bool first = true;
        for (const TVirtualFieldDesc& f : fields) {
            if (!f.IsKey) continue;
            if (!first) text += ", ";
            text += NormalizeName(f.Name);
            first = false;
        }
        text += ')';
    }
    return text + ")";
}

}  // namespace iqo
