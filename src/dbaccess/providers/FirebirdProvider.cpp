#include "FirebirdProvider.h"

#include <mutex>
#include <set>
#include <thread>

#include "FbAttachment.h"
#include "FbCatalog.h"
#include "FbClientLibrary.h"
#include "FbStatement.h"
#include "FirebirdColumns.h"
#include "dbaccess/FirebirdClient.h"

namespace iqo {

namespace {


// A statement of the session. It is prepared, and its columns described, in a transaction of
// its own; each run then reads its rows in a fresh read-only, read-committed transaction,
// started by Execute and committed once Fetch has read the last row (rolled back when the run
// is closed before), so no transaction stays open between runs.
class TFirebirdStatement : public TProviderStatement {
public:
    TFirebirdStatement(std::shared_ptr<TFbAttachment> attachment, TFbCatalog& catalog, const std::string& sql)
        : FAttachment(std::move(attachment)), FStatement(FAttachment) {
        TFbTransaction transaction(*FAttachment);
        FStatement.Prepare(transaction, sql);
        std::set<std::string> tables;
        for (size_t i = 0; i < FStatement.ColumnCount(); ++i) {
            const XSQLVAR& column = FStatement.Column(i);
            if (column.relname_length > 0 && column.sqlname_length > 0)
                tables.emplace(column.relname, static_cast<size_t>(column.relname_length));
        }
        const auto baseColumns = catalog.BaseColumns(transaction, tables);
        for (size_t i = 0; i < FStatement.ColumnCount(); ++i) {
            const XSQLVAR& column = FStatement.Column(i);
            const auto base = baseColumns.find({std::string(column.relname, static_cast<size_t>(column.relname_length)),
                                                std::string(column.sqlname, static_cast<size_t>(column.sqlname_length))});
            FColumns.push_back(DescribeFirebirdColumn(column, base == baseColumns.end() ? nullptr : &base->second));
        }
        transaction.Commit();
        FReader = std::make_unique<TFirebirdRowReader>(FStatement, FColumns);
    }

    std::vector<TColumnDescriptor> Describe() override { return FColumns; }

    void Execute() override {
        FStatement.CloseCursor();
        FTransaction.reset();
        FTransaction = std::make_unique<TFbTransaction>(*FAttachment);
        FStatement.Execute(*FTransaction);
    }

    bool Fetch(TRowStore& rows, size_t maxRows) override {
        if (!FTransaction) return false;
        try {
            TRowStore::TRowBuilder row(rows);
            for (size_t n = 0; n < maxRows; ++n) {
                if (!FStatement.Fetch()) {
                    FStatement.CloseCursor();
                    FTransaction->Commit();
                    FTransaction.reset();
                    break;
                }
                FReader->Read(FStatement, row);
                rows.Append(row);
            }
        } catch (...) {
            Close();
            throw;
        }
        return true;
    }

    void Close() override {
        FStatement.CloseCursor();
        FTransaction.reset();
    }

private:
    std::shared_ptr<TFbAttachment> FAttachment;
    TFbStatement FStatement;
    std::vector<TColumnDescriptor> FColumns;
    std::unique_ptr<TFirebirdRowReader> FReader;
    // Declared last, so that it ends (rolled back when unfinished) before the statement goes.
    std::unique_ptr<TFbTransaction> FTransaction;
};

// fb_cancel_operation on the attachment: raise makes the statement in progress fail with
// "operation was cancelled"; abort closes the client's side of the link, which also ends a call
// that waits for a server that no longer answers. The client library stays loaded until the
// process ends, so its entry point outlives the session; the handle is only used while the
// session holds the attachment.
class TFbCanceller : public TProviderCanceller {
public:
    explicit TFbCanceller(TFbAttachment& attachment)
        : FCancelOperation(attachment.Api().fb_cancel_operation), FHandle(*attachment.Handle()) {}

    // Raised from a thread of its own, as the request travels over the attachment's link;
    // without the lock, so that a link that no longer answers never holds the session's end.
    void Cancel() override {
        isc_db_handle handle = Handle();
        if (!handle) return;
        std::thread([cancel = FCancelOperation, handle]() mutable {
            ISC_STATUS_ARRAY status;
            cancel(status, &handle, fb_cancel_raise);
        }).detach();
    }
    void Abort() override {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FHandle) return;
        ISC_STATUS_ARRAY status;
        FCancelOperation(status, &FHandle, fb_cancel_abort);
    }
    void Detach() {
        std::lock_guard<std::mutex> lock(FLock);
        FHandle = 0;
    }

private:
    isc_db_handle Handle() {
        std::lock_guard<std::mutex> lock(FLock);
        return FHandle;
    }

    decltype(&::fb_cancel_operation) FCancelOperation;
    std::mutex FLock;
    isc_db_handle FHandle;
};

class TFirebirdSession : public TProviderSession {
public:
    explicit TFirebirdSession(std::shared_ptr<TFbAttachment> attachment)
        : FAttachment(std::move(attachment)), FCatalog(FAttachment),
          FCanceller(std::make_shared<TFbCanceller>(*FAttachment)) {}
    ~TFirebirdSession() override { FCanceller->Detach(); }
    TFirebirdSession(const TFirebirdSession&) = delete;
    TFirebirdSession& operator=(const TFirebirdSession&) = delete;

    TProviderKind Kind() const override { return TProviderKind::InterBase; }
    std::shared_ptr<TProviderCanceller> Canceller() override { return FCanceller; }

    std::unique_ptr<TProviderStatement> Prepare(const std::string& sql) override {
        return std::make_unique<TFirebirdStatement>(FAttachment, FCatalog, sql);
    }

private:
    std::shared_ptr<TFbAttachment> FAttachment;
    TFbCatalog FCatalog;
    std::shared_ptr<TFbCanceller> FCanceller;
};

}  // namespace

std::unique_ptr<TProviderSession> OpenFirebirdSession(const TConnectParams& params) {
    std::string libraryPath = params.Options.Value("ClientLibrary");
    if (libraryPath.empty()) libraryPath = kFirebirdClientLibraryName;
    auto library = std::make_unique<TFbClientLibrary>(libraryPath);
    TFbAttachParams attach;
    attach.ConnectString = FirebirdConnectString(params.Server, params.Port, params.Database);
    attach.Username = params.Username;
    attach.Password = params.Password;
    return std::make_unique<TFirebirdSession>(std::make_shared<TFbAttachment>(std::move(library), attach));
}

}  // namespace iqo
