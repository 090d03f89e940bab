#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace iqo {

// Which characters an XML 1.0 document may hold, for the writers of the remote data file.
// Text is UTF-8; U+FFFD stands for each maximal ill-formed subpart of a byte sequence and for
// each character that XML does not allow (control characters other than tab, LF and CR;
// U+FFFE, U+FFFF).

// The bytes of the character at pos when it is well-formed UTF-8 and a character that XML
// allows; else the negated length of what one U+FFFD replaces.
int XmlCharLength(std::string_view text, size_t pos);

// The length of the prefix that can go out unchanged.
size_t XmlSafeLength(std::string_view text);

// Appends the value with "&", the apostrophe, the double quotation mark, "<" and ">" each
// replaced by its character reference (&#x26; &#x27; &#x22; &#x3c; &#x3e;); every other
// byte, control characters included, is copied as it is.
void AppendXmlEscaped(std::string& out, std::string_view value);

// Appends a value as it stands in a document, in one pass: what the StreamWriter would make
// of the value escaped by AppendXmlEscaped, byte for byte. TOut is std::string or TRowBlock.
template <typename TOut>
void AppendXmlText(TOut& out, std::string_view value);

}  // namespace iqo
