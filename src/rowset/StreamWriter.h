#pragma once

#include <string>
#include <string_view>

#include "Stream.h"

namespace iqo {

// Turns text into bytes and writes them to a byte stream that it does not own. Text in this
// system is UTF-8 already, so it goes out as UTF-8, without byte-order mark; a byte sequence
// that is not well-formed UTF-8 is replaced by U+FFFD (one for each maximal ill-formed
// subpart), and so is every character that XML 1.0 does not allow (control characters other
// than tab, LF and CR; U+FFFE, U+FFFF), so that every XML parser reads the file: one bad
// character in a value must not make a whole remote data file unreadable.
class StreamWriter {
public:
    explicit StreamWriter(TStream& output) : FOutput(output) {}
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void Write(std::string_view value);
    // Text known to need no replacement (XmlChars.h made it so): written as it is.
    void WriteValid(std::string_view value);
    // The text followed by CR LF.
    void WriteLine(std::string_view value);

private:
    TStream& FOutput;
    std::string FRepaired;  // reused for text that needs replacements
};

}  // namespace iqo
