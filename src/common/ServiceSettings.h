#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace iqo {

// The settings of one data-centre database, as the worker holds them for each database in turn.
struct TConnectionInfo {
    std::string FirebirdDLL;  // folder of the client library: empty or ending in "/"
    std::string FirebirdServer;
    std::string FirebirdDB;
    std::string FirebirdUser;
    std::string FirebirdPWD;  // decoded
};

// The service settings file: its names, written by the Connection Information dialog, and the
// worker's readings of it. Every reading opens the file afresh; none raises.
class TServiceSettings {
public:
    static constexpr const char* kFileName = "iqoRiveDur.ini";
    static constexpr const char* kSettingsSection = "Settings";
    static constexpr const char* kConnectionNumberKey = "Connection_Number";
    static constexpr const char* kQueryTimeoutKey = "Query_Timeout";
    static constexpr int32_t kDefaultQueryTimeout = 300;
    static constexpr const char* kClientDLLKey = "Firebird_Client_DLL";
    static constexpr const char* kServerKey = "Firebird_Server";
    static constexpr const char* kDatabaseKey = "Firebird_Database";
    static constexpr const char* kUserNameKey = "Firebird_UserName";
    static constexpr const char* kPasswordKey = "Firebird_Password";
    static constexpr const char* kDefaultUser = "SYSDBA";
    static constexpr const char* kDefaultPassword = "quillbent";

    // "Connection_Info_" + n: the section of data-centre database n.
    static std::string ConnectionSection(int n);

    explicit TServiceSettings(std::string fileName) : FFileName(std::move(fileName)) {}

    // Connection_Number of [Settings], 1 when the key is absent or not an integer.
    int32_t ConnectionCount() const;
    // Query_Timeout of [Settings]: the time limit of each query in seconds, 0 for none; 300
    // when the key is absent, not an integer or negative.
    int32_t QueryTimeout() const;
    // Reads database n into info. An absent (or empty) section clears all five; otherwise each
    // key the section holds replaces its value and a key it lacks keeps the one info had. The
    // folder gets a final "/", the password is decoded, and a blank user or password gets the
    // default.
    void ReadConnectionInfo(int32_t n, TConnectionInfo& info) const;

private:
    std::string FFileName;
};

}  // namespace iqo
