/*
 * Opens a loopback TCP listener on a port the kernel picks, and reports when a client connects
 * without ever accepting the connection.
 */
#include "MuteListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Exception.h"

TMuteListener::TMuteListener() : FSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The value-initialised port of zero lets bind pick a free port, which getsockname then reads
    // back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FSocket, 16) != 0 || getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close, because close could overwrite it.
        const std::string reason = std::strerror(errno);
        if (FSocket >= 0) close(FSocket);
        throw iqo::Exception("The mute listener did not start: " + reason);
    }
    FPort = ntohs(address.sin_port);
}

TMuteListener::~TMuteListener() { close(FSocket); }

bool TMuteListener::WaitForConnection(std::chrono::milliseconds timeout) const {
    // A connection waiting in the queue makes the listener readable.
    pollfd fd{FSocket, POLLIN, 0};
    // poll returns 1 when the socket is readable, 0 on timeout and -1 on error; only 1 counts as a
    // connection.
    return poll(&fd, 1, static_cast<int>(timeout.count())) == 1;
}
