// The regional settings of the host: the locale the environment names, read through
// nl_langinfo without changing the process locale.
#include <langinfo.h>
#include <locale.h>

#include "platform/RegionalSettings.h"

namespace iqo {

TFormatSettings TFormatSettings::FromEnvironmentLocale() {
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    TFormatSettings fs = FromLocaleFormats(nl_langinfo_l(D_FMT, loc), nl_langinfo_l(T_FMT, loc),
                                           nl_langinfo_l(RADIXCHAR, loc));
    const std::string am = nl_langinfo_l(AM_STR, loc), pm = nl_langinfo_l(PM_STR, loc);
    if (!am.empty()) fs.TimeAMString = am;
    if (!pm.empty()) fs.TimePMString = pm;
    for (int m = 0; m < 12; ++m) {
        const std::string name = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + m), loc);
        if (!name.empty()) fs.ShortMonthNames[m] = name;
    }
    freelocale(loc);
    return fs;
}

}  // namespace iqo
