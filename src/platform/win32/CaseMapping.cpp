// Upper case of a character from the system's tables (the invariant locale, as the
// platform's own case-insensitive comparisons use).
#include <windows.h>

#include "platform/CodePage.h"
#include "platform/TextUtils.h"

namespace iqo {

char32_t UpperCaseChar(char32_t cp) {
    std::string utf8;
    AppendUtf8(utf8, cp);
    const std::u16string source = Utf8ToUtf16(utf8);
    wchar_t upper[4];
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(source.data()),
                                     static_cast<int>(source.size()), upper, 4, nullptr, nullptr, 0);
    if (length <= 0) return cp;
    const std::string mapped = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(upper), static_cast<size_t>(length)));
    size_t pos = 0;
    const char32_t result = DecodeUtf8(mapped, pos);
    // Simple mapping only: a character whose upper case is several stays as it is.
    return pos == mapped.size() ? result : cp;
}

}  // namespace iqo
