#pragma once

#include <functional>
#include <optional>

#include "Service.h"

namespace iqo {

// The request a control signal stands for: SIGTERM stop (a shutdown while the host is
// stopping), SIGINT stop (Ctrl+C in a foreground run), SIGUSR1 pause, SIGUSR2 continue, SIGHUP
// interrogate; none for other signals.
std::optional<TControlRequest> ControlRequestForSignal(int signal, const std::function<bool()>& systemIsStopping);

// The service application: runs one service in the foreground, under systemd (Type=notify) or
// from a shell alike. Creating it blocks the control signals in the calling thread, so that
// every thread created afterwards (the service thread, the worker) inherits the mask and only
// the signal thread receives them, through sigwait. SIGPIPE is ignored: a log line written to a
// pipe that nobody reads fails and falls back to the text log instead of ending the process.
class TServiceApplication {
public:
    TServiceApplication();

    // Serves until the service has stopped: the signal thread plays the dispatcher and posts
    // each control request to the service; the service thread runs TService::Serve.
    void Run(TService& service);
};

}  // namespace iqo
