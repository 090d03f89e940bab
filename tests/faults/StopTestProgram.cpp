// The service program as iqoRiveDurSvc runs it (the service application, the module, the
// worker, the control signals), with the host's folders and the first sleep given on the
// command line, so that a test reaches a cycle within a second:
//   StopTestProgram UNIT_ROOT REGISTRY_ROOT FIRST_SLEEP_MS
#include <cstdlib>
#include <string>

#include "dbaccess/ConnectAttempt.h"
#include "platform/RegionalSettings.h"
#include "platform/ServiceApplication.h"
#include "service/uiqoDatraCtr.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    iqo::RegionalSettings();
    int status = 0;
    {
        iqo::TServiceApplication application;
        iqo::TiqoRiveDurOptions options;
        options.UnitRoot = argv[1];
        options.RegistryRoot = argv[2];
        options.WorkerSleeps.FirstSleep = std::atoi(argv[3]);
        iqo::TiqoRiveDur module(std::move(options));
        application.Run(module);
        status = module.RunFailed() ? 1 : 0;
    }
    return iqo::ExitWithoutWaitingForConnects(status);
}
