// The parts of the file helpers that the platforms share: they work through the
// file-operations seam only.
#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "FileOperations.h"

namespace iqo {

TFileHandle::~TFileHandle() { Close(); }

// Guards self-move, which would otherwise close the very descriptor it is about to take.
TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.Release();
    }
    return *this;
}

int TFileHandle::Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
}

// Releases before closing, so the handle reads as empty even when the close fails, and the
// destructor never closes the same number twice.
bool TFileHandle::Close() {
    if (FFd < 0) return true;
    const int fd = Release();
    return FileOperations().Close(fd) == 0;
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    const std::string parent = ExtractFileDir(path);
    // Creates the parents first, and stops where the folder part no longer shrinks, as at "/",
    // whose folder is itself.
    if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
    // EEXIST counts as success only when a folder now stands there, as when another process
    // created it meanwhile; a file of that name still fails.
    return FileOperations().Mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = FileOperations().Write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes no bytes would loop forever, so it fails with EIO instead.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReadToEnd(int fd, std::string& content) {
    // Room for the whole file at once: a large file is then held once, not grown by copies.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) content.reserve(content.size() + static_cast<size_t>(status.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = FileOperations().Read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        content.append(buf, static_cast<size_t>(n));
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    TFileHandle file(FileOperations().Open(path.c_str(), O_RDONLY, 0));
    if (!file.Valid()) return std::nullopt;
    std::string content;
    if (!ReadToEnd(file.Get(), content)) return std::nullopt;
    return content;
}

namespace {

constexpr size_t kTemporarySuffixChars = 8;
constexpr const char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// The name limit of the file systems, in bytes on Linux and UTF-16 units on Windows; as many
// UTF-8 bytes never take more units.
constexpr size_t kNameLimit = 255;

}  // namespace

std::string TemporaryPrefix(const std::string& path) {
    std::string name = ExtractFileName(path);
    // Leaves room for ".tmp" and the eight-character suffix: 255 - 4 - 8 = 243 bytes of name.
    const size_t room = kNameLimit - 4 - kTemporarySuffixChars;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // Keeps the folder part of path byte for byte and puts the shortened name after it.
    return path.substr(0, path.size() - ExtractFileName(path).size()) + name + ".tmp";
}

bool IsTemporaryName(std::string_view name, std::string_view prefixName) {
    // Matches exactly prefixName plus eight characters, each a lowercase letter or digit.
    return name.size() == prefixName.size() + kTemporarySuffixChars && name.substr(0, prefixName.size()) == prefixName &&
           name.find_first_not_of(kTemporaryChars, prefixName.size()) == std::string_view::npos;
}

std::string TemporarySiblingName(const std::string& path) {
    // One generator per thread, seeded once, so threads need no lock around it.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::string prefix = TemporaryPrefix(path);
    for (;;) {
        std::string name = prefix;
        for (size_t i = 0; i < kTemporarySuffixChars; ++i) name += kTemporaryChars[rng() % (sizeof kTemporaryChars - 1)];
        // Draws another suffix until the name is free.
        if (!NameTaken(name)) return name;
    }
}

}  // namespace iqo
