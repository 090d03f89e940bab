#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace iqo {

// How the text files that administrators and the CRM product write are told apart: the widget
// definition files, their SQL side files and the service settings file.
enum class TTextEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct TDetectedEncoding {
    TTextEncoding Encoding;
    size_t MarkLength;  // bytes of the byte-order mark, which is not part of the text
};

// A byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF). Without
// one the bytes are UTF-8 when they are well-formed UTF-8 holding at least one non-ASCII
// character (as editors on Linux write them), and Windows-1252 otherwise.
TDetectedEncoding DetectTextEncoding(std::string_view bytes);

// Bytes in the encoding (without mark) to UTF-8; never fails: what cannot be read becomes
// U+FFFD, and an odd last byte of UTF-16 is dropped.
std::string DecodeText(std::string_view bytes, TTextEncoding encoding);
// UTF-8 to bytes in the encoding, without mark; characters Windows-1252 lacks become '?'.
std::string EncodeText(std::string_view utf8, TTextEncoding encoding);

}  // namespace iqo
