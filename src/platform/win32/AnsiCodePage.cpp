// The host's 8-bit code page: the system's ANSI code page (GetACP), through the system's own
// conversions.
#include <windows.h>

#include "platform/CodePage.h"

namespace iqo {

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            out += utf8[pos++];
            continue;
        }
        // One character at a time, so that one the code page lacks (a pair of surrogates
        // too, and invalid UTF-8, which reads as U+FFFD) becomes one "?".
        std::string one;
        AppendUtf8(one, DecodeUtf8(utf8, pos));
        const std::u16string wide = Utf8ToUtf16(one);
        const auto* source = reinterpret_cast<const wchar_t*>(wide.data());
        char bytes[8];
        BOOL lacking = FALSE;
        // No best fit: never a look-alike character.
        const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source, static_cast<int>(wide.size()), bytes,
                                               sizeof bytes, nullptr, &lacking);
        if (length <= 0 || lacking)
            out += '?';
        else
            out.append(bytes, static_cast<size_t>(length));
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int count = static_cast<int>(ansi.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, nullptr, 0);
    std::u16string wide(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, reinterpret_cast<wchar_t*>(wide.data()), length);
    return Utf16ToUtf8(wide);
}

}  // namespace iqo
