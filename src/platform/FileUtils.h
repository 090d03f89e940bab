#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace iqo {

// Owns one file descriptor; closes it through the file-operations seam.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : FFd(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : FFd(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release();
    // Closes now; false (errno set) when the close reports an error.
    bool Close();

private:
    int FFd = -1;
};

// The operating system's text for an errno value.
std::string SystemErrorText(int error);

// A path that names an existing regular file (links followed; a folder, a FIFO or a device
// does not count).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; false when that fails.
bool ForceDirectories(const std::string& path);
// The host's folder delimiter: "\" on Windows, "/" on Linux.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// The folder part of a path and the name part. Linux: everything before the last "/", "/"
// for a file in the root, empty for a bare name. Windows: everything up to the last "\" or
// drive colon, without that "\" unless it follows the colon ("C:\Data", "C:\", "C:"), empty
// for a bare name; "/" counts as "\".
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
// What a path itself names (a link not followed) when that is anything but a regular file:
// "a folder", "a symbolic link", a device and the like; empty for a regular file and for a
// path that names nothing.
std::string NonRegularFileKind(const std::string& path);
// A path that does not start at a root, completed with the current folder in front (on
// Windows as GetFullPathNameW completes it); an absolute one unchanged.
std::string AbsolutePath(const std::string& path);
// The folder in which a bare INI file name is looked up: /etc on Linux, the Windows folder
// on Windows.
std::string SystemIniFolder();
// Size in bytes, or -1 when the file cannot be examined.
int64_t FileSize(const std::string& path);

// Writes every byte; false (errno set) on failure.
bool WriteAll(int fd, std::string_view data);
// Appends what the file holds from its current offset to the end; false (errno set) when a
// read fails.
bool ReadToEnd(int fd, std::string& content);
// The whole content of a file, or empty when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The file that a path names once its symbolic links are followed (the path itself when it
// is no link or a link cannot be read).
std::string ResolveSymbolicLinks(const std::string& path);

// Replaces the file (the target of a symbolic link) with the given bytes so that it is
// never torn: a temporary file in the same folder is written, flushed to disk and renamed
// over the target. An existing file keeps its owner, group and mode; a new one gets
// newFileMode. Raises Exception with the operating system's text on failure; the old file
// is then untouched and the temporary file removed.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode);

// Changes a file (the target of a symbolic link) from its own content: change receives the
// bytes it holds (empty when it does not exist) and gives the new ones, which replace it as
// ReplaceFileAtomically does. A reading that fails raises and leaves the file untouched: a
// change never starts from a failed or torn reading. When another program changed the file
// after it was read (same file, size, modification time and bytes are checked just before
// the replace, and the replaced file just after it), it is read again and the change applied
// again, a few times, then it raises. When the folder refuses a new file, the file is
// rewritten where it stands, as the platform's private-profile writer does.
void RewriteFile(const std::string& path, const std::function<std::string(const std::string&)>& change,
                 mode_t newFileMode);

// A name for a temporary file beside path (same folder): path, ".tmp" and a random suffix of
// eight letters and digits, the name part of path shortened so that the name fits the name
// limit; no such file exists yet.
std::string TemporarySiblingName(const std::string& path);

// The name of path's temporary files up to the random suffix: path and ".tmp", the name part
// shortened as above.
std::string TemporaryPrefix(const std::string& path);
// Whether a name (without folder) is one of those temporary names, given the name part of
// the prefix.
bool IsTemporaryName(std::string_view name, std::string_view prefixName);
// Whether anything has this name: a file, a folder, a link (one that leads nowhere too).
bool NameTaken(const std::string& path);

// Removes the temporary files of path's pattern that a killed writer left behind: only
// regular files that no process holds under a lock.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace iqo
