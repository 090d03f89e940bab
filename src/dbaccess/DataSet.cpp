/*
 * Implements the cursor of a result set over its row store. Open resets the counters and lets
 * DoOpen set columns and rows. Close lets DoClose release the result and drops the store unless
 * KeepRowsWhenClosed says otherwise. Every move and end test goes through EnsureRow, which fetches
 * blocks until the position lands on a held row or the result ends. Value reads find the current
 * row through Bookmark, and TField forwards each read by column index.
 */
#include "DataSet.h"

#include <cmath>
#include <cstdio>

#include "platform/Exception.h"
#include "platform/RegionalSettings.h"
#include "platform/TextUtils.h"

namespace iqo {

const TColumnDescriptor& TField::Descriptor() const { return FDataSet->Columns()[FIndex]; }
bool TField::IsNull() const { return FDataSet->IsNull(FIndex); }
std::string TField::AsString() const { return FDataSet->AsString(FIndex); }
int64_t TField::AsInteger() const { return FDataSet->AsInteger(FIndex); }
double TField::AsFloat() const { return FDataSet->AsFloat(FIndex); }

// Each column is compared only with the ones before it, which are already unique, and retried with
// a rising suffix on its original name until nothing earlier matches: ID, id, ID become ID, id_1,
// ID_2, since the third clashes with ID and then with id_1.
void MakeColumnNamesUnique(std::vector<TColumnDescriptor>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        TColumnDescriptor& c = columns[i];
        const std::string base = c.Name;
        for (int n = 1;; ++n) {
            bool clash = false;
            for (size_t j = 0; j < i && !clash; ++j) clash = SameText(columns[j].Name, c.Name);
            if (!clash) break;
            c.Name = base + "_" + std::to_string(n);
        }
    }
}

TDataSet::~TDataSet() = default;

void TDataSet::SetForwardOnly(bool value) {
    if (FActive) throw Exception("Cannot change the reading of an open result set");
    FForwardOnly = value;
}

void TDataSet::Open() {
    if (FActive) return;
    FPosition = 0;
    FReleased = 0;
    FFetchedAll = false;
    DoOpen();
    // A DoOpen that set no columns still gets an empty row store, which EnsureRow and RecordCount
    // read.
    if (!FRows) SetColumns(FColumns);
    // Set only after DoOpen returns: when it raises, the result set stays closed and a later Open
    // starts over.
    FActive = true;
}

void TDataSet::Close() {
    if (!FActive) return;
    FActive = false;
    DoClose();
    if (!KeepRowsWhenClosed()) FRows.reset();
    FPosition = 0;
}

void TDataSet::SetColumns(std::vector<TColumnDescriptor> columns) {
    FColumns = std::move(columns);
    std::vector<TStorageClass> layout;
    layout.reserve(FColumns.size());
    for (const auto& c : FColumns) layout.push_back(StorageClassOf(c.DataType));
    FRows = std::make_unique<TRowStore>(std::move(layout));
}

int TDataSet::FindField(std::string_view name) const {
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (SameText(FColumns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

TField TDataSet::FieldByName(std::string_view name) const {
    const int index = FindField(name);
    if (index < 0) throw Exception("Field \"" + std::string(name) + "\" not found");
    return TField(*this, static_cast<size_t>(index));
}

bool TDataSet::EnsureRow() {
    if (!FActive || !FRows) return false;
    // Example on a forward-only reading with 1024 rows held and position 1024: the rows are
    // released (FReleased grows by 1024), the position returns to 0 and the next block fills the
    // store from its start.
    while (FPosition >= FRows->Count() && !FFetchedAll) {
        // Every row held has been passed: a forward-only reading needs none of them again.
        if (FForwardOnly && FRows->Count() > 0) {
            FReleased += FRows->Count();
            FRows->Clear();
            FPosition = 0;
        }
        if (!FetchMore()) FFetchedAll = true;
    }
    return FPosition < FRows->Count();
}

int64_t TDataSet::RecordCount() {
    if (!FActive) return 0;
    // Fetches to the end without moving the cursor. Rows fetched here are not released even when
    // forward-only, so the count is the released rows plus all held ones.
    while (!FFetchedAll)
        if (!FetchMore()) FFetchedAll = true;
    return static_cast<int64_t>(FReleased + FRows->Count());
}

void TDataSet::First() {
    // After a release, position 0 is the first row of a later block, not of the result.
    if (FReleased > 0) throw Exception("A forward-only result set cannot return to its first row");
    FPosition = 0;
}

// The next row is fetched at once, so that its values can be read without asking for Eof first.
void TDataSet::Next() {
    if (!EnsureRow()) return;
    ++FPosition;
    // Fetches the block the new position may need now, since Bookmark and the value reads are
    // const and see only rows already held.
    EnsureRow();
}

bool TDataSet::Eof() { return !EnsureRow(); }

TRowId TDataSet::Bookmark() const {
    if (!FActive || !FRows || FPosition >= FRows->Count()) return kNoRow;
    return FRows->IdAt(FPosition);
}

bool TDataSet::GotoBookmark(TRowId row) {
    // Row references start again with each block a forward-only reading fetches.
    if (!FActive || !FRows || row == kNoRow || FReleased > 0) return false;
    const auto pos = FRows->PositionOf(row);
    if (!pos) return false;
    FPosition = *pos;
    return true;
}

namespace {

[[noreturn]] void NoCurrentRow() { throw Exception("No current record"); }

}  // namespace

bool TDataSet::IsNull(size_t column) const {
    const TRowId id = Bookmark();
    if (id == kNoRow) NoCurrentRow();
    return FRows->IsNull(id, column);
}

int64_t TDataSet::AsInteger(size_t column) const {
    const TRowId id = Bookmark();
    if (id == kNoRow) NoCurrentRow();
    return FRows->Integer(id, column);
}

double TDataSet::AsFloat(size_t column) const {
    const TRowId id = Bookmark();
    if (id == kNoRow) NoCurrentRow();
    return FRows->Float(id, column);
}

std::string_view TDataSet::AsBytes(size_t column) const {
    const TRowId id = Bookmark();
    if (id == kNoRow) NoCurrentRow();
    return FRows->Bytes(id, column);
}

std::string TDataSet::AsString(size_t column) const {
    // Null values give empty text, as does a column of storage class None.
    if (IsNull(column)) return {};
    const TColumnDescriptor& c = FColumns[column];
    char buf[64];
    switch (StorageClassOf(c.DataType)) {
        case TStorageClass::Integer:
            if (c.DataType == TFieldType::Boolean) return AsInteger(column) ? "True" : "False";
            // UInt64 values sit in the signed slot; the cast shows a stored -1 as
            // 18446744073709551615.
            if (c.DataType == TFieldType::UInt64) return std::to_string(static_cast<uint64_t>(AsInteger(column)));
            return std::to_string(AsInteger(column));
        case TStorageClass::Float:
            std::snprintf(buf, sizeof buf, "%.15g", AsFloat(column));
            return buf;
        case TStorageClass::Currency: {
            // Currency is an integer of ten-thousandths: -12345 gives "-1.2345", -5000 gives
            // "-0.5000" then "-0.5", 300000 gives "30.0000" then "30". The trim stops at the
            // point, so zeros of the whole part stay.
            const int64_t v = AsInteger(column);
            std::snprintf(buf, sizeof buf, "%s%lld.%04lld", v < 0 ? "-" : "", std::llabs(v / 10000),
                          std::llabs(v % 10000));
            std::string s = buf;
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
            return s;
        }
        case TStorageClass::DateTime: return DateTimeToStr(AsFloat(column), RegionalSettings());
        case TStorageClass::None: return {};
        default: return std::string(AsBytes(column));
    }
}

}  // namespace iqo
