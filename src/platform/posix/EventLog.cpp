/*
 * Writes event log entries to the systemd journal. When the socket path given to the constructor
 * is not a socket, it writes them instead as a plain line on the error descriptor. Event types map
 * to syslog priorities, and the type, category and id also travel as fields of their own. A failed
 * write throws Exception with the system's error text.
 */
#include "platform/EventLog.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <array>

#include <systemd/sd-journal.h>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"

namespace iqo {

namespace {

// Priorities 3 to 6 are syslog's error, warning, notice and info.
int JournalPriority(int eventType) {
    switch (eventType) {
        case EVENTLOG_ERROR_TYPE: return 3;
        case EVENTLOG_WARNING_TYPE: return 4;
        case EVENTLOG_SUCCESS: return 5;
        default: return 6;
    }
}

bool SocketExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, and only a socket counts: a missing path or any other kind of
    // file leads to the plain-line fallback.
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

TEventLog::TEventLog(std::string journalSocket, int errorFd)
    : FJournalSocket(std::move(journalSocket)), FErrorFd(errorFd) {}

void TEventLog::Report(int eventType, int category, int eventID, std::string_view message) const {
    // journald drops entries silently when its socket is missing, so the socket decides.
    if (!SocketExists(FJournalSocket)) {
        // The plain line is prefixed with the identifier and ends with LF.
        const std::string line = std::string(kIdentifier) + ": " + PlainLogEntry(eventType, category, eventID, message) + "\n";
        if (!WriteAll(FErrorFd, line)) throw Exception("Event log entry not written: " + SystemErrorText(errno));
        return;
    }
    // The vector form keeps every character of the message, line ends included.
    const std::array<std::string, 6> fields = {
        "MESSAGE=" + SanitizeUtf8(message),
        "PRIORITY=" + std::to_string(JournalPriority(eventType)),
        std::string("SYSLOG_IDENTIFIER=") + kIdentifier,
        "IQO_EVENT_TYPE=" + std::to_string(eventType),
        "IQO_EVENT_CATEGORY=" + std::to_string(category),
        "IQO_EVENT_ID=" + std::to_string(eventID),
    };
    // Each iovec points into fields, which lives until sendv returns. The const_cast only fits
    // iovec's non-const pointer.
    std::array<iovec, fields.size()> vector{};
    for (size_t i = 0; i < fields.size(); ++i)
        vector[i] = iovec{const_cast<char*>(fields[i].data()), fields[i].size()};
    const int result = sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
    // sd_journal_sendv returns a negative errno value, so it is negated for the message.
    if (result < 0) throw Exception("Event log entry not written: " + SystemErrorText(-result));
}

}  // namespace iqo
