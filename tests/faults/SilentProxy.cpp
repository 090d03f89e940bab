/*
 * Forwards TCP connections from a loopback port picked by the kernel to a target port on the same
 * host, using one background thread. That thread polls a wake pipe, the listener, and both sockets
 * of every link. The constructor opens the listener and the pipe before it starts the thread. The
 * destructor writes one byte to the pipe and joins the thread before closing any descriptor. A
 * link goes silent once the server's bytes seen so far contain the configured sequence; all links
 * go silent when the shared atomic flag is set.
 */
#include "SilentProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/Exception.h"

namespace {

// Binds to port 0 so the kernel chooses a free port, then reads the chosen port back into `port`.
int Listen(int& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The `s < 0` test short-circuits, so bind is never tried on a failed socket.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw iqo::Exception("the proxy cannot listen");
    port = ntohs(address.sin_port);
    return s;
}

// Returns -1 instead of throwing, so a target that refuses only costs that one client.
int Connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    if (s >= 0) close(s);
    return -1;
}

// One forwarded connection: the client's socket and the server's.
struct TLink {
    TLink(int client, int server) : Client(client), Server(server) {}
    // Copying is deleted because the destructor closes both descriptors; a copy would close them
    // twice.
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;
    int Client;
    int Server;
    bool Silent = false;
    // Keeps the whole history, so a sequence split across two reads still matches.
    std::string FromServer;  // the server's bytes so far, while the sequence is awaited
    ~TLink() {
        close(Client);
        close(Server);
    }
};

}  // namespace

TSilentProxy::TSilentProxy(int targetPort, std::string silentAfter)
    : FTargetPort(targetPort), FSilentAfter(std::move(silentAfter)), FListener(Listen(FPort)) {
    if (pipe2(FWake, O_CLOEXEC) != 0) throw iqo::Exception("the proxy cannot make its pipe");
    FThread = std::thread([this] { Run(); });
}

TSilentProxy::~TSilentProxy() {
    const char end = 0;
    // Any byte makes the read end readable, which is all the loop checks.
    if (write(FWake[1], &end, 1) != 1) {}
    FThread.join();
    close(FWake[0]);
    close(FWake[1]);
    close(FListener);
}

void TSilentProxy::Run() {
    std::vector<std::unique_ptr<TLink>> links;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds{{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        for (const auto& link : links) {
            fds.push_back({link->Client, POLLIN, 0});
            fds.push_back({link->Server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        // The wake pipe is checked first, so the destructor's byte ends the loop even while
        // traffic is pending.
        if (fds[0].revents) return;
        // The pollfd array was built from the links before this accept, so a link added now has no
        // slots yet.
        const size_t polled = links.size();  // a connection accepted below waits for the next poll
        if (fds[1].revents & POLLIN) {
            const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            // Once silenced, new clients are accepted and closed at once instead of forwarded.
            const int server = client >= 0 && !FSilenced ? Connect(FTargetPort) : -1;
            if (server >= 0)
                links.push_back(std::make_unique<TLink>(client, server));
            else if (client >= 0)
                close(client);
        }
        std::vector<TLink*> ended;
        for (size_t i = 0; i < polled; ++i) {
            TLink& link = *links[i];
            for (const bool fromClient : {true, false}) {
                // Link i uses slot 2+2i for the client and 3+2i for the server; for example, link
                // 1 uses fds[4] and fds[5].
                const pollfd& fd = fds[2 + 2 * i + (fromClient ? 0 : 1)];
                if (!fd.revents) continue;
                const ssize_t n = read(fd.fd, buffer, sizeof buffer);
                // EOF or an error ends the link, and break skips its other side.
                if (n <= 0) {
                    ended.push_back(&link);
                    break;
                }
                // Data is still read so poll stops reporting it, but it is dropped.
                if (link.Silent || FSilenced) continue;
                const int to = fromClient ? link.Server : link.Client;
                // A short send counts as failure; MSG_NOSIGNAL avoids SIGPIPE when the peer has
                // closed.
                if (send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    ended.push_back(&link);
                    break;
                }
                if (!fromClient && !FSilentAfter.empty()) {
                    link.FromServer.append(buffer, static_cast<size_t>(n));
                    link.Silent = link.FromServer.find(FSilentAfter) != std::string::npos;
                }
            }
        }
        // Links are erased only after the scan, because erasing during it would shift the indices
        // that map links to pollfd slots.
        for (TLink* link : ended)
            for (auto it = links.begin(); it != links.end(); ++it)
                if (it->get() == link) {
                    links.erase(it);
                    break;
                }
    }
}
