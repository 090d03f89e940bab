#include "platform/FileOperations.h"

#include <unistd.h>

#include <cerrno>

namespace iqo {

int TFileOperations::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
ssize_t TFileOperations::Read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t TFileOperations::Write(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
int TFileOperations::Fsync(int fd) { return ::fsync(fd); }
int TFileOperations::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int TFileOperations::Close(int fd) { return ::close(fd); }
int TFileOperations::Rename(const char* from, const char* to) { return ::rename(from, to); }
int TFileOperations::Unlink(const char* path) { return ::unlink(path); }
int TFileOperations::Mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int TFileOperations::Stat(const char* path, struct stat* status) { return ::stat(path, status); }
int TFileOperations::Chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int TFileOperations::Lock(int fd, TLockKind kind) {
    // An open-file-description lock: it belongs to this open file, not to the process, so two
    // opens in one process exclude each other as two processes do.
    struct flock lock {};
    lock.l_type = kind == TLockKind::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno == EACCES) errno = EAGAIN;
    return -1;
}

}  // namespace iqo
