#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

// The resident memory of this process, from /proc/self/status, in KiB: VmRSS now, VmHWM the
// peak since the last ResetPeakRss.
inline int64_t StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    return 0;
}

// Resets the peak resident size to the current one; false when the kernel refuses.
inline bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Runs the work, timed, and gives the growth of the resident memory's peak over it in KiB.
template <typename F>
int64_t PeakGrowthKiB(benchmark::State& state, F work) {
    state.PauseTiming();
    ResetPeakRss();
    const int64_t before = StatusKiB("VmRSS");
    state.ResumeTiming();
    work();
    state.PauseTiming();
    const int64_t growth = StatusKiB("VmHWM") - before;
    state.ResumeTiming();
    return growth;
}
