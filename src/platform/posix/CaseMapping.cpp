// Upper case of a character from glibc's tables.
#include <cwctype>
#include <locale.h>

#include "platform/TextUtils.h"

namespace iqo {

namespace {

// glibc's C.UTF-8 locale carries the full Unicode simple case mapping; a locale object
// of our own keeps the process locale untouched.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

}  // namespace

char32_t UpperCaseChar(char32_t cp) { return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), CaseLocale())); }

}  // namespace iqo
