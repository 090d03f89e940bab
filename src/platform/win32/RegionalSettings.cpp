// The regional settings of the host: the user's locale, read with GetLocaleInfoEx.
#include "platform/RegionalSettings.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace iqo {

namespace {

std::string LocaleInfo(LCTYPE type) {
    wchar_t buffer[128];
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, static_cast<int>(std::size(buffer)));
    // GetLocaleInfoEx counts the terminating null in its result and returns 0 on failure, so 0 or
    // 1 gives an empty string; "dd/MM/yyyy" returns 11, leaving 10 characters.
    return length > 1 ? Narrow(std::wstring_view(buffer, static_cast<size_t>(length - 1))) : std::string();
}

}  // namespace

TFormatSettings TFormatSettings::FromEnvironmentLocale() {
    TFormatSettings fs = FromWindowsPictures(LocaleInfo(LOCALE_SSHORTDATE), LocaleInfo(LOCALE_STIMEFORMAT),
                                             LocaleInfo(LOCALE_SDECIMAL));
    // An empty answer keeps what FromWindowsPictures set, so only values the locale supplies
    // replace the defaults.
    const std::string am = LocaleInfo(LOCALE_S1159), pm = LocaleInfo(LOCALE_S2359);
    if (!am.empty()) fs.TimeAMString = am;
    if (!pm.empty()) fs.TimePMString = pm;
    for (int m = 0; m < 12; ++m) {
        const std::string name = LocaleInfo(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + m));
        if (!name.empty()) fs.ShortMonthNames[m] = name;
    }
    return fs;
}

}  // namespace iqo
