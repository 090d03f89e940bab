// The file operations on Windows: files are opened with CreateFileW and then handed to the C
// runtime as descriptors, so that the seam keeps its POSIX form. Every file is shared for
// reading, writing and deleting: a file that another process holds open can still be replaced
// by a rename, as on Linux; locks say who may write.
#include "platform/FileOperations.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/WideText.h"
#include "platform/win32/WindowsError.h"

namespace iqo {

namespace {

int FailWith(DWORD error) {
    errno = ErrnoOfWindowsError(error);
    return -1;
}

DWORD CreationOf(int flags) {
    if ((flags & O_CREAT) != 0) {
        if ((flags & O_EXCL) != 0) return CREATE_NEW;
        return (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    return (flags & O_TRUNC) != 0 ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int TFileOperations::Open(const char* path, int flags, mode_t mode) {
    const int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    const DWORD desired = access == O_WRONLY ? GENERIC_WRITE
                          : access == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                             : GENERIC_READ;
    const DWORD attributes = (flags & O_CREAT) != 0 && (mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const HANDLE handle = CreateFileW(Wide(path).c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CreationOf(flags), attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailWith(GetLastError());
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        errno = EINVAL;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & (O_APPEND | O_RDONLY | O_WRONLY | O_RDWR)) | O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

ssize_t TFileOperations::Read(int fd, void* buffer, size_t count) {
    return ::_read(fd, buffer, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
}

ssize_t TFileOperations::Write(int fd, const void* buffer, size_t count) {
    return ::_write(fd, buffer, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
}

int TFileOperations::Fsync(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : FailWith(GetLastError()); }

int TFileOperations::Truncate(int fd, off_t length) {
    const errno_t error = ::_chsize_s(fd, length);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

int TFileOperations::Close(int fd) { return ::_close(fd); }

int TFileOperations::Rename(const char* from, const char* to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : FailWith(GetLastError());
}

int TFileOperations::Unlink(const char* path) { return DeleteFileW(Wide(path).c_str()) ? 0 : FailWith(GetLastError()); }

int TFileOperations::Mkdir(const char* path, mode_t) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : FailWith(GetLastError());
}

int TFileOperations::Stat(const char* path, struct stat* status) { return ::_wstat64(Wide(path).c_str(), status); }

int TFileOperations::Chmod(const char* path, mode_t mode) {
    // Windows knows one bit of the mode: whether the file may be written.
    return ::_wchmod(Wide(path).c_str(), (mode & S_IWUSR) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
}

int TFileOperations::Lock(int fd, TLockKind kind) {
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == TLockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(HandleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : FailWith(GetLastError());
}

}  // namespace iqo
