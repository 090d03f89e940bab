#pragma once

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Sets an environment variable (or removes it, for no value) for the lifetime of the object.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        Set(name, value);
    }
    ~TScopedEnvironment() { Set(FName.c_str(), FOld ? FOld->c_str() : nullptr); }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

    static void Set(const char* name, const char* value) {
#ifdef _WIN32
        ::_putenv_s(name, value ? value : "");
#else
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
#endif
    }

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// A temporary folder that is removed with everything in it at the end of the test.
class TTempFolder {
public:
    // Under the system's temporary folder unless another parent is given.
    explicit TTempFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        for (;;) {
            const std::filesystem::path candidate = parent / ("iqo-test-" + std::to_string(rng() % 1000000000));
            if (std::filesystem::create_directory(candidate)) {
                FPath = candidate.string();
                return;
            }
        }
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text log's lines with each "dd-mm-yy hh:nn:ss: " time stamp shown as "<stamp>: ", so
// that a test can compare them whole.
inline std::string MaskTextLogStamps(const std::string& text) {
    static constexpr char kShape[] = "00-00-00 00:00:00: ";
    constexpr size_t kLength = sizeof kShape - 1;
    const auto stampAt = [&](size_t pos) {
        if (text.size() - pos < kLength) return false;
        for (size_t i = 0; i < kLength; ++i) {
            const char c = text[pos + i];
            if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) return false;
        }
        return true;
    };
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        if (stampAt(pos)) {
            out += "<stamp>: ";
            pos += kLength;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

inline bool FileExistsForTest(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

#ifndef _WIN32
// Sets the TZ variable for the scope of a test and restores it afterwards (Linux: Windows
// takes its time zone from the system's settings).
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone) {
        const char* saved = std::getenv("TZ");
        FHad = saved != nullptr;
        if (saved) FSaved = saved;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TScopedTimeZone() {
        if (FHad) ::setenv("TZ", FSaved.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    bool FHad = false;
    std::string FSaved;
};
#endif

// The conforming XML parsers (libxml2's xmllint and Python's expat-based ElementTree) that do
// not read the file as well-formed XML, by name; empty when both read it.
inline std::string XmlParsersRejecting(const std::string& path) {
    const std::string quoted = "'" + path + "'";
    std::string rejecting;
    if (std::system(("xmllint --noout " + quoted + " 2>/dev/null").c_str()) != 0) rejecting += "xmllint ";
    if (std::system(("python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + quoted +
                     " 2>/dev/null")
                        .c_str()) != 0)
        rejecting += "python3";
    return rejecting;
}

#ifndef _WIN32
// count distinct TCP ports on 127.0.0.1 that nothing listens on, chosen by the kernel: all are
// bound at once, so that they differ, and released before they are returned.
inline std::vector<int> FreeLoopbackPorts(size_t count) {
    std::vector<int> sockets, ports;
    for (size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        if (fd >= 0) sockets.push_back(fd);
        if (!bound) break;
        ports.push_back(ntohs(address.sin_port));
    }
    for (const int fd : sockets) ::close(fd);
    if (ports.size() != count) throw std::runtime_error("no free TCP port on 127.0.0.1");
    return ports;
}
#endif
