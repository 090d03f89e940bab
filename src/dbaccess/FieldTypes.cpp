/*
 * Maps each column value type to the way the row store keeps it, to a display name, to two range
 * tests and to the byte size that column descriptors report. The name table and both range tests
 * depend on the declaration order of TFieldType's members, so reordering the enum changes their
 * results without any compile error.
 */
#include "FieldTypes.h"

namespace iqo {

TStorageClass StorageClassOf(TFieldType t) {
    using F = TFieldType;
    // The cases list every member that has a storage class. Unknown, Object, Reference, Array,
    // Table and Cursor fall to the default and get None.
    switch (t) {
        case F::Int8: case F::Int16: case F::Int32: case F::Int64:
        case F::UInt8: case F::UInt16: case F::UInt32: case F::UInt64:
        case F::Boolean:
            return TStorageClass::Integer;
        case F::Single: case F::Double: case F::Extended:
            return TStorageClass::Float;
        case F::Currency: case F::Bcd:
            return TStorageClass::Currency;
        case F::Date: case F::Time: case F::DateTime: case F::TimeStamp: case F::TimeStampOffset:
            return TStorageClass::DateTime;
        case F::FmtBcd:
            return TStorageClass::Decimal;
        case F::AnsiString: case F::AnsiStringLong: case F::WideString: case F::WideStringLong:
        case F::FixedAnsiChar: case F::FixedWideChar: case F::Memo: case F::WideMemo:
        case F::Guid: case F::Variant: case F::Xml:
            return TStorageClass::Text;
        case F::Bytes: case F::VarBytes: case F::VarBytesLong: case F::Blob:
            return TStorageClass::Bytes;
        default:
            return TStorageClass::None;
    }
}

const char* FieldTypeName(TFieldType t) {
    // The names follow the enum's members one for one, so a member's integer value indexes its
    // name: Int32 is 9, which gives "Int32".
    static const char* const kNames[] = {
        "Unknown", "AnsiString", "AnsiStringLong", "WideString", "WideStringLong", "FixedAnsiChar", "FixedWideChar",
        "Int8", "Int16", "Int32", "Int64", "UInt8", "UInt16", "UInt32", "UInt64",
        "Single", "Double", "Extended", "Currency", "Bcd", "FmtBcd",
        "Date", "Time", "DateTime", "TimeStamp", "TimeStampOffset", "Boolean",
        "Bytes", "VarBytes", "VarBytesLong", "Blob", "Memo", "WideMemo",
        "Variant", "Object", "Reference", "Array", "Table", "Guid", "Cursor", "Xml"};
    return kNames[static_cast<int>(t)];
}

// This covers the six string members by declaration order; Memo, WideMemo, Guid and Xml are
// outside the range.
bool IsTextType(TFieldType t) { return t >= TFieldType::AnsiString && t <= TFieldType::FixedWideChar; }
// This covers the eight signed and unsigned integer members by declaration order; Boolean, which
// comes later, is not included.
bool IsIntegerType(TFieldType t) { return t >= TFieldType::Int8 && t <= TFieldType::UInt64; }

int32_t FieldValueSize(TFieldType t, int length, TProviderKind provider) {
    using F = TFieldType;
    // These three providers report an 8-bit integer as one byte; every other provider reports two.
    const bool odbcBased = provider == TProviderKind::SQLServer || provider == TProviderKind::ODBC ||
                           provider == TProviderKind::Access;
    switch (t) {
        case F::Int8: case F::UInt8: return odbcBased ? 1 : 2;
        case F::Int16: case F::UInt16: case F::Boolean: return 2;
        case F::Int32: case F::UInt32: case F::Single: return 4;
        case F::Int64: case F::UInt64: case F::Double: case F::Currency: case F::Bcd:
        case F::Date: case F::Time: case F::DateTime: return 8;
        case F::Extended: return 10;
        case F::TimeStamp: return 16;
        case F::FmtBcd: return 34;
        // A text size is the length plus a fixed overhead: an AnsiString of length 10 gives 13,
        // and a WideString of length 10 gives 2*10+4 = 24.
        case F::AnsiString: case F::FixedAnsiChar: return length + 3;
        case F::WideString: case F::FixedWideChar: return 2 * length + 4;
        case F::Bytes: return length + 2;
        // A VarBytes of length 10 gives 13 under InterBase and 12 under every other provider.
        case F::VarBytes: return length + (provider == TProviderKind::InterBase ? 3 : 2);
        // The long variants report 6 whatever their length.
        case F::AnsiStringLong: case F::WideStringLong: case F::VarBytesLong: return 6;
        // Members not listed, such as Blob, Memo or TimeStampOffset, report 4.
        default: return 4;
    }
}

}  // namespace iqo
