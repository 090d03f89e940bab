#include "DbQuery.h"

#include <cstdint>

#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

// The rows a forward-only query fetches at a time: enough that the per-block work vanishes,
// few enough that a block of wide rows stays small.
constexpr size_t kFetchBlockRows = 1024;

}  // namespace

TDbQuery::TDbQuery(TDbConnection* connection) { SetConnection(connection); }

TDbQuery::~TDbQuery() {
    Close();
    FStatement.reset();
    if (FConnection) FConnection->Detach(this);
}

void TDbQuery::SetConnection(TDbConnection* connection) {
    if (connection == FConnection) return;
    Close();
    FStatement.reset();
    if (FConnection) FConnection->Detach(this);
    FConnection = connection;
    if (FConnection) FConnection->Attach(this);
}

void TDbQuery::SetSQL(std::string sql) {
    Close();
    FStatement.reset();
    FSQL = std::move(sql);
}

TProviderKind TDbQuery::ProviderKind() const {
    return FConnection ? FConnection->ProviderKind() : TProviderKind::Generic;
}

void TDbQuery::ConnectionClosing() {
    Close();
    FStatement.reset();
}

void TDbQuery::Prepare() {
    if (FStatement) return;
    if (!FConnection) throw Exception("Connection is not defined");
    FConnection->Open();
    auto statement = FConnection->Session().Prepare(FSQL);
    SetColumns(Settle(statement->Describe()));
    FStatement = std::move(statement);
}

void TDbQuery::Unprepare() {
    Close();
    FStatement.reset();
}

void TDbQuery::DoOpen() {
    Prepare();
    if (Columns().empty()) throw Exception("SQL statement doesn't return rows");
    FStatement->Execute();
    SetColumns(Settle(FStatement->Describe()));
    // A forward-only query fetches its first block here: the server's work before the first
    // row, and its failure, belong to the open.
    if (ForwardOnly())
        FetchMore();
    else
        while (FStatement->Fetch(Rows(), SIZE_MAX)) {}
}

void TDbQuery::DoClose() {
    if (FStatement) FStatement->Close();
}

bool TDbQuery::FetchMore() { return FStatement && FStatement->Fetch(Rows(), kFetchBlockRows); }

std::vector<TColumnDescriptor> TDbQuery::Settle(std::vector<TColumnDescriptor> columns) const {
    const TProviderKind kind = ProviderKind();
    std::string updatingTable;
    for (const auto& c : columns)
        if (!c.TableName.empty()) {
            updatingTable = c.TableName;
            break;
        }
    for (size_t i = 0; i < columns.size(); ++i) {
        TColumnDescriptor& c = columns[i];
        c.FieldNo = static_cast<uint16_t>(i + 1);
        if (c.Size == 0) c.Size = FieldValueSize(c.DataType, c.Length, kind);
        c.ReadOnly = c.ReadOnly || c.TableName.empty() || !SameText(c.TableName, updatingTable);
    }
    MakeColumnNamesUnique(columns);
    return columns;
}

}  // namespace iqo
