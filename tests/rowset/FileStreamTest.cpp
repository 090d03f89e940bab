#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FailingFileOperations.h"
#include "TestSupport.h"
#include "platform/Exception.h"
#include "rowset/FileStream.h"

using namespace iqo;

namespace {

size_t EntriesIn(const char* folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// Three writes, the last large enough that it is still under way when the caller moves on.
const std::vector<std::string> kPieces = {"<first piece>", std::string(70000, 'b'), std::string(4 << 20, 'c')};

struct TFailedWriteCase {
    const char* Name;
    int FailingWrite;  // counted from 1; 0: none fails
    int RaisingCall;   // the first stream call (counted from 1, Close last) that reports it; 0: none
    bool Closed;       // Close is called; otherwise the stream just goes
};

const TFailedWriteCase kFailedWriteCases[] = {
    {"every write succeeds", 0, 0, true},
    {"every write succeeds, the stream goes without Close", 0, 0, false},
    {"the first write fails: the second write and every later call report it", 1, 2, true},
    {"the second write fails: the third write and Close report it", 2, 3, true},
    {"the last write fails: Close reports it", 3, 4, true},
    {"the last write fails, the stream goes without Close: nothing is reported", 3, 0, false},
};

// A write goes on after the call returns: it still writes the bytes as they were; when it
// fails, the next call and every later one raise the usual text and nothing more is written
// behind the gap; neither a thread nor a descriptor is left however the stream ends.
TEST(FileStreamTest, AWriteReportsItsFailureAtTheNextCallAndLeavesNothingRunning) {
    for (const TFailedWriteCase& c : kFailedWriteCases) {
        TTempFolder folder;
        const std::string path = folder.File("out.xml");
        const size_t threads = EntriesIn("/proc/self/task");
        const size_t descriptors = EntriesIn("/proc/self/fd");
        std::vector<std::string> raised;
        {
            TFailingFileOperations failing(c.FailingWrite == 0 ? TFailingFileOperations::TCall::None
                                                               : TFailingFileOperations::TCall::Write,
                                           ENOSPC, c.FailingWrite);
            TScopedFileOperations seam(failing);
            TFileStream stream(path);
            std::string buffer;
            int call = 0;
            auto attempt = [&](const std::function<void()>& action) {
                ++call;
                try {
                    action();
                } catch (const Exception& e) {
                    raised.push_back(std::to_string(call) + ": " + e.Message());
                }
            };
            for (const std::string& piece : kPieces) {
                buffer = piece;
                attempt([&] { stream.Write(buffer); });
                buffer.assign(buffer.size(), 'x');  // the caller reuses its buffer at once
            }
            if (c.Closed) attempt([&] { stream.Close(); });
        }
        const int calls = static_cast<int>(kPieces.size()) + (c.Closed ? 1 : 0);
        std::vector<std::string> expected;
        for (int call = c.RaisingCall; call != 0 && call <= calls; ++call)
            expected.push_back(std::to_string(call) + ": Cannot write file \"" + path + "\". No space left on device");
        EXPECT_EQ(raised, expected) << c.Name;
        std::string kept;
        const size_t piecesKept = c.FailingWrite == 0 ? kPieces.size() : static_cast<size_t>(c.FailingWrite - 1);
        for (size_t i = 0; i < piecesKept; ++i) kept += kPieces[i];
        EXPECT_TRUE(ReadBytes(path) == kept) << c.Name;
        EXPECT_EQ(EntriesIn("/proc/self/task"), threads) << c.Name;
        EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors) << c.Name;
    }
}

}  // namespace
