/*
 * Loads a text file as UTF-8 with CRLF line ends. LoadTextFile opens the file, takes a shared lock
 * and reads every byte. TextFromBytes then detects the encoding, drops the byte-order mark,
 * decodes and normalises the line ends.
 */
#include "TextFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "Exception.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "TextEncoding.h"

namespace iqo {

std::string TextFromBytes(const std::string& bytes) {
    const TDetectedEncoding detected = DetectTextEncoding(bytes);
    std::string text = DecodeText(std::string_view(bytes).substr(detected.MarkLength), detected.Encoding);
    // Everything from the first NUL onward is dropped; with no NUL, find gives npos and the size
    // is kept.
    text.resize(std::min(text.size(), text.find('\0')));

    std::string out;
    // Leaves room for the added CRs, guessed at one per 16 characters.
    out.reserve(text.size() + text.size() / 16 + 2);
    size_t i = 0;
    while (i < text.size()) {
        // CR, LF and CRLF each become CRLF, and a last line without a line end gets one: "a\nb"
        // gives "a\r\nb\r\n", "a\r\r\n" gives two line ends, and empty text stays empty.
        const size_t eol = text.find_first_of("\r\n", i);
        if (eol == std::string::npos) {
            out.append(text, i, std::string::npos).append("\r\n");
            break;
        }
        out.append(text, i, eol - i).append("\r\n");
        i = eol + (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n' ? 2 : 1);
    }
    return out;
}

std::string LoadTextFile(const std::string& path) {
    auto& ops = FileOperations();
    TFileHandle file(ops.Open(path.c_str(), O_RDONLY, 0));
    if (!file.Valid()) throw Exception("Cannot open file \"" + path + "\". " + SystemErrorText(errno));
    // A read lock of our own stands for the deny-write share mode: it cannot be taken while
    // another process holds a write lock, and keeps writers that lock out while we read.
    if (ops.Lock(file.Get(), TLockKind::Shared) != 0) {
        // errno is saved before the message is built, because building it may change errno.
        const int error = errno;
        throw Exception("Cannot open file \"" + path + "\". " +
                        (error == EAGAIN ? std::string("The file is being written by another process")
                                                            : SystemErrorText(error)));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ops.Read(file.Get(), buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried; a read of 0 bytes is the end of the file.
            if (errno == EINTR) continue;
            throw Exception("Cannot read file \"" + path + "\". " + SystemErrorText(errno));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return TextFromBytes(bytes);
}

}  // namespace iqo
