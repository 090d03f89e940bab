/*
 * Holds one provider session: Open runs the connect call through a connect attempt and keeps the
 * session it returns, and Close has every attached query close before the session goes. The
 * canceller is the one state read from other threads, guarded by its own lock and swapped from the
 * attempt's to the session's once the connect succeeds.
 */
#include "DbConnection.h"

#include <algorithm>

#include "ConnectAttempt.h"
#include "DbQuery.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

TDbConnection::TDbConnection() = default;

TDbConnection::~TDbConnection() {
    Close();
    // Queries still attached lose their pointer, so none reaches a destroyed connection.
    for (TDbQuery* q : FQueries) q->FConnection = nullptr;
}

void TDbConnection::SetProviderName(std::string_view name) { FProviderName = Trim(name); }

void TDbConnection::SetDatabase(std::string_view database) { FParams.Database = Trim(database); }

// While the session opens, the canceller is the attempt's: a stop or a time limit need not
// wait for the provider's connect time-out.
void TDbConnection::Open() {
    if (FSession) return;
    const auto attempt = std::make_shared<TConnectAttempt>();
    SetCanceller(attempt);
    try {
        // The lambda captures copies of the name and parameters, so the connect call works on the
        // values set at this moment.
        FSession = attempt->Run([name = FProviderName, params = FParams] { return OpenProviderSession(name, params); });
    } catch (...) {
        // On failure no canceller remains, so Canceller reports none while closed.
        SetCanceller(nullptr);
        throw;
    }
    SetCanceller(FSession->Canceller());
}

void TDbConnection::SetCanceller(std::shared_ptr<TProviderCanceller> canceller) {
    std::lock_guard<std::mutex> lock(FCancellerLock);
    FCanceller = std::move(canceller);
}

void TDbConnection::Close() {
    if (!FSession) return;
    for (TDbQuery* q : FQueries) q->ConnectionClosing();
    SetCanceller(nullptr);
    FSession.reset();
}

std::shared_ptr<TProviderCanceller> TDbConnection::Canceller() const {
    std::lock_guard<std::mutex> lock(FCancellerLock);
    return FCanceller;
}

TProviderSession& TDbConnection::Session() {
    if (!FSession) throw Exception("Connection is not opened");
    return *FSession;
}

TProviderKind TDbConnection::ProviderKind() const {
    return FSession ? FSession->Kind() : TProviderKind::Generic;
}

void TDbConnection::Attach(TDbQuery* query) { FQueries.push_back(query); }

void TDbConnection::Detach(TDbQuery* query) {
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), query), FQueries.end());
}

}  // namespace iqo
