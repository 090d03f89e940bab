/*
 * Tells whether a display that Qt can use answers, and makes one QApplication for the process when
 * none exists yet. DisplayAvailable checks the environment first, then probes X11 or Wayland
 * according to QT_QPA_PLATFORM.
 */
#include "QtApplication.h"

#include <QApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace iqo {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool X11DisplayOpens() {
    const std::string display = Environment("DISPLAY");
    if (display.empty()) return false;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so it is disconnected either
    // way.
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

bool WaylandSocketAnswers() {
    std::string socketPath = Environment("WAYLAND_DISPLAY");
    if (socketPath.empty()) return false;
    // A bare name such as "wayland-0" lies under XDG_RUNTIME_DIR.
    if (socketPath[0] != '/') socketPath = Environment("XDG_RUNTIME_DIR") + "/" + socketPath;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero needs a byte of sun_path, which the zeroed address supplies.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    socketPath.copy(address.sun_path, socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

}  // namespace

bool DisplayAvailable() {
    if (Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty()) return false;
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // These platforms need no display server, so nothing is probed.
    if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return true;
    if (platform.rfind("wayland", 0) == 0) return WaylandSocketAnswers();
    return X11DisplayOpens();
}

TQtApplicationScope::TQtApplicationScope() {
    // Another QApplication already exists: none is made, and the destructor destroys nothing.
    if (QApplication::instance()) return;
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "iqoRiveDur";
    static char* argv[] = {name, nullptr};
    FApplication = std::make_unique<QApplication>(argc, argv);
}

TQtApplicationScope::~TQtApplicationScope() = default;

}  // namespace iqo
