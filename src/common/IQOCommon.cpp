/*
 * Gathers small shared helpers: path delimiter adjustment, the self-inverse password encoding, an
 * append-only text log capped by size, the service home folder derived from an image path, and a
 * mutex-guarded process-wide service path that one thread sets and any thread reads.
 */
#include "IQOCommon.h"

#include <fcntl.h>

#include <algorithm>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FileOperations.h"
#include "platform/FileUtils.h"
#include "platform/RegionalSettings.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {
constexpr int64_t kTextLogLimit = 500000;
}  // namespace

std::string AdjustPathDelimiter(const std::string& path, int mode) {
    if (path.empty()) return path;
    // Trim's length is used as the test position, so "/a/ " in mode 1 tests the "/" at index 2 and
    // gives "/a", dropping the trailing blank too.
    const size_t testPos = Trim(path).size();  // 1-based position of the test character
    const bool endsWithDelimiter = testPos > 0 && path[testPos - 1] == kPathDelimiter;
    if (mode == 0) return endsWithDelimiter ? path : path + kPathDelimiter;
    if (mode == 1) return endsWithDelimiter ? path.substr(0, testPos - 1) : path;
    return path;
}

std::string ScrambleText(std::string_view text) {
    std::string bytes = Utf8ToAnsi(text);
    // Complementing a byte twice gives it back, which is why the same function both encodes and
    // decodes.
    for (char& b : bytes) b = static_cast<char>(~static_cast<unsigned char>(b));
    return Trim(AnsiToUtf8(bytes));
}

void WriteTextLog(std::string_view text, const std::string& folder, const std::string& fileName) {
    const std::string path = (folder.empty() ? std::string() : AdjustPathDelimiter(folder, 0)) + fileName;
    auto& ops = FileOperations();
    // Deleting the oversized file makes the next open fail, so a fresh file with its header line
    // follows.
    if (FileSize(path) > kTextLogLimit) ops.Unlink(path.c_str());

    std::string bytes;
    TFileHandle file(ops.Open(path.c_str(), O_WRONLY | O_APPEND, 0));
    if (!file.Valid()) {
        // The plain append open comes first; O_EXCL creation runs only when that fails, so only a
        // newly created file gets the header.
        file = TFileHandle(ops.Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0644));
        if (!file.Valid()) return;
        bytes = ".:: " + Utf8ToAnsi(ExtractFileName(fileName)) + " file created ::.\r\n";
    }
    bytes += Utf8ToAnsi(FormatLogDateTime(Now(), RegionalSettings().TimeSeparator)) + ": " + Utf8ToAnsi(text) + "\r\n";
    if (!WriteAll(file.Get(), bytes)) return;
    // Fsync runs only after the whole line was written; a failed write returns before it.
    ops.Fsync(file.Get());
    file.Close();
}

std::string ServiceFolderOfImagePath(const std::string& imagePath) {
    std::string folder = AdjustPathDelimiter(ExtractFileDir(imagePath), 0);
    // For the image path "/opt/svc/run" in quotes, the folder part "/opt/svc is delimited to
    // "/opt/svc/ and the quote removed, giving /opt/svc/.
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    return folder;
}

namespace {

// Written by the service thread, read by the worker: guarded, so that reading is never a race.
struct TServicePathValue {
    std::mutex Lock;
    std::string Value;
};

TServicePathValue& ServicePathValue() {
    static TServicePathValue value;
    return value;
}

}  // namespace

std::string ServicePath() {
    auto& v = ServicePathValue();
    std::lock_guard<std::mutex> lock(v.Lock);
    // The value is copied out while the lock is held, so the caller's string never shares state
    // with a later SetServicePath.
    return v.Value;
}

void SetServicePath(std::string path) {
    auto& v = ServicePathValue();
    std::lock_guard<std::mutex> lock(v.Lock);
    v.Value = std::move(path);
}

}  // namespace iqo
