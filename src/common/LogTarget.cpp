#include "LogTarget.h"

#include <atomic>
#include <cstdio>

#include "platform/EventLog.h"

namespace iqo {

namespace {

// What logs before a module or a tool has installed its own target.
class TEventLogTarget : public TLogTarget {
public:
    void WriteLogMessage(const std::string& aMessage, int aEventType, int) override {
        LogMessage(aMessage, aEventType, 0, 1);
    }
#ifdef _WIN32
    // The Windows build has no event log of its own yet: entries go to standard error in the
    // form of a Linux host without a journal.
    void LogMessage(const std::string& message, int eventType, int category, int eventID) override {
        const std::string line = "iqoRiveDur: " + PlainLogEntry(eventType, category, eventID, message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
#else
    void LogMessage(const std::string& message, int eventType, int category, int eventID) override {
        try {
            FEventLog.Report(eventType, category, eventID, message);
        } catch (const std::exception&) {
            // The log operations raise nothing; without a module there is no text log to use.
        }
    }

private:
    TEventLog FEventLog;
#endif
};

std::atomic<TLogTarget*>& Installed() {
    static std::atomic<TLogTarget*> installed{nullptr};
    return installed;
}

}  // namespace

TLogTarget& iqoRiveDur() {
    if (TLogTarget* target = Installed().load()) return *target;
    static TEventLogTarget fallback;
    return fallback;
}

TLogTargetInstallation::TLogTargetInstallation(TLogTarget& target) : FPrevious(Installed().exchange(&target)) {}

TLogTargetInstallation::~TLogTargetInstallation() { Installed().store(FPrevious); }

}  // namespace iqo
