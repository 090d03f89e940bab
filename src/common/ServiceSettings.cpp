/*
 * Each reading builds a TIniFile from the stored file name, so an edit to the file is seen by the
 * next call.
 */
#include "common/ServiceSettings.h"

#include <vector>

#include "common/IQOCommon.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"

namespace iqo {

std::string TServiceSettings::ConnectionSection(int n) { return "Connection_Info_" + std::to_string(n); }

int32_t TServiceSettings::ConnectionCount() const {
    const TIniFile settings(FFileName);
    // An absent key gives 1; a present value goes through ReadInteger, whose default 1 covers text
    // that is not an integer.
    if (!settings.ValueExists(kSettingsSection, kConnectionNumberKey)) return 1;
    return settings.ReadInteger(kSettingsSection, kConnectionNumberKey, 1);
}

int32_t TServiceSettings::QueryTimeout() const {
    const int32_t seconds = TIniFile(FFileName).ReadInteger(kSettingsSection, kQueryTimeoutKey, kDefaultQueryTimeout);
    // Zero is kept and means no limit; only negative values fall back to 300.
    return seconds < 0 ? kDefaultQueryTimeout : seconds;
}

void TServiceSettings::ReadConnectionInfo(int32_t n, TConnectionInfo& info) const {
    const TIniFile settings(FFileName);
    const std::string section = ConnectionSection(n);
    // The section's key list tells both whether it exists and which keys it holds, in one
    // reading of the file: a count of a million absent sections stays quick.
    const std::vector<std::string> keys = settings.ReadSection(section);
    // An absent or empty section resets every field of info, including ones a previous database
    // left.
    if (keys.empty()) {
        info = {};
        return;
    }
    // Keys are matched case-insensitively against the section's list. The boolean result lets the
    // caller post-process only values actually read, while absent keys keep info's earlier value.
    auto read = [&](const char* key, std::string& field) {
        for (const std::string& k : keys)
            if (SameText(k, key)) {
                field = settings.ReadString(section, key, "");
                return true;
            }
        return false;
    };
    if (read(kClientDLLKey, info.FirebirdDLL)) info.FirebirdDLL = AdjustPathDelimiter(info.FirebirdDLL, 0);
    read(kServerKey, info.FirebirdServer);
    read(kDatabaseKey, info.FirebirdDB);
    read(kUserNameKey, info.FirebirdUser);
    // The stored password is the encoded form; ScrambleText, being self-inverse, decodes it.
    if (read(kPasswordKey, info.FirebirdPWD)) info.FirebirdPWD = ScrambleText(info.FirebirdPWD);
    // The defaults apply whether the key was blank, absent, or left blank from the earlier value
    // in info.
    if (Trim(info.FirebirdUser).empty()) info.FirebirdUser = kDefaultUser;
    if (Trim(info.FirebirdPWD).empty()) info.FirebirdPWD = kDefaultPassword;
}

}  // namespace iqo
