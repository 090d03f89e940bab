#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

// The service program (IQO_SERVICE_PROGRAM) run as systemd runs it, and the socket on which it
// tells its states.

// The datagram socket a service manager listens on for sd_notify messages.
class TNotifySocket {
public:
    explicit TNotifySocket(const std::string& path) : FPath(path), FFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TNotifySocket() {
        if (FFd >= 0) ::close(FFd);
    }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    bool Bound() const { return FBound; }

    // The next message, or none after the wait (a generous one unless told).
    std::optional<std::string> Receive(std::chrono::milliseconds wait = std::chrono::seconds(20)) const {
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }

private:
    std::string FPath;
    int FFd;
    bool FBound = false;
};

// The service program started as systemd starts it: NOTIFY_SOCKET set, standard error
// captured. Killed at the end of the test if it still runs.
class TServiceProcess {
public:
    // standardError: the descriptor the program gets as its standard error.
    TServiceProcess(const TTempFolder& folder, const std::string& notifySocket, int standardError,
                    const std::vector<std::string>& arguments = {}) {
        std::vector<char*> argv{const_cast<char*>(IQO_SERVICE_PROGRAM)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(standardError, STDERR_FILENO);
            if (::chdir(folder.Path().c_str()) != 0) ::_exit(126);
            ::setenv("NOTIFY_SOCKET", notifySocket.c_str(), 1);
            ::execv(IQO_SERVICE_PROGRAM, argv.data());
            ::_exit(127);
        }
    }
    ~TServiceProcess() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    bool Started() const { return FPid > 0; }
    void Signal(int signal) const { ::kill(FPid, signal); }
    bool Running() const { return ::waitpid(FPid, nullptr, WNOHANG) == 0; }
    // The exit status once the process has ended within the time given; none while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    pid_t FPid = -1;
};

