// The extraction job over a large widget definition file: the file holds its options first, a
// layout section of short keys in the middle and its Connect_Info section last, and asks for a
// mode-0 query of two rows over a small SQLite source, so that the file's reading is what is
// measured. The argument is the file's size in MB (10 and 50).
//   BM_WidgetJob   time: one whole job (reading, query, save, stamp); counter peak_growth_mib,
//                  the largest growth of the resident memory over a job.
// The file and the database are made once per size, outside the timed part.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "SourceDatabases.h"
#include "support/CountingLog.h"
#include "support/PeakMemory.h"
#include "TestSupport.h"
#include "extraction/iqoDataThread.h"

using namespace iqo;

namespace {

void WriteWidget(const std::string& path, size_t bytes, const std::string& database, const std::string& output) {
    std::ofstream file(path, std::ios::binary);
    file << "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_AutoRefresh=0\r\nWidget_DataSource=0\r\n"
         << "Widget_RemoteXMLFile=" << output << "\r\n[Widget_Layout]\r\n";
    std::string line;
    for (size_t n = 0, size = 0; size < bytes; ++n, size += line.size()) {
        line = "Cell_" + std::to_string(100000000 + n).substr(1) + "=Caption of cell " + std::to_string(n) +
               ", column " + std::to_string(n % 17) + ", row " + std::to_string(n / 17) + ", width 120\r\n";
        file << line;
    }
    file << "[Connect_Info_0]\r\nProvider=SQLite\r\nDatabase=" << database << "\r\n";
    std::ofstream(path + "_01", std::ios::binary) << "SELECT ID, NAME FROM T ORDER BY ID\r\n";
}

void BM_WidgetJob(benchmark::State& state) {
    TTempFolder folder;
    TSQLiteSourceDatabase source(std::vector<std::string>{"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(10))",
                                                                "INSERT INTO T VALUES (1, 'a'), (2, 'b')"});
    const std::string widget = folder.File("widget.wdg");
    WriteWidget(widget, static_cast<size_t>(state.range(0)) * 1000000, source.Connection().Database(),
                folder.File("widget.xml"));
    TCountingLog log;
    TIqoDataThread worker(true);
    int64_t peakGrowthKiB = 0;
    for (auto _ : state) {
        peakGrowthKiB = std::max(peakGrowthKiB, PeakGrowthKiB(state, [&] { worker.ExtractWidgetData(widget); }));
        if (log.TakeCompleted() != 1) state.SkipWithError("the job did not complete");
    }
    state.counters["peak_growth_mib"] = static_cast<double>(peakGrowthKiB) / 1024.0;
}

}  // namespace

BENCHMARK(BM_WidgetJob)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
