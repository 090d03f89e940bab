/*
 * Passes text straight to the stream when it needs no replacement; otherwise it rebuilds the text
 * in FRepaired, with U+FFFD in place of each bad part.
 */
#include "StreamWriter.h"

#include "XmlChars.h"

namespace iqo {

void StreamWriter::Write(std::string_view value) {
    size_t good = XmlSafeLength(value);
    if (good == value.size()) {
        FOutput.Write(value);
        return;
    }
    FRepaired.clear();
    do {
        FRepaired.append(value.substr(0, good)).append("\xEF\xBF\xBD");
        // Here XmlCharLength is negative, and its magnitude is the number of bad bytes to skip.
        value.remove_prefix(good + static_cast<size_t>(-XmlCharLength(value, good)));
        good = XmlSafeLength(value);
    } while (good < value.size());
    FRepaired.append(value);
    FOutput.Write(FRepaired);
}

void StreamWriter::WriteValid(std::string_view value) { FOutput.Write(value); }

void StreamWriter::WriteLine(std::string_view value) {
    Write(value);
    FOutput.Write("\r\n");
}

}  // namespace iqo
