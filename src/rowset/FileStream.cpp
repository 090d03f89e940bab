#include "FileStream.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "platform/Exception.h"
#include "platform/FileOperations.h"

namespace iqo {

namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int error) {
    throw Exception(std::string(what) + " \"" + path + "\". " + SystemErrorText(error));
}

// The absolute, lexically normalized form of a path, as error texts name it; links are not
// followed.
std::string ExpandFileName(const std::string& fileName) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(fileName, ec);
    if (ec) path = fileName;
    return path.lexically_normal().string();
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) : FFullPath(ExpandFileName(fileName)) {
    TFileOperations& ops = FileOperations();
    // Not O_TRUNC: a file that another process holds must keep its content, so it is only
    // emptied once the lock is ours.
    TFileHandle file(ops.Open(fileName.c_str(), O_RDWR | O_CREAT, 0666));
    if (!file.Valid()) RaiseFileError("Cannot create file", FFullPath, errno);
    if (ops.Lock(file.Get(), TLockKind::Exclusive) != 0 || ops.Truncate(file.Get(), 0) != 0)
        RaiseFileError("Cannot create file", FFullPath, errno);
    FHandle = std::move(file);
    FWriter = std::thread([this] { WriteHandedOver(); });
}

TFileStream::~TFileStream() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FEnding = true;
    }
    FChanged.notify_all();
    FWriter.join();
}

void TFileStream::WriteHandedOver() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FPending || FEnding; });
        if (!FPending) return;
        // Unlocked while writing: the caller only looks at the state, it waits for the end.
        lock.unlock();
        const int error = WriteAll(FHandle.Get(), FBytes) ? 0 : errno;
        lock.lock();
        if (FWriteError == 0) FWriteError = error;
        FPending = false;
        FChanged.notify_all();
    }
}

int TFileStream::AwaitWrite(std::unique_lock<std::mutex>& lock) {
    FChanged.wait(lock, [this] { return !FPending; });
    return FWriteError;
}

void TFileStream::Write(const void* data, size_t size) {
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (const int error = AwaitWrite(lock)) RaiseFileError("Cannot write file", FFullPath, error);
        FBytes.assign(static_cast<const char*>(data), size);
        FPending = true;
    }
    FChanged.notify_all();
}

void TFileStream::Close() {
    std::unique_lock<std::mutex> lock(FLock);
    const int writeError = AwaitWrite(lock);
    const bool closed = FHandle.Close();
    const int closeError = errno;
    if (writeError != 0) RaiseFileError("Cannot write file", FFullPath, writeError);
    if (!closed) RaiseFileError("Cannot write file", FFullPath, closeError);
}

}  // namespace iqo
