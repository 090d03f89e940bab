#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "Stream.h"
#include "platform/FileUtils.h"

namespace iqo {

// A file created for one writer: opened for reading and writing, created or truncated, and
// held under an open-file-description write lock while it is open, so that no other process
// shares it. Every call goes through the platform's file-operations seam.
//
// Each write goes to the file on the stream's own thread while the caller prepares the next
// bytes, so that formatting and the system's write run side by side; writes still reach the
// file one after the other, in the order they were made. The thread lives as long as the
// stream (waking a waiting thread is quick; starting one for each write is not on a busy host).
class TFileStream : public TStream {
public:
    // Raises 'Cannot create file "<full path>". <system text>' when the file cannot be
    // created or another process holds a lock on it; such a file is left as it was.
    explicit TFileStream(const std::string& fileName);
    // Waits for the write under way; the file is then closed quietly.
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    using TStream::Write;
    // Waits for the write before and raises 'Cannot write file "<full path>". <system text>'
    // when that one or an earlier one failed: nothing more is written after a gap. The bytes
    // are taken over, so the caller may reuse its buffer at once.
    void Write(const void* data, size_t size) override;
    // Waits for the write under way and closes now; raises like Write when a write failed or
    // the system reports an error on closing. Without it the file is closed quietly when the
    // stream goes.
    void Close();

private:
    void WriteHandedOver();  // the stream thread's loop
    // Waits for the write under way: the errno of the first write that failed, 0 when none.
    int AwaitWrite(std::unique_lock<std::mutex>& lock);

    std::string FFullPath;
    TFileHandle FHandle;
    std::mutex FLock;  // guards the members below
    std::condition_variable FChanged;
    std::string FBytes;     // handed over to the stream thread while FPending
    bool FPending = false;  // FBytes wait for their write or are being written
    bool FEnding = false;
    int FWriteError = 0;
    std::thread FWriter;  // started last, once all it uses is there
};

}  // namespace iqo
