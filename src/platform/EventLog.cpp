/*
 * Turns event type codes into names and builds the one-line plain form of an entry, the form used
 * when entries go to the error stream instead of the journal.
 */
#include "EventLog.h"

#include "CodePage.h"

namespace iqo {

std::string EventTypeName(int eventType) {
    switch (eventType) {
        case EVENTLOG_SUCCESS: return "success";
        case EVENTLOG_ERROR_TYPE: return "error";
        case EVENTLOG_WARNING_TYPE: return "warning";
        case EVENTLOG_INFORMATION_TYPE: return "information";
        default: return std::to_string(eventType);
    }
}

std::string PlainLogEntry(int eventType, int category, int eventID, std::string_view message) {
    std::string line = EventTypeName(eventType) + " " + std::to_string(category) + " " + std::to_string(eventID) + ": ";
    // Each CR and each LF becomes " | " on its own, so "a\r\nb" gives "a |  | b".
    for (const char ch : SanitizeUtf8(message)) {
        if (ch == '\r' || ch == '\n')
            line += " | ";
        else
            line += ch;
    }
    return line;
}

}  // namespace iqo
