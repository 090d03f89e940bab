#pragma once

#include <memory>

class QApplication;

namespace iqo {

// True where a window can really be shown: DISPLAY or WAYLAND_DISPLAY is set and the display
// server that Qt will use answers (the X display of DISPLAY, by default; the Wayland socket
// with QT_QPA_PLATFORM=wayland; none for Qt's offscreen and minimal platforms). Qt ends the
// program when it cannot open its display, so a set but dead DISPLAY (an SSH session whose X
// forwarding is gone) must count as no display.
bool DisplayAvailable();

// The installer is no Qt program: a window it shows gets an application object for as long as
// this scope lives, unless one exists already.
class TQtApplicationScope {
public:
    TQtApplicationScope();
    ~TQtApplicationScope();
    TQtApplicationScope(const TQtApplicationScope&) = delete;
    TQtApplicationScope& operator=(const TQtApplicationScope&) = delete;

private:
    std::unique_ptr<QApplication> FApplication;
};

}  // namespace iqo
