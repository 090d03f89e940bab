#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/FileOperations.h"

// File operations that count the openings of one file, and can run a step of another
// program's just before one chosen file is opened (once).
class TCountingOpens : public iqo::TFileOperations {
public:
    explicit TCountingOpens(std::string path) : FPath(std::move(path)) {}

    int Open(const char* path, int flags, mode_t mode) override {
        if (FPath == path) ++FOpens;
        if (FBeforePath == path && FBefore) std::exchange(FBefore, nullptr)();
        return TFileOperations::Open(path, flags, mode);
    }
    // The openings since the last call.
    int Take() { return std::exchange(FOpens, 0); }
    void BeforeOpening(std::string path, std::function<void()> step) {
        FBeforePath = std::move(path);
        FBefore = std::move(step);
    }

private:
    std::string FPath;
    int FOpens = 0;
    std::string FBeforePath;
    std::function<void()> FBefore;
};
