/*
 * Builds XML text in the held buffer FPending and passes it to the StreamWriter in pieces. A start
 * tag stays open in the buffer, so attributes can follow it and an element with attributes can end
 * as " />". FPassedTail keeps the last two characters already passed on, so the line-break check
 * still sees them after the buffer is cleared. Attributes are accepted only while a start tag is
 * open.
 */
#include "XmlTextWriter.h"

namespace iqo {

namespace {

// Appended content is passed on in blocks of about this size, so that a document of any
// length is written with bounded memory.
constexpr size_t kPassOnSize = size_t{1} << 20;

}  // namespace

XmlTextWriter::XmlTextWriter(StreamWriter& writer) : FWriter(writer) { FPending.reserve(8192); }

void XmlTextWriter::WriteIndent(size_t depth) {
    if (FFormatting == XmlFormatting::fmtIndented && FIndentation > 0)
        FPending.append(depth * static_cast<size_t>(FIndentation), FIndentChar);
}

// Does nothing unless a start tag is open; any trailing whitespace is dropped before the '>' is
// added.
void XmlTextWriter::CloseStartTag() {
    if (FState != XmlWriteState::wsElement && FState != XmlWriteState::wsAttribute) return;
    // The open tag is still held (nothing is passed on inside a start tag).
    while (!FPending.empty() &&
           (FPending.back() == ' ' || FPending.back() == '\t' || FPending.back() == '\r' || FPending.back() == '\n'))
        FPending.pop_back();
    FPending += '>';
}

// Reads the last two characters across the held text and FPassedTail. For example, with nothing
// held and "\r\n" passed on, beforeLast is '\r' and the result is true.
bool XmlTextWriter::EndsLineBreak() const {
    char last = FPassedTail[1], beforeLast = FPassedTail[0];
    if (FPending.size() >= 2) {
        beforeLast = FPending[FPending.size() - 2];
        last = FPending.back();
    } else if (FPending.size() == 1) {
        beforeLast = last;
        last = FPending.back();
    }
    return last == '\n' || beforeLast == '\r';
}

void XmlTextWriter::PassOn() {
    if (FPending.empty()) return;
    // With one held character, the previously passed last character becomes the one before it.
    if (FPending.size() >= 2) {
        FPassedTail[0] = FPending[FPending.size() - 2];
    } else {
        FPassedTail[0] = FPassedTail[1];
    }
    FPassedTail[1] = FPending.back();
    FWriter.Write(FPending);
    FPending.clear();
}

std::string XmlTextWriter::PopElement() {
    if (FElements.empty()) throw XmlException("There was no XML start tag open");
    std::string name = std::move(FElements.back());
    FElements.pop_back();
    return name;
}

void XmlTextWriter::WriteStartElement(std::string_view localName) {
    if (FState == XmlWriteState::wsContent) PassOn();
    CloseStartTag();
    // Only nested elements start on a new line, so the root element opens at the very start of the
    // output.
    if (!FElements.empty()) FPending += "\r\n";
    WriteIndent(FElements.size());
    FPending += '<';
    FPending += localName;
    FElements.emplace_back(localName);
    FState = XmlWriteState::wsElement;
}

void XmlTextWriter::WriteAttributeString(std::string_view localName, std::string_view value) {
    if (FState != XmlWriteState::wsElement && FState != XmlWriteState::wsAttribute)
        throw XmlException("Token WriteAttributeString in state Content would result in an invalid XML document");
    FPending += ' ';
    FPending += localName;
    FPending += '=';
    FPending += FQuoteChar;
    AppendXmlEscaped(FPending, value);
    FPending += FQuoteChar;
    FState = XmlWriteState::wsAttribute;
}

void XmlTextWriter::WriteEndElement() {
    // Only an element that has attributes gets " />". One in wsElement gets a full end tag: "<a>",
    // a line break, then "</a>".
    if (FState != XmlWriteState::wsAttribute) {
        WriteFullEndElement();
        return;
    }
    PopElement();
    FPending += " />";
    FState = XmlWriteState::wsContent;
    PassOn();
}

void XmlTextWriter::WriteFullEndElement() {
    // Popping first makes the indent depth the element's own. A child opened at depth 1 with
    // 2-space indentation closes with 2 spaces.
    const std::string name = PopElement();
    CloseStartTag();
    if (!EndsLineBreak()) {
        FPending += "\r\n";
        WriteIndent(FElements.size());
    }
    FPending += "</";
    FPending += name;
    FPending += '>';
    FState = XmlWriteState::wsContent;
    PassOn();
}

void XmlTextWriter::Append(std::string_view value) {
    FPending += value;
    FState = XmlWriteState::wsContent;
    if (FPending.size() >= kPassOnSize) PassOn();
}

void XmlTextWriter::AppendValid(std::string_view value) {
    // Held text goes out first to keep the order. FPassedTail is set here because this text does
    // not go through PassOn.
    PassOn();
    FState = XmlWriteState::wsContent;
    if (value.empty()) return;
    FPassedTail[0] = value.size() >= 2 ? value[value.size() - 2] : FPassedTail[1];
    FPassedTail[1] = value.back();
    FWriter.WriteValid(value);
}

void XmlTextWriter::Close() { PassOn(); }

}  // namespace iqo
