#pragma once

#include <atomic>
#include <string>

#include "common/LogTarget.h"
#include "platform/EventLog.h"

// Takes the worker's entries and counts the completed extractions: the event log itself is
// not what is measured.
class TCountingLog : public iqo::TLogTarget {
public:
    TCountingLog() : FInstallation(*this) {}
    void WriteLogMessage(const std::string&, int aEventType, int) override {
        if (aEventType == iqo::EVENTLOG_SUCCESS) ++FCompleted;
    }
    void LogMessage(const std::string&, int, int, int) override {}
    int TakeCompleted() { return FCompleted.exchange(0); }

private:
    std::atomic<int> FCompleted{0};
    iqo::TLogTargetInstallation FInstallation;
};
