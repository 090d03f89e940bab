#include <string>
#include <vector>

#include "dbaccess/ConnectAttempt.h"
#include "platform/RegionalSettings.h"
#include "platform/ServiceApplication.h"
#include "service/ServiceInstaller.h"
#include "service/uiqoDatraCtr.h"

// The service program iqoRiveDur. With "INSTALL" or "UNINSTALL" it installs or removes the
// service and ends; otherwise it serves in the foreground, under systemd or from a shell,
// until the service has stopped; the process then waits for the worker to end. It ends with
// status 1 when the service failed to start or its execute failed, so systemd shows the unit
// as failed.
namespace {

int Serve() {
    iqo::TServiceApplication application;
    iqo::TiqoRiveDur module;
    application.Run(module);
    return module.RunFailed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    iqo::RegionalSettings();  // captured at the start, as every date-time text uses them

    const iqo::TInstallSwitches switches = iqo::ParseInstallSwitches(std::vector<std::string>(argv + 1, argv + argc));
    if (switches.Any()) {
        // Before the service application: the administrator's program keeps its signals.
        iqo::TiqoRiveDur module;
        return iqo::RunInstallSwitches(switches, module);
    }

    return iqo::ExitWithoutWaitingForConnects(Serve());
}
