#pragma once

#include <atomic>
#include <string>
#include <thread>

// A TCP forwarder on 127.0.0.1 to a server's port, that can go silent: it then keeps every
// connection open and swallows what either side sends, like a network path that died while
// the connection still looks open. It goes silent when Silence is called, or on a connection
// once the server's bytes have held a given sequence (for PostgreSQL, the ReadyForQuery that
// ends the login). New connections are forwarded as long as the proxy has not been silenced.
class TSilentProxy {
public:
    // silentAfter: bytes from the server after which that connection goes silent; empty for
    // none.
    TSilentProxy(int targetPort, std::string silentAfter = {});
    ~TSilentProxy();
    TSilentProxy(const TSilentProxy&) = delete;
    TSilentProxy& operator=(const TSilentProxy&) = delete;

    int Port() const { return FPort; }
    // From any thread: every connection goes silent.
    void Silence() { FSilenced = true; }

private:
    void Run();

    int FTargetPort;
    std::string FSilentAfter;
    int FPort = 0;  // before the listener, which sets it
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FSilenced{false};
    std::thread FThread;
};

// libpq's ReadyForQuery after the login, in the idle state.
inline const std::string kPgReadyForQuery{"Z\0\0\0\x05I", 6};
