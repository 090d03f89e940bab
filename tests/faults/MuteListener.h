#pragma once

#include <chrono>

// A TCP port on 127.0.0.1 whose connections complete and are never answered: it listens and
// never accepts, so the kernel takes each connection into the queue and keeps what the client
// sends. Like a server whose program hangs, or a firewall that swallows the login.
class TMuteListener {
public:
    TMuteListener();
    ~TMuteListener();
    TMuteListener(const TMuteListener&) = delete;
    TMuteListener& operator=(const TMuteListener&) = delete;

    int Port() const { return FPort; }
    // True once a client has connected, within the time given.
    bool WaitForConnection(std::chrono::milliseconds timeout) const;

private:
    int FSocket = -1;
    int FPort = 0;
};
