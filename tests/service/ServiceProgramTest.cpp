#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "ServiceProcess.h"
#include "ServiceTestSupport.h"

namespace {

const std::string kPrefix = "iqoRiveDur: information 0 1: ";

}  // namespace

// Start, pause, interrogate, continue and stop through the control signals. The stop wakes
// the worker from its first sleep: the process ends at once, with status 0, without having to
// ask systemd for more time.
TEST(ServiceProgram, ControlSignalsDriveTheService) {
    ASSERT_NE(::access("/run/systemd/journal/socket", F_OK), 0)
        << "a journal runs on this host: the service's entries go there, not to standard error";
    TTempFolder dir;
    TLogFile stderrFile(dir);
    TNotifySocket notify(dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    TServiceProcess service(dir, dir.File("notify"), stderrFile.Fd());
    ASSERT_TRUE(service.Started());

    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    ASSERT_TRUE(WaitFor([&] { return !stderrFile.Lines().empty(); }));
    EXPECT_EQ(stderrFile.Lines().at(0).rfind(kPrefix + "Iqo Vova Duvaza (Widgets) started in ", 0), 0u)
        << stderrFile.Lines().at(0);

    service.Signal(SIGUSR1);
    EXPECT_EQ(notify.Receive(), "STATUS=Paused");
    service.Signal(SIGHUP);
    EXPECT_EQ(notify.Receive(), "STATUS=Paused");
    service.Signal(SIGUSR2);
    EXPECT_EQ(notify.Receive(), "STATUS=Running");
    service.Signal(SIGHUP);
    EXPECT_EQ(notify.Receive(), "STATUS=Running");
    service.Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
    ASSERT_TRUE(stderrFile.WaitForLine(kPrefix + "Iqo Vova Duvaza (Widget) Service was stopped"));

    const auto lines = stderrFile.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], kPrefix + "Iqo Data Center - Service is being paused");
    EXPECT_EQ(lines[2], kPrefix + "Iqo Vova Duvaza - Service is being resumed");
    EXPECT_EQ(service.WaitForExit(std::chrono::seconds(10)), 0) << "the process ends within 10 s of the stop";
    EXPECT_FALSE(notify.Receive(std::chrono::milliseconds(0)));
}

// A stop while paused, and Ctrl+C of a foreground run, which is a stop like SIGTERM: both end
// the process within 10 s with the stop entry.
TEST(ServiceProgram, AStopWhilePausedAndCtrlCEndTheProcess) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop == SIGTERM ? "SIGTERM while paused" : "SIGINT while paused");
        TTempFolder dir;
        TLogFile stderrFile(dir);
        TNotifySocket notify(dir.File("notify"));
        ASSERT_TRUE(notify.Bound());
        TServiceProcess service(dir, dir.File("notify"), stderrFile.Fd());
        EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
        service.Signal(SIGUSR1);
        EXPECT_EQ(notify.Receive(), "STATUS=Paused");
        service.Signal(stop);
        EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
        EXPECT_EQ(service.WaitForExit(std::chrono::seconds(10)), 0) << "the process ends within 10 s of the stop";
        const auto lines = stderrFile.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], kPrefix + "Iqo Vova Duvaza (Widget) Service was stopped");
    }
}

// Standard error a pipe that nobody reads any more: a log line to it fails instead of ending
// the process, and the entry goes to the text log (in the current folder, as the service is not
// installed here).
TEST(ServiceProgram, AClosedStandardErrorPipeFallsBackToTheTextLog) {
    TTempFolder dir;
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    TNotifySocket notify(dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    TServiceProcess service(dir, dir.File("notify"), pipeFds[1]);
    ::close(pipeFds[1]);
    ::close(pipeFds[0]);
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    service.Signal(SIGUSR1);
    EXPECT_EQ(notify.Receive(), "STATUS=Paused");
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(dir.File("eventlog.txt")).find("Service is being paused") != std::string::npos; }));
    EXPECT_TRUE(service.Running());
    service.Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(service.WaitForExit(std::chrono::seconds(10)), 0);
    const std::string log = ReadBytes(dir.File("eventlog.txt"));
    EXPECT_NE(log.find(" Iqo Data Center - Service is being paused\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Iqo Vova Duvaza (Widget) Service was stopped\r\n"), std::string::npos) << log;
}
