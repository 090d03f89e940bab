#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "Provider.h"

namespace iqo {

// The opening of a session on a thread of its own, so that its caller can stop waiting for
// it: a provider's connect call blocks up to the provider's connect time-out, and nothing
// cuts it short. Cancel or Abort, from any thread, leave the attempt behind: its thread ends
// with the connect call and closes the session that it may still get.
class TConnectAttempt : public TProviderCanceller, public std::enable_shared_from_this<TConnectAttempt> {
public:
    using TOpen = std::function<std::unique_ptr<TProviderSession>()>;

    // Runs open and waits for it: its session, or its error; once the attempt was left
    // behind, an Exception saying so.
    std::unique_ptr<TProviderSession> Run(TOpen open);

    void Cancel() override;
    void Abort() override { Cancel(); }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FStarted = false;
    bool FFinished = false;  // before it was left behind
    bool FLeft = false;
    std::unique_ptr<TProviderSession> FSession;
    std::exception_ptr FError;
};

// A program's exit status, given back for main to return. While a connect call left behind
// has not returned, the process ends here instead, with the status and its output flushed,
// but without the exit handlers: a client library's own handler may wait for that call
// (Firebird's fb_shutdown up to its connect time-out).
int ExitWithoutWaitingForConnects(int status);

}  // namespace iqo
