#include "ShowConnectInfoDialog.h"

#include <QTimer>

#include <unistd.h>

#include <iostream>

#include "dialog/ConnectInfoModel.h"
#include "dialog/ConnectInfoPrompt.h"
#include "dialog/QtApplication.h"
#include "dialog/ufrmConnectInfo.h"
#include "platform/Interruption.h"

namespace iqo {

namespace {

void ShowWindow(const std::string& settingsFolder) {
    TQtApplicationScope application;
    TfrmConnectInfo frmConnectInfo(settingsFolder);
    // A signal that the caller turned into a request (Ctrl-C in the terminal that started the
    // installer) closes the window as Cancel does; the caller then reports it.
    QTimer interruption;
    QObject::connect(&interruption, &QTimer::timeout, &frmConnectInfo, [&frmConnectInfo] {
        if (TInterruptionScope::Requested()) frmConnectInfo.reject();
    });
    interruption.start(100);
    frmConnectInfo.exec();
}

}  // namespace

void ShowConnectInfoDialog(const std::string& settingsFolder) {
    if (DisplayAvailable()) {
        ShowWindow(settingsFolder);
    } else if (::isatty(STDIN_FILENO)) {
        RunConnectInfoPrompt(settingsFolder, std::cin, std::cout);
    } else {
        std::cerr << "No display and no terminal: the connection settings in "
                  << TConnectInfoModel(settingsFolder).FileName() << " were not changed.\n";
    }
}

}  // namespace iqo
