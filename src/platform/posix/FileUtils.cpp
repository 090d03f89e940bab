#include "platform/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/Exception.h"
#include "platform/FileOperations.h"

namespace iqo {

std::string SystemErrorText(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // A regular file only: reading a FIFO or a device named by a widget would block the worker.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFileDir(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string NonRegularFileKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    return "not a regular file";
}

std::string SystemIniFolder() { return "/etc"; }

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" + path : path;
}

bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = TemporaryPrefix(path);
    const std::string dir = ExtractFileDir(prefix);
    const std::string namePrefix = ExtractFileName(prefix);
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!folder) return;
    auto& ops = FileOperations();
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name = entry->d_name;
        if (!IsTemporaryName(name, namePrefix)) continue;
        const std::string candidate = (dir.empty() ? std::string() : dir == "/" ? dir : dir + "/") + std::string(name);
        TFileHandle file(ops.Open(candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0));
        struct stat st {};
        if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A save in progress holds its file under a write lock; a killed one holds nothing.
        if (ops.Lock(file.Get(), TLockKind::Exclusive) == 0) ops.Unlink(candidate.c_str());
    }
}

std::string ResolveSymbolicLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
        if (n < 0) return current;
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty() || link[0] != '/') {
            const std::string dir = ExtractFileDir(current);
            link = (dir.empty() ? std::string() : dir + "/") + link;
        }
        current = link;
    }
    return current;
}

namespace {

void SyncFolder(const std::string& path) {
    const std::string dir = ExtractFileDir(path);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

[[noreturn]] void Raise(int error) { throw Exception(SystemErrorText(error)); }

// One version of a file: whether it exists, what identifies it and its bytes.
struct TVersion {
    bool exists = false;
    struct stat status {};
    std::string bytes;
};

bool SameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The version that an open file holds now; nullopt (errno set) when it cannot be read.
std::optional<TVersion> VersionOf(int fd) {
    TVersion v;
    v.exists = true;
    struct stat after {};
    if (::fstat(fd, &v.status) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !ReadToEnd(fd, v.bytes) ||
        ::fstat(fd, &after) != 0)
        return std::nullopt;
    // A file that changed while it was read gives a torn reading.
    if (!SameStatus(v.status, after)) {
        errno = EAGAIN;
        return std::nullopt;
    }
    return v;
}

// A reading of a file, held open: a writer that opened it before it is replaced may still
// write into it, and that change must not be lost.
struct TReading {
    TFileHandle file;
    TVersion version;
};

constexpr int kAttempts = 10;

// A read lease on the open old version of a file that is being replaced. The kernel grants
// it only while no process holds the file open for writing; while it is held, a process that
// opens the file for writing waits, and the lease shows it. Its break signals the lease's
// owner, this process: with SIGURG, ignored unless handled, rather than SIGIO, which would end
// it. Where leases are not available, it is simply not held.
class TReadLease {
public:
    // Waits, at most a fifth of a second, while another process writes the file.
    explicit TReadLease(int fd) : FFd(fd) {
        if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return;
        for (int i = 0; i < 200; ++i) {
            if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
                FHeld = true;
                FBusy = false;
                return;
            }
            if (errno != EAGAIN) return;
            FBusy = true;
            ::usleep(1000);
        }
    }
    ~TReadLease() {
        if (FHeld) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    }
    TReadLease(const TReadLease&) = delete;
    TReadLease& operator=(const TReadLease&) = delete;

    bool Held() const { return FHeld; }
    // Another process kept the file open for writing all the time.
    bool Busy() const { return FBusy; }
    // A process waits to open the file for writing.
    bool Broken() const { return FHeld && ::fcntl(FFd, F_GETLEASE) != F_RDLCK; }

private:
    int FFd;
    bool FHeld = false;
    bool FBusy = false;
};

TReading ReadForRewrite(const std::string& path) {
    int error = EAGAIN;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        TReading r{TFileHandle(FileOperations().Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0)), {}};
        if (!r.file.Valid()) {
            if (errno == ENOENT) return r;
            Raise(errno);
        }
        if (auto v = VersionOf(r.file.Get())) {
            if (!S_ISREG(v->status.st_mode)) Raise(EINVAL);
            r.version = std::move(*v);
            return r;
        }
        if ((error = errno) != EAGAIN) break;
    }
    Raise(error);
}

// Whether the rest of an open file is the given bytes, compared block by block, so that a
// large file is not held a second time.
bool SameBytes(int fd, std::string_view expected) {
    char buf[65536];
    size_t at = 0;
    for (;;) {
        const ssize_t n = FileOperations().Read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return at == expected.size();
        const auto count = static_cast<size_t>(n);
        if (expected.size() - at < count || expected.compare(at, count, std::string_view(buf, count)) != 0) return false;
        at += count;
    }
}

// Whether the path still holds the given version.
bool Holds(const std::string& path, const TVersion& expected) {
    TFileHandle file(FileOperations().Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0));
    if (!file.Valid()) return errno == ENOENT && !expected.exists;
    struct stat before {}, after {};
    return expected.exists && ::fstat(file.Get(), &before) == 0 && SameStatus(before, expected.status) &&
           SameBytes(file.Get(), expected.bytes) && ::fstat(file.Get(), &after) == 0 &&
           SameStatus(after, expected.status);
}

// Writes the bytes to a new temporary file beside target, flushed to disk, with the owner,
// group and mode of the old version (newFileMode for a new file). Returns its name, or
// nullopt (errno set) when the folder refuses a new file.
std::optional<std::string> WriteTemporary(const std::string& target, std::string_view bytes, const TVersion& old,
                                          mode_t newFileMode) {
    const std::string temp = TemporarySiblingName(target);
    auto& ops = FileOperations();
    TFileHandle file(ops.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!file.Valid()) return std::nullopt;
    auto fail = [&](int error) {
        file.Close();
        ops.Unlink(temp.c_str());
        Raise(error);
    };
    if (!WriteAll(file.Get(), bytes)) fail(errno);
    if (old.exists) {
        // Owner first: changing the owner may clear set-id bits that the mode then restores.
        if (::fchown(file.Get(), old.status.st_uid, old.status.st_gid) != 0 && errno != EPERM) fail(errno);
        if (::fchmod(file.Get(), old.status.st_mode & 07777) != 0) fail(errno);
    } else if (::fchmod(file.Get(), newFileMode) != 0) {
        fail(errno);
    }
    if (ops.Fsync(file.Get()) != 0) fail(errno);
    if (!file.Close()) {
        const int error = errno;
        ops.Unlink(temp.c_str());
        Raise(error);
    }
    return temp;
}

void RenameOver(const std::string& temp, const std::string& target) {
    auto& ops = FileOperations();
    if (ops.Rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ops.Unlink(temp.c_str());
        Raise(error);
    }
    SyncFolder(target);
}

// The way of the platform's own private-profile writer, for a folder that refuses new files:
// the file is rewritten where it stands, provided it still holds the version read.
void RewriteInPlace(const std::string& target, std::string_view bytes, const TVersion& expected, int refusal) {
    auto& ops = FileOperations();
    if (!expected.exists) Raise(refusal);
    TFileHandle file(ops.Open(target.c_str(), O_WRONLY | O_NONBLOCK, 0));
    if (!file.Valid()) Raise(refusal);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !SameStatus(st, expected.status) || !Holds(target, expected)) Raise(EAGAIN);
    if (!WriteAll(file.Get(), bytes) || ops.Truncate(file.Get(), static_cast<off_t>(bytes.size())) != 0 ||
        ops.Fsync(file.Get()) != 0 || !file.Close())
        Raise(errno);
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    const std::string target = ResolveSymbolicLinks(path);
    TVersion old;
    old.exists = ::stat(target.c_str(), &old.status) == 0;
    const auto temp = WriteTemporary(target, bytes, old, newFileMode);
    if (!temp) Raise(errno);
    RenameOver(*temp, target);
}

void RewriteFile(const std::string& path, const std::function<std::string(const std::string&)>& change,
                 mode_t newFileMode) {
    const std::string target = ResolveSymbolicLinks(path);
    auto& ops = FileOperations();
    TReading base = ReadForRewrite(target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string bytes = change(base.version.bytes);
        const auto temp = WriteTemporary(target, bytes, base.version, newFileMode);
        if (!temp) {
            RewriteInPlace(target, bytes, base.version, errno);
            return;
        }
        std::optional<TReadLease> lease;
        if (base.version.exists) lease.emplace(base.file.Get());
        if ((lease && lease->Busy()) || !Holds(target, base.version)) {
            // Another program changed the file since it was read: the change goes on top of its version.
            ops.Unlink(temp->c_str());
            lease.reset();
            base = ReadForRewrite(target);
            continue;
        }
        // The old version keeps a second name until it is certain that no writer waits for it.
        std::string kept;
        if (lease && lease->Held()) {
            kept = TemporarySiblingName(target);
            if (::link(target.c_str(), kept.c_str()) != 0) kept.clear();
        }
        try {
            RenameOver(*temp, target);
        } catch (const Exception&) {
            if (!kept.empty()) ops.Unlink(kept.c_str());
            throw;
        }
        if (kept.empty()) return;
        if (!lease->Broken()) {
            ops.Unlink(kept.c_str());
            return;
        }
        // A program waits to write into the old version: it goes back under its name, so that
        // the program changes it there, and the change is applied again on top of that.
        if (ops.Rename(kept.c_str(), target.c_str()) != 0) {
            ops.Unlink(kept.c_str());
            Raise(errno);
        }
        lease.reset();
        base = ReadForRewrite(target);
    }
    Raise(EAGAIN);
}

}  // namespace iqo
