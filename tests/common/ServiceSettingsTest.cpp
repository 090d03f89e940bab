#include "common/ServiceSettings.h"

#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace iqo;

namespace {

std::vector<std::string> Fields(const TConnectionInfo& info) {
    return {info.FirebirdDLL, info.FirebirdServer, info.FirebirdDB, info.FirebirdUser, info.FirebirdPWD};
}

}  // namespace

// A reading of one connection over the values of the one read before it: a key that the
// section holds replaces its value, also with an empty one, and only a blank user or password
// falls back to the default; a section that holds none of the five keys still exists and
// keeps them all.
TEST(ServiceSettings, AKeyTheSectionHoldsReplacesThePreviousValue) {
    const TConnectionInfo previous{"/opt/firebird/", "host1", "/data/one.fdb", "crm", "s3cret"};
    struct Case {
        const char* what;
        std::string keys;
        TConnectionInfo expected;
    };
    const Case cases[] = {
        {"another key only", "Firebird_Port=3050", previous},
        {"empty folder", "Firebird_Client_DLL=", {"", "host1", "/data/one.fdb", "crm", "s3cret"}},
        {"empty server", "Firebird_Server=", {"/opt/firebird/", "", "/data/one.fdb", "crm", "s3cret"}},
        {"empty database", "Firebird_Database=", {"/opt/firebird/", "host1", "", "crm", "s3cret"}},
        {"empty user", "Firebird_UserName=", {"/opt/firebird/", "host1", "/data/one.fdb", "SYSDBA", "s3cret"}},
        {"quoted blank user", "Firebird_UserName=\"  \"", {"/opt/firebird/", "host1", "/data/one.fdb", "SYSDBA", "s3cret"}},
        {"empty password", "Firebird_Password=", {"/opt/firebird/", "host1", "/data/one.fdb", "crm", "quillbent"}},
    };
    TTempFolder dir;
    const TServiceSettings settings(dir.File(TServiceSettings::kFileName));
    for (const auto& c : cases) {
        WriteBytes(dir.File(TServiceSettings::kFileName), "[Connection_Info_3]\r\n" + c.keys + "\r\n");
        TConnectionInfo info = previous;
        settings.ReadConnectionInfo(3, info);
        EXPECT_EQ(Fields(info), Fields(c.expected)) << c.what;
    }
}
