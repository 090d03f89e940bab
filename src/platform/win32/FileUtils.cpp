// The file helpers on Windows: names are UTF-8 here and UTF-16 at the calls. A backslash or a
// drive letter's colon ends the folder part; "/" counts as a backslash, since every Windows
// call takes it as one.
#include "platform/FileUtils.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "platform/FileOperations.h"
#include "platform/win32/WideText.h"

namespace iqo {

std::string SystemErrorText(int error) {
    char buf[256];
    return strerror_s(buf, sizeof buf, error) == 0 ? std::string(buf) : "Error " + std::to_string(error);
}

namespace {

DWORD AttributesOf(const std::string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Wide(path).c_str());
}

// Position of the last folder delimiter or drive colon, or npos.
size_t LastDelimiter(std::string_view path) { return path.find_last_of("\\/:"); }

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    // A regular file only: reading a device named by a widget would block the worker.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ExtractFileDir(std::string_view path) {
    const size_t end = LastDelimiter(path);
    if (end == std::string_view::npos) return {};
    // Up to the last delimiter or colon; a delimiter goes unless it follows a drive's colon:
    // "C:\Data\w.xml" lies in "C:\Data", "C:\w.xml" in "C:\", "C:w.xml" in "C:".
    const bool kept = path[end] == ':' || (end > 0 && path[end - 1] == ':');
    return std::string(path.substr(0, kept ? end + 1 : end));
}

std::string ExtractFileName(std::string_view path) {
    const size_t end = LastDelimiter(path);
    return std::string(end == std::string_view::npos ? path : path.substr(end + 1));
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string NonRegularFileKind(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a symbolic link";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
    return {};
}

std::string SystemIniFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? Narrow(std::wstring_view(folder, length)) : std::string("C:\\Windows");
}

std::string AbsolutePath(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return Narrow(full);
}

bool NameTaken(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

void RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = TemporaryPrefix(path);
    const std::string folder = prefix.substr(0, prefix.size() - ExtractFileName(prefix).size());
    const std::string namePrefix = ExtractFileName(prefix);
    WIN32_FIND_DATAW found{};
    const std::unique_ptr<void, BOOL (*)(HANDLE)> search(FindFirstFileW(Wide(prefix + "*").c_str(), &found), FindClose);
    if (search.get() == INVALID_HANDLE_VALUE) return;
    auto& ops = FileOperations();
    do {
        const std::string name = Narrow(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !IsTemporaryName(name, namePrefix)) continue;
        const std::string candidate = folder + name;
        TFileHandle file(ops.Open(candidate.c_str(), O_RDWR, 0));
        // A save in progress holds its file under a lock; a killed one holds nothing.
        if (file.Valid() && ops.Lock(file.Get(), TLockKind::Exclusive) == 0) {
            file.Close();
            ops.Unlink(candidate.c_str());
        }
    } while (FindNextFileW(search.get(), &found));
}

std::string ResolveSymbolicLinks(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const std::unique_ptr<void, BOOL (*)(HANDLE)> file(
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr),
        CloseHandle);
    if (file.get() == INVALID_HANDLE_VALUE) return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()), 0);
    if (length >= target.size()) {
        target.resize(length);
        length = GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()), 0);
    }
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    // The final name comes in the long form "\\?\C:\...".
    if (target.rfind(L"\\\\?\\", 0) == 0 && target.rfind(L"\\\\?\\UNC\\", 0) != 0) target.erase(0, 4);
    return Narrow(target);
}

namespace {

[[noreturn]] void Raise(int error) { throw Exception(SystemErrorText(error)); }

// One version of a file: whether it exists, what identifies it and its bytes.
struct TVersion {
    bool exists = false;
    struct stat status {};
    std::string bytes;
};

bool SameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtime == b.st_mtime && a.st_mode == b.st_mode;
}

constexpr int kAttempts = 10;

// The version a path holds now; nullopt (errno set) when it cannot be read, also when it
// changed while it was read.
std::optional<TVersion> ReadVersion(const std::string& path) {
    auto& ops = FileOperations();
    TVersion v;
    TFileHandle file(ops.Open(path.c_str(), O_RDONLY, 0));
    if (!file.Valid()) {
        if (errno != ENOENT) return std::nullopt;
        return v;
    }
    struct stat after {};
    if (ops.Stat(path.c_str(), &v.status) != 0 || !ReadToEnd(file.Get(), v.bytes) || ops.Stat(path.c_str(), &after) != 0)
        return std::nullopt;
    if (!SameStatus(v.status, after) || static_cast<int64_t>(v.bytes.size()) != v.status.st_size) {
        errno = EAGAIN;
        return std::nullopt;
    }
    v.exists = true;
    return v;
}

TVersion ReadForRewrite(const std::string& path) {
    int error = EAGAIN;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (auto v = ReadVersion(path)) return std::move(*v);
        if ((error = errno) != EAGAIN) break;
    }
    Raise(error);
}

bool Holds(const std::string& path, const TVersion& expected) {
    const auto now = ReadVersion(path);
    return now && now->exists == expected.exists && (!expected.exists || (SameStatus(now->status, expected.status) && now->bytes == expected.bytes));
}

// Writes the bytes to a new temporary file beside target, flushed to disk; a new file that
// may not be written gets the read-only attribute. Returns its name, or nullopt (errno set)
// when the folder refuses a new file.
std::optional<std::string> WriteTemporary(const std::string& target, std::string_view bytes) {
    const std::string temp = TemporarySiblingName(target);
    auto& ops = FileOperations();
    TFileHandle file(ops.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!file.Valid()) return std::nullopt;
    if (!WriteAll(file.Get(), bytes) || ops.Fsync(file.Get()) != 0 || !file.Close()) {
        const int error = errno;
        file.Close();
        ops.Unlink(temp.c_str());
        Raise(error);
    }
    return temp;
}

void RenameOver(const std::string& temp, const std::string& target, mode_t mode) {
    auto& ops = FileOperations();
    if (ops.Rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ops.Unlink(temp.c_str());
        Raise(error);
    }
    if ((mode & S_IWUSR) == 0) ops.Chmod(target.c_str(), mode);
}

// The way of the platform's own private-profile writer, for a folder that refuses new files:
// the file is rewritten where it stands, provided it still holds the version read.
void RewriteInPlace(const std::string& target, std::string_view bytes, const TVersion& expected, int refusal) {
    auto& ops = FileOperations();
    if (!expected.exists) Raise(refusal);
    TFileHandle file(ops.Open(target.c_str(), O_WRONLY, 0));
    if (!file.Valid()) Raise(refusal);
    if (ops.Lock(file.Get(), TLockKind::Exclusive) != 0 || !Holds(target, expected)) Raise(EAGAIN);
    if (!WriteAll(file.Get(), bytes) || ops.Truncate(file.Get(), static_cast<off_t>(bytes.size())) != 0 ||
        ops.Fsync(file.Get()) != 0 || !file.Close())
        Raise(errno);
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    const std::string target = ResolveSymbolicLinks(path);
    struct stat old {};
    const bool exists = FileOperations().Stat(target.c_str(), &old) == 0;
    const auto temp = WriteTemporary(target, bytes);
    if (!temp) Raise(errno);
    RenameOver(*temp, target, exists ? old.st_mode : newFileMode);
}

void RewriteFile(const std::string& path, const std::function<std::string(const std::string&)>& change,
                 mode_t newFileMode) {
    const std::string target = ResolveSymbolicLinks(path);
    auto& ops = FileOperations();
    TVersion base = ReadForRewrite(target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string bytes = change(base.bytes);
        const auto temp = WriteTemporary(target, bytes);
        if (!temp) {
            RewriteInPlace(target, bytes, base, errno);
            return;
        }
        if (!Holds(target, base)) {
            // Another program changed the file since it was read: the change goes on top of its version.
            ops.Unlink(temp->c_str());
            base = ReadForRewrite(target);
            continue;
        }
        RenameOver(*temp, target, base.exists ? base.status.st_mode : newFileMode);
        return;
    }
    Raise(EAGAIN);
}

}  // namespace iqo
