/*
 * Tests the XML helpers: AppendXmlEscaped, the one-pass AppendXmlText, the XmlTextWriter's output,
 * write state and errors, and the StreamWriter's UTF-8 cleanup. The writer tests each build a
 * TWriterFixture, so the chain is XmlTextWriter, then StreamWriter, then TMemoryStream. Data()
 * then shows exactly which bytes have reached the stream. AppendXmlText is checked two ways:
 * against a fixed table, and on random texts against escaping followed by the StreamWriter. Both
 * must give the same bytes. Text the XML writer holds back reaches the stream only at an end tag,
 * AppendValid or Close, so tests that read the whole output go through Closed().
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "rowset/RowBlock.h"
#include "rowset/Stream.h"
#include "rowset/StreamWriter.h"
#include "rowset/XmlChars.h"
#include "rowset/XmlTextWriter.h"
#include "platform/CodePage.h"

using namespace iqo;

namespace {

// A writer over a memory stream, set up as the rowset writer sets it up.
struct TWriterFixture {
    // Declared before Bytes and Xml on purpose: members are built in declaration order, and each
    // later member is constructed over the one before it.
    TMemoryStream Stream;
    StreamWriter Bytes{Stream};
    XmlTextWriter Xml{Bytes};

    // With false, the writer keeps its defaults, as StartsWithTheDescribedDefaults checks: double
    // quotes and no indentation.
    explicit TWriterFixture(bool rowsetSettings = true) {
        if (!rowsetSettings) return;
        Xml.SetQuoteChar('\'');
        Xml.SetFormatting(XmlFormatting::fmtIndented);
    }
    // Close has to run before Data(), or text still held by the writer would be missing from the
    // result.
    std::string Closed() {
        Xml.Close();
        return Stream.Data();
    }
};

TEST(XmlEscapeTest, ReplacesTheFiveSpecialsInPlaceAndNothingElse) {
    std::string out = "kept:";
    // The input mixes the five specials with CR, LF, tab, bytes 0x01 and 0x7F, and a two-byte
    // UTF-8 sequence. Only the specials change, into hexadecimal character references. The leading
    // "kept:" shows the function appends to out and does not replace it.
    AppendXmlEscaped(out, "a&b'c\"d<e>f\r\n\tg\x01h\x7f\xC3\xA9&&");
    EXPECT_EQ(out, "kept:a&#x26;b&#x27;c&#x22;d&#x3c;e&#x3e;f\r\n\tg\x01h\x7f\xC3\xA9&#x26;&#x26;");
}

TEST(XmlEscapeTest, FindsSpecialsAtEveryPosition) {
    const std::pair<char, std::string> specials[] = {
        {'&', "&#x26;"}, {'\'', "&#x27;"}, {'"', "&#x22;"}, {'<', "&#x3c;"}, {'>', "&#x3e;"}};
    for (const auto& [special, reference] : specials) {
        for (size_t at = 0; at < 20; ++at) {
            std::string text(20, '%');  // '%' differs from '&' in one bit only
            text[at] = special;
            std::string out;
            AppendXmlEscaped(out, text);
            // For special at index 3, the expected text is "%%%", then the reference, then 16 '%'.
            // Every byte other than the special stays as it was.
            EXPECT_EQ(out, std::string(at, '%') + reference + std::string(19 - at, '%')) << special << " at " << at;
        }
    }
}

TEST(XmlEscapeTest, TextWithoutSpecialsIsCopied) {
    std::string out;
    // Empty input appends nothing. The second call shows that text is added after what out already
    // holds.
    AppendXmlEscaped(out, "");
    EXPECT_EQ(out, "");
    AppendXmlEscaped(out, "plain text 123");
    EXPECT_EQ(out, "plain text 123");
}

// The value as the two passes make it: escaped, then written by the StreamWriter.
std::string EscapedThenWritten(std::string_view value) {
    std::string escaped;
    AppendXmlEscaped(escaped, value);
    // A fresh stream on each call means only this value's bytes come back.
    TMemoryStream stream;
    StreamWriter writer(stream);
    writer.Write(escaped);
    return stream.Data();
}

TEST(XmlTextTest, OnePassGivesWhatEscapingAndTheStreamWriterGive) {
    // R is the UTF-8 form of the replacement character, which the StreamWriter puts in place of
    // bytes it rejects.
    const std::string R = "\xEF\xBF\xBD";
    // With 13 dots, the 0xFF lands at index 13 and the '&' at index 27. Both fall away from the
    // start of the text.
    const std::string pad(13, '.');
    struct TCase {
        std::string Input;
        std::string Expected;
    };
    const TCase cases[] = {
        {"", ""},
        {"plain text, long enough for two steps", "plain text, long enough for two steps"},
        {"a&b'c\"d<e>f", "a&#x26;b&#x27;c&#x22;d&#x3c;e&#x3e;f"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3&", R + "&#x26;"},              // a lead byte cut short by a special
        {"\xE2\x82<x", R + "&#x3c;x"},
        {"&\x80'", "&#x26;" + R + "&#x27;"},  // a lone continuation byte
        {std::string("a\0b\x01\x1F\x7F", 6), "a" + R + "b" + R + R + "\x7F"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBC", R + R + "\xEF\xBF\xBC"},
        {"\xED\xA0\x80\xC0\xAF", R + R + R + R + R},
        {"\xF4\x90\x80\x80>", R + R + R + R + "&#x3e;"},
        {"ends cut \xF0\x9F\x98", "ends cut " + R},
        {pad + "\xFF" + pad + "&" + pad, pad + R + pad + "&#x26;" + pad},
    };
    // Each case is checked three times: AppendXmlText on a string, the two-pass reference, and
    // AppendXmlText on a TRowBlock.
    for (const TCase& c : cases) {
        std::string out = "kept:";
        AppendXmlText(out, c.Input);
        EXPECT_EQ(out, "kept:" + c.Expected) << testing::PrintToString(c.Input);
        EXPECT_EQ(c.Expected, EscapedThenWritten(c.Input)) << testing::PrintToString(c.Input);
        // The rowset writer's row blocks, grown on the way, hold the very same text.
        TRowBlock block(3);
        // The block already holds text before the call, so the append has to keep it.
        block.Append("kept:");
        AppendXmlText(block, c.Input);
        EXPECT_EQ(block.Text(), "kept:" + c.Expected) << testing::PrintToString(c.Input);
    }
}

// Texts of the bytes that matter to either pass, at every position of the eight-byte steps.
TEST(XmlTextTest, OnePassAgreesWithTheTwoPassesOnManyTexts) {
    // The length 32 is given explicitly because the alphabet holds a NUL byte. Without it, the
    // string would end at that byte.
    const std::string alphabet("ab&'\"<>\t\n\r\0\x01\x1F\x7F\x80\xBF\xC2\xC3\xA9\xE0\xE2\x82\xAC\xED\xA0\xEF\xBE\xF0\x9F"
                               "\xF4\x90\xFF",
                               32);
    // A fixed seed makes the 20000 texts the same on every run, so any failure can be reproduced.
    std::mt19937 rng(7);
    int differing = 0;
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 0 to 39 bytes.
        std::string text(rng() % 40, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        std::string out;
        AppendXmlText(out, text);
        // Every mismatch is counted, but only the first five are printed. The && means the count
        // only rises when out differs.
        if (out != EscapedThenWritten(text) && ++differing <= 5) ADD_FAILURE() << testing::PrintToString(text);
    }
    EXPECT_EQ(differing, 0);
}

TEST(XmlTextWriterTest, StartsWithTheDescribedDefaults) {
    // false skips the rowset quote and indentation settings.
    TWriterFixture f(false);
    EXPECT_EQ(f.Xml.Formatting(), XmlFormatting::fmtNone);
    EXPECT_EQ(f.Xml.Indentation(), 2);
    EXPECT_EQ(f.Xml.IndentChar(), ' ');
    EXPECT_EQ(f.Xml.QuoteChar(), '"');
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsStart);
}

TEST(XmlTextWriterTest, OneElementWithOneAttribute) {
    struct TCase {
        const char* Name;
        bool RowsetSettings;
        std::string Element, Attribute, Value, Expected;
    };
    // A start tag closed with WriteEndElement becomes " />" with no line end after it. Attribute
    // values are escaped, including CR LF left as they are. Element and attribute names go out
    // unescaped.
    const TCase cases[] = {
        {"empty element: no line end", true, "a", "x", "1", "<a x='1' />"},
        {"default quote", false, "a", "x", "it's \"so\"", "<a x=\"it&#x27;s &#x22;so&#x22;\" />"},
        {"values escaped, names not", true, "s:x&y", "rs:a<b", "1 & 2 < 3 > 'q' \"d\"\r\n",
         "<s:x&y rs:a<b='1 &#x26; 2 &#x3c; 3 &#x3e; &#x27;q&#x27; &#x22;d&#x22;\r\n' />"},
    };
    for (const TCase& c : cases) {
        TWriterFixture f(c.RowsetSettings);
        f.Xml.WriteStartElement(c.Element);
        f.Xml.WriteAttributeString(c.Attribute, c.Value);
        f.Xml.WriteEndElement();
        EXPECT_EQ(f.Closed(), c.Expected) << c.Name;
    }
}

// Depth 1 gets two spaces and depth 2 gets four. Each tag after the first starts on a new line
// with CR LF. The innermost element has an attribute, so WriteEndElement closes it as " />".
TEST(XmlTextWriterTest, NestedElementsAreIndentedByDepthAndEndedWithCrLf) {
    TWriterFixture f;
    f.Xml.WriteStartElement("a");
    f.Xml.WriteStartElement("b");
    f.Xml.WriteStartElement("c");
    f.Xml.WriteAttributeString("k", "v");
    f.Xml.WriteEndElement();
    f.Xml.WriteFullEndElement();
    f.Xml.WriteFullEndElement();
    EXPECT_EQ(f.Closed(), "<a>\r\n  <b>\r\n    <c k='v' />\r\n  </b>\r\n</a>");
}

// With fmtNone, CR LF still separates the tags but no indent characters are written. With
// fmtIndented, depth 1 gets Indentation copies of IndentChar, so Indentation 0 also gives none.
TEST(XmlTextWriterTest, IndentationFollowsItsSettings) {
    struct TCase {
        XmlFormatting Formatting;
        int Indentation;
        char IndentChar;
        std::string Expected;
    };
    const TCase cases[] = {
        {XmlFormatting::fmtNone, 2, ' ', "<a>\r\n<b k='v' />\r\n</a>"},
        {XmlFormatting::fmtIndented, 1, '\t', "<a>\r\n\t<b k='v' />\r\n</a>"},
        {XmlFormatting::fmtIndented, 3, '.', "<a>\r\n...<b k='v' />\r\n</a>"},
        {XmlFormatting::fmtIndented, 0, ' ', "<a>\r\n<b k='v' />\r\n</a>"},
    };
    for (const TCase& c : cases) {
        TWriterFixture f;
        f.Xml.SetFormatting(c.Formatting);
        f.Xml.SetIndentation(c.Indentation);
        f.Xml.SetIndentChar(c.IndentChar);
        f.Xml.WriteStartElement("a");
        f.Xml.WriteStartElement("b");
        f.Xml.WriteAttributeString("k", "v");
        f.Xml.WriteEndElement();
        f.Xml.WriteFullEndElement();
        EXPECT_EQ(f.Closed(), c.Expected) << c.Indentation << c.IndentChar;
    }
}

// Neither element has attributes, so WriteEndElement writes a full end tag on its own line, just
// as WriteFullEndElement does.
TEST(XmlTextWriterTest, EndElementWithoutAttributesWritesAFullEndTag) {
    TWriterFixture f;
    f.Xml.WriteStartElement("a");
    f.Xml.WriteStartElement("b");
    f.Xml.WriteEndElement();
    f.Xml.WriteEndElement();
    EXPECT_EQ(f.Closed(), "<a>\r\n  <b>\r\n  </b>\r\n</a>");
}

// The end tag gets no CR LF and indent when the appended text ends in LF or has CR as its
// next-to-last byte. Otherwise it does. So "\rx" suppresses the line end, while a lone "\r" or
// "\n\r" does not.
TEST(XmlTextWriterTest, EndTagAfterAppendedTextDependsOnTheLineEndBeforeIt) {
    struct TCase {
        std::string Appended;
        bool LineEndWritten;
    };
    const TCase cases[] = {
        {"\r\n", false},  // ends with LF
        {"\n", false},
        {"\rx", false},    // CR next to last
        {"\r", true},      // a lone CR at the end
        {"x", true},
        {"\n\r", true},
        {"", true},        // the end of the empty element before it
    };
    // Text appended as valid is passed on at once: the rule sees it all the same.
    for (const bool valid : {false, true})
        for (const TCase& c : cases) {
            TWriterFixture f;
            f.Xml.WriteStartElement("r");
            f.Xml.WriteStartElement("a");
            f.Xml.WriteAttributeString("k", "v");
            f.Xml.WriteStartElement("b");
            f.Xml.WriteAttributeString("k", "v");
            f.Xml.WriteEndElement();
            if (valid)
                f.Xml.AppendValid(c.Appended);
            else
                f.Xml.Append(c.Appended);
            f.Xml.WriteFullEndElement();
            // The expected output is built from the case. "<b k='v' />" has no line end after it,
            // so the appended text follows it directly.
            const std::string expected = "<r>\r\n  <a k='v'>\r\n    <b k='v' />" + c.Appended +
                                         (c.LineEndWritten ? "\r\n  </a>" : "</a>");
            EXPECT_EQ(f.Closed(), expected) << testing::PrintToString(c.Appended) << (valid ? " valid" : "");
        }
}

// Text given to Append is held back. AppendValid first passes on what is held, then writes its own
// text unchecked.
TEST(XmlTextWriterTest, AppendValidPassesOnWhatIsHeldThenItsTextUnchecked) {
    TWriterFixture f;
    f.Xml.WriteStartElement("r");
    f.Xml.WriteStartElement("e");
    f.Xml.WriteAttributeString("k", "v");
    f.Xml.WriteEndElement();
    f.Xml.Append("\r  <held>");
    // "\r  <held>" is still held here and is not yet in the stream.
    EXPECT_EQ(f.Stream.Data(), "<r>\r\n  <e k='v' />");
    f.Xml.AppendValid("\r    <z:row a='1' />");
    EXPECT_EQ(f.Stream.Data(), "<r>\r\n  <e k='v' />\r  <held>\r    <z:row a='1' />");
    // AppendValid leaves the writer in content state, so the later end tag works as usual.
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
    f.Xml.Append("\r  </held>");
    f.Xml.WriteFullEndElement();
    EXPECT_EQ(f.Closed(), "<r>\r\n  <e k='v' />\r  <held>\r    <z:row a='1' />\r  </held>\r\n</r>");
}

TEST(XmlTextWriterTest, LineEndRuleSeesTextAlreadyPassedOn) {
    for (const bool loneCr : {false, true}) {
        TWriterFixture f;
        f.Xml.WriteStartElement("r");
        f.Xml.WriteStartElement("a");
        f.Xml.WriteAttributeString("k", "v");
        f.Xml.WriteEndElement();
        // Large enough to be passed on at once, so that the end tag only sees passed text.
        const std::string big = std::string(2 << 20, 'x') + (loneCr ? "\r" : "\r\n");
        f.Xml.Append(big);
        const std::string start = "<r>\r\n  <a k='v' />";
        EXPECT_EQ(f.Stream.Data(), start + big);
        f.Xml.WriteFullEndElement();
        // At depth 0 there is no indent. A lone CR at the end adds "\r\n" before "</r>", while CR
        // LF adds nothing.
        EXPECT_EQ(f.Closed(), start + big + (loneCr ? "\r\n</r>" : "</r>"));
    }
}

TEST(XmlTextWriterTest, ClosingTheStartTagDropsTrailingWhitespace) {
    TWriterFixture f;
    // The name keeps its trailing space and tab.
    f.Xml.WriteStartElement("a \t");
    f.Xml.WriteStartElement("b");
    f.Xml.WriteAttributeString("k", "v");
    f.Xml.WriteEndElement();
    f.Xml.WriteFullEndElement();
    // The start tag is written as "<a>" with the trailing whitespace dropped, but the end tag
    // repeats the name exactly as given.
    EXPECT_EQ(f.Closed(), "<a>\r\n  <b k='v' />\r\n</a \t>");
}

TEST(XmlTextWriterTest, AppendWritesRawTextAndLeavesAnOpenStartTagOpen) {
    TWriterFixture f;
    f.Xml.WriteStartElement("a");
    // Append inside an open start tag never writes the tag's closing '>'. The raw text follows
    // "<a" directly, unescaped, and the state moves to content.
    f.Xml.Append("<raw & 'text'>");
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
    f.Xml.WriteFullEndElement();
    EXPECT_EQ(f.Closed(), "<a<raw & 'text'>\r\n</a>");
}

// The state goes Element, then Attribute, then Element for a nested start, then Content after any
// end tag, Append or Close.
TEST(XmlTextWriterTest, WriteStateFollowsEveryOperation) {
    TWriterFixture f;
    f.Xml.WriteStartElement("a");
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsElement);
    f.Xml.WriteAttributeString("k", "v");
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsAttribute);
    f.Xml.WriteStartElement("b");
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsElement);
    f.Xml.WriteEndElement();
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
    f.Xml.Append("x");
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
    f.Xml.WriteFullEndElement();
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
    f.Xml.Close();
    EXPECT_EQ(f.Xml.WriteState(), XmlWriteState::wsContent);
}

TEST(XmlTextWriterTest, MisuseRaisesXmlExceptionWithItsText) {
    const std::string attributeText = "Token WriteAttributeString in state Content would result in an invalid XML document";
    const std::string noTagText = "There was no XML start tag open";
    struct TCase {
        const char* Name;
        std::function<void(XmlTextWriter&)> Steps;
        std::string Expected;
    };
    const TCase cases[] = {
        {"attribute before any element", [](XmlTextWriter& x) { x.WriteAttributeString("k", "v"); }, attributeText},
        {"attribute after content",
         [](XmlTextWriter& x) {
             x.WriteStartElement("a");
             x.Append("text");
             x.WriteAttributeString("k", "v");
         },
         attributeText},
        {"attribute after an end tag",
         [](XmlTextWriter& x) {
             x.WriteStartElement("a");
             x.WriteStartElement("b");
             x.WriteEndElement();
             x.WriteAttributeString("k", "v");
         },
         attributeText},
        {"full end with nothing open", [](XmlTextWriter& x) { x.WriteFullEndElement(); }, noTagText},
        {"end with nothing open", [](XmlTextWriter& x) { x.WriteEndElement(); }, noTagText},
        {"one end too many",
         [](XmlTextWriter& x) {
             x.WriteStartElement("a");
             x.WriteFullEndElement();
             x.WriteEndElement();
         },
         noTagText},
    };
    // Each case runs on a fresh writer. If the steps throw nothing, the case is reported as a
    // failure. Any other exception type escapes the loop and fails the test.
    for (const TCase& c : cases) {
        TWriterFixture f;
        try {
            c.Steps(f.Xml);
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const XmlException& e) {
            EXPECT_EQ(e.Message(), c.Expected) << c.Name;
            // Reading the message through the Exception base must give the same text as reading it
            // through XmlException.
            const Exception& base = e;
            EXPECT_EQ(base.Message(), c.Expected) << c.Name;
        }
    }
}

TEST(XmlTextWriterTest, TextIsHeldInsideStartTagsAndPassedOnAtEndTagsAndClose) {
    TWriterFixture f;
    f.Xml.WriteStartElement("a");
    f.Xml.WriteStartElement("b");
    f.Xml.WriteAttributeString("k", "v");
    // Inside open start tags nothing reaches the stream yet, not even "<a>".
    EXPECT_EQ(f.Stream.Data(), "");
    f.Xml.WriteEndElement();
    EXPECT_EQ(f.Stream.Data(), "<a>\r\n  <b k='v' />");
    f.Xml.Append("\rsmall");
    // Small appended text stays held, and only Close passes it on.
    EXPECT_EQ(f.Stream.Data(), "<a>\r\n  <b k='v' />");
    f.Xml.Close();
    EXPECT_EQ(f.Stream.Data(), "<a>\r\n  <b k='v' />\rsmall");
}

TEST(StreamWriterTest, WellFormedUtf8GoesOutUnchangedWithoutByteOrderMark) {
    TMemoryStream stream;
    StreamWriter writer(stream);
    // ASCII, two-, three- and four-byte sequences (U+1F600 outside the Basic Multilingual Plane).
    const std::string text = "abc \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF end\t\r\n";
    // Writing an empty string afterwards adds nothing. The output is byte for byte the input, with
    // no byte order mark.
    writer.Write(text);
    writer.Write("");
    EXPECT_EQ(stream.Data(), text);
}

TEST(StreamWriterTest, WriteLineEndsWithCrLf) {
    TMemoryStream stream;
    StreamWriter writer(stream);
    // An empty line still gets its CR LF, giving two line ends in a row.
    writer.WriteLine("one");
    writer.WriteLine("");
    EXPECT_EQ(stream.Data(), "one\r\n\r\n");
}

TEST(StreamWriterTest, IllFormedSequencesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    struct TCase {
        std::string Input;
        std::string Expected;
    };
    // Each byte of an overlong form, surrogate or value above U+10FFFF becomes its own
    // replacement. A lead byte followed by too few continuation bytes collapses to a single one,
    // whether it is cut off by the end, by another byte, or by ASCII.
    const TCase cases[] = {
        {"\xFF", R},
        {"a\x80z", "a" + R + "z"},
        {"ab\xC3", "ab" + R},                           // cut off at the end
        {"\xC3(", R + "("},                             // lead byte without continuation
        {"\xC0\xAF", R + R},                            // overlong, never a lead byte
        {"\xE0\x80\x80", R + R + R},                    // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},                    // a UTF-16 surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", R + R + R + R + R + R},  // a surrogate pair in CESU-8
        {"\xF4\x90\x80\x80", R + R + R + R},            // above U+10FFFF
        {"\xF0\x9F\x98", R},                            // four-byte sequence cut short
        {"\xF0\x9F\x98x", R + "x"},
        {"\xE2\x82\xACok\xE2\x82", "\xE2\x82\xACok" + R},
        {"12345678\xFF" "12345678", "12345678" + R + "12345678"},
    };
    for (const TCase& c : cases) {
        TMemoryStream stream;
        StreamWriter writer(stream);
        writer.Write(c.Input);
        EXPECT_EQ(stream.Data(), c.Expected) << testing::PrintToString(c.Input);
        // Whatever goes in, the output has to be entirely well-formed UTF-8: the well-formed
        // prefix must cover the whole output.
        EXPECT_EQ(WellFormedUtf8Length(stream.Data()), stream.Data().size());
    }
}

TEST(StreamWriterTest, CharactersXmlDoesNotAllowBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    const std::string pad(40, '.');  // past the 32-byte steps of the fast path
    struct TCase {
        std::string Input;
        std::string Expected;
    };
    // NUL and the controls below 0x20 become replacements, and so do U+FFFE and U+FFFF. Byte 0x7F,
    // U+0085 and U+FFFC pass through unchanged. The last case mixes a control, a stray byte and
    // U+FFFF, giving three replacements.
    const TCase cases[] = {
        {std::string(1, '\0'), R},
        {"\x01\x1F", R + R},
        {"\x7F\xC2\x85", "\x7F\xC2\x85"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBC", R + R + "\xEF\xBF\xBC"},
        {"\xEF\xBF", R},                                     // cut short: one ill-formed subpart
        {pad + "\x0B" + pad, pad + R + pad},
        {pad + "\t\r\n" + pad + "\x1B", pad + "\t\r\n" + pad + R},
        {"\x10\xFF\xEF\xBF\xBFok", R + R + R + "ok"},
    };
    for (const TCase& c : cases) {
        TMemoryStream stream;
        StreamWriter writer(stream);
        writer.Write(c.Input);
        EXPECT_EQ(stream.Data(), c.Expected) << testing::PrintToString(c.Input);
    }
}

// Every ASCII byte at every position of two blocks of the fast path: only control characters
// other than tab, LF and CR are replaced.
TEST(StreamWriterTest, EveryAsciiByteAtEveryPositionOfABlock) {
    // 128 byte values times 64 positions gives 8192 writes. The text is 70 bytes, so even index 63
    // has bytes after it. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int byte = 0; byte < 0x80; ++byte)
        for (size_t at = 0; at < 64; ++at) {
            std::string text(70, 'a');
            text[at] = static_cast<char>(byte);
            std::string expected = text;
            // Only control bytes other than tab, LF and CR are swapped for the three-byte
            // replacement, so the expected text grows by two bytes.
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') expected.replace(at, 1, "\xEF\xBF\xBD");
            TMemoryStream stream;
            StreamWriter writer(stream);
            writer.Write(text);
            ASSERT_EQ(stream.Data(), expected) << byte << " at " << at;
        }
}

TEST(StreamWriterTest, WellFormedPrefixLength) {
    EXPECT_EQ(WellFormedUtf8Length(""), 0u);
    // The result is the length of the longest well-formed prefix. Ten ASCII bytes plus a complete
    // two-byte sequence gives 12.
    EXPECT_EQ(WellFormedUtf8Length("abcdefghij\xC3\xA9"), 12u);
    // A lead byte with nothing after it is not counted, leaving 10.
    EXPECT_EQ(WellFormedUtf8Length("abcdefghij\xC3"), 10u);
    // The prefix stops at the 0xFF after the three-byte sequence, even though well-formed ASCII
    // follows it.
    EXPECT_EQ(WellFormedUtf8Length("\xE2\x82\xAC\xFFxyz"), 3u);
}

}  // namespace
