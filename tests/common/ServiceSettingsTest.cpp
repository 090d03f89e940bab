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

// Query_Timeout of [Settings]: seconds, 0 for no limit; 300 when the key is absent, not a
// number or negative, and when the file is missing.
TEST(ServiceSettings, TheQueryTimeLimit) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"[Settings]\r\nConnection_Number=1\r\n", 300},
        {"[Settings]\r\nQuery_Timeout=45\r\n", 45},
        {"[Settings]\r\nquery_timeout = 7 \r\n", 7},
        {"[Settings]\r\nQuery_Timeout=0\r\n", 0},
        {"[Settings]\r\nQuery_Timeout=\r\n", 300},
        {"[Settings]\r\nQuery_Timeout=five\r\n", 300},
        {"[Settings]\r\nQuery_Timeout=1.5\r\n", 300},
        {"[Settings]\r\nQuery_Timeout=-1\r\n", 300},
        {"[Other]\r\nQuery_Timeout=9\r\n", 300},
    };
    TTempFolder dir;
    const TServiceSettings settings(dir.File(TServiceSettings::kFileName));
    EXPECT_EQ(settings.QueryTimeout(), 300) << "no file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteBytes(dir.File(TServiceSettings::kFileName), c.text);
        EXPECT_EQ(settings.QueryTimeout(), c.expected);
    }
}
