/*
 * Checks how TIqoDataThread reads iqoRiveDur.ini from the service path: the connection count from
 * [Settings], the five settings of one numbered connection section, and how Cycle skips
 * connections that lack them. Each test writes the file into the fixture's temporary folder, then
 * calls LoadConnectionCount, LoadConnectionInfo or Cycle, then reads the worker's accessors. The
 * worker keeps the last connection's values between calls, so the order of loads matters. Section
 * and key names match without regard to case.
 */
#include <gtest/gtest.h>

#include "RecordingLog.h"
#include "TestSupport.h"
#include "extraction/iqoDataThread.h"
#include "platform/IniFile.h"
#include "common/IQOCommon.h"

using namespace iqo;

namespace {

// The five settings of the connection read last.
struct TFields {
    std::string DLL, Server, DB, User, PWD;
    // The defaulted comparison lets EXPECT_EQ compare all five fields at once.
    bool operator==(const TFields&) const = default;
};

// Printing the fields with bars between them lets gtest show which of the five differ when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const TFields& f) {
    return out << "{" << f.DLL << "|" << f.Server << "|" << f.DB << "|" << f.User << "|" << f.PWD << "}";
}

// The service settings file in a temporary ServicePath, read by a worker that never runs.
class SettingsReader : public ::testing::Test {
protected:
    // The service path ends in a slash, as in every call here, and is set before any test writes
    // or loads the file.
    SettingsReader() : FWorker(true) { SetServicePath(FDir.Path() + "/"); }
    // Clearing the path keeps a later test from reading this folder once it has been deleted.
    ~SettingsReader() override { SetServicePath(""); }

    std::string SettingsFile() const { return FDir.File("iqoRiveDur.ini"); }
    void WriteSettings(const std::string& bytes) const { WriteBytes(SettingsFile(), bytes); }

    TFields Fields() const {
        return {FWorker.FirebirdDLL(), FWorker.FirebirdServer(), FWorker.FirebirdDB(), FWorker.FirebirdUser(),
                FWorker.FirebirdPWD()};
    }

    TTempFolder FDir;
    TIqoDataThread FWorker;
};

}  // namespace

TEST_F(SettingsReader, ConnectionCount) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t expected;
    };
    // Decimal and 0x, 0X or $ hexadecimal values are taken as they are, zero and negatives
    // included. A word, an empty value, a number beyond 32 bits, a missing key or section, or
    // binary bytes all give 1.
    const Case cases[] = {
        {"empty file", "", 1},
        {"hexadecimal 0x", "[Settings]\r\nConnection_Number=0x2\r\n", 2},
        {"hexadecimal 0X", "[Settings]\r\nConnection_Number=0X10\r\n", 16},
        {"hexadecimal $", "[Settings]\r\nConnection_Number=$A\r\n", 10},
        {"a word", "[Settings]\r\nConnection_Number=two\r\n", 1},
        {"zero", "[Settings]\r\nConnection_Number=0\r\n", 0},
        {"negative", "[Settings]\r\nConnection_Number=-3\r\n", -3},
        {"empty value", "[Settings]\r\nConnection_Number=\r\n", 1},
        {"outside 32 bits", "[Settings]\r\nConnection_Number=2147483648\r\n", 1},
        {"names without regard to case", "[settings]\nconnection_NUMBER=5\n", 5},
        {"a million", "[Settings]\nConnection_Number=1000000\n", 1000000},
        {"key in another section", "[Other]\nConnection_Number=4\n", 1},
        {"binary", std::string("\x00\xFF\xFE[\x01\x02]=\x9D\n\x00\x00", 13), 1},
    };
    for (const auto& c : cases) {
        WriteSettings(c.bytes);
        // Each case overwrites the whole file and reloads, so no case sees the previous count: "a
        // word" after "$A" gives 1, not 10.
        FWorker.LoadConnectionCount();
        EXPECT_EQ(FWorker.ConnectionNo(), c.expected) << c.what;
    }
}

TEST_F(SettingsReader, AMissingFileCountsOneConnectionWithoutSettings) {
    FWorker.LoadConnectionCount();
    EXPECT_EQ(FWorker.ConnectionNo(), 1);
    FWorker.LoadConnectionInfo(1);
    // With no file at all the five fields stay empty, and the user and password defaults seen in
    // other tests are not filled in.
    EXPECT_EQ(Fields(), (TFields{"", "", "", "", ""}));
}

TEST_F(SettingsReader, ASectionNameInLowerCaseIsFound) {
    WriteSettings("[connection_info_1]\nfirebird_server=dc-host\nFIREBIRD_DATABASE=/data/crm.fdb\n");
    FWorker.LoadConnectionInfo(1);
    // A section that has keys but no user or password gets the defaults for those two, while the
    // missing client library stays empty.
    EXPECT_EQ(Fields(), (TFields{"", "dc-host", "/data/crm.fdb", "SYSDBA", "quillbent"}));
}

// A key that a section lacks keeps the value of the connection read before; an absent or
// empty section clears all five.
TEST_F(SettingsReader, AbsentKeysKeepThePreviousConnectionsValues) {
    TIniFile settings(SettingsFile());
    settings.WriteString("Connection_Info_1", "Firebird_Client_DLL", "/opt/firebird");
    settings.WriteString("Connection_Info_1", "Firebird_Server", "host1");
    settings.WriteString("Connection_Info_1", "Firebird_Database", "/data/one.fdb");
    settings.WriteString("Connection_Info_1", "Firebird_UserName", "crm");
    // The password is stored scrambled and read back as plain text.
    settings.WriteString("Connection_Info_1", "Firebird_Password", ScrambleText("s3cret"));
    settings.WriteString("Connection_Info_2", "Firebird_Database", "/data/two.fdb");
    settings.WriteString("Connection_Info_3", "Firebird_Server", "host3");
    // The bare header gives connection 4 a section with no keys at all.
    WriteBytes(SettingsFile(), ReadBytes(SettingsFile()) + "[Connection_Info_4]\r\n");
    settings.WriteString("Connection_Info_5", "Firebird_Server", "host5");

    // Traced: 2 takes only its database and keeps 1's other four; 3 takes only host3; 4, an empty
    // section, clears all five. 5 starts from that cleared state, so its user and password fall
    // back to the defaults; 6 has no section and clears again.
    const TFields expected[] = {
        {"/opt/firebird/", "host1", "/data/one.fdb", "crm", "s3cret"},
        {"/opt/firebird/", "host1", "/data/two.fdb", "crm", "s3cret"},
        {"/opt/firebird/", "host3", "/data/two.fdb", "crm", "s3cret"},
        {"", "", "", "", ""},
        {"", "host5", "", "SYSDBA", "quillbent"},
        {"", "", "", "", ""},
    };
    for (int n = 1; n <= 6; ++n) {
        FWorker.LoadConnectionInfo(n);
        EXPECT_EQ(Fields(), expected[n - 1]) << "connection " << n;
    }
}

TEST_F(SettingsReader, BlankUserAndPasswordGetTheDefaults) {
    struct Case {
        const char* what;
        std::string user;
        std::string storedPassword;
        std::string expectedUser;
        std::string expectedPassword;
    };
    const Case cases[] = {
        {"empty", "", "", "SYSDBA", "quillbent"},
        {"blanks", "   ", ScrambleText("   "), "SYSDBA", "quillbent"},
        {"given", "crm", ScrambleText("masterkey"), "crm", "masterkey"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder with the service path moved to it, so the file holds only
        // that case's two keys.
        TTempFolder dir;
        SetServicePath(dir.Path() + "/");
        TIniFile settings(dir.File("iqoRiveDur.ini"));
        settings.WriteString("Connection_Info_1", "Firebird_UserName", c.user);
        settings.WriteString("Connection_Info_1", "Firebird_Password", c.storedPassword);
        FWorker.LoadConnectionInfo(1);
        EXPECT_EQ(FWorker.FirebirdUser(), c.expectedUser) << c.what;
        EXPECT_EQ(FWorker.FirebirdPWD(), c.expectedPassword) << c.what;
    }
}

TEST_F(SettingsReader, TheClientLibraryFolderEndsInASlash) {
    struct Case {
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        {"/opt/Firebird 3", "/opt/Firebird 3/"},
        {"/opt/Firebird 3/", "/opt/Firebird 3/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A slash is added only when the folder lacks one; an empty folder stays empty.
        TIniFile(SettingsFile()).WriteString("Connection_Info_1", "Firebird_Client_DLL", c.folder);
        FWorker.LoadConnectionInfo(1);
        EXPECT_EQ(FWorker.FirebirdDLL(), c.expected) << c.folder;
    }
}

// Connections without a server or a database, or without a section, are skipped silently;
// none of them reaches the database layer.
TEST_F(SettingsReader, ACycleSkipsIncompleteConnectionsSilently) {
    TRecordingLog log;
    TIniFile settings(SettingsFile());
    // Traced: 1 has a blank server and 2 an empty database. 3 has only a user, so it inherits 2's
    // server and empty database. 4 has no section and clears all five, which leaves 5 with a
    // database but no server.
    settings.WriteInteger("Settings", "Connection_Number", 5);
    settings.WriteString("Connection_Info_1", "Firebird_Server", "   ");
    settings.WriteString("Connection_Info_1", "Firebird_Database", "/data/one.fdb");
    settings.WriteString("Connection_Info_2", "Firebird_Server", "host2");
    settings.WriteString("Connection_Info_2", "Firebird_Database", "");
    settings.WriteString("Connection_Info_3", "Firebird_UserName", "crm");
    settings.WriteString("Connection_Info_5", "Firebird_Database", "/data/five.fdb");
    FWorker.Cycle();
    // An empty log shows that no entry, not even an error, was written for any of the five.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(SettingsReader, ACycleOverNoConnectionsLogsNothing) {
    TRecordingLog log;
    // A count of zero or below, down to the lowest 32-bit value, runs no connection, so the
    // complete section 1 is never tried.
    for (const std::string count : {"0", "-5", "-2147483648"}) {
        WriteSettings("[Settings]\nConnection_Number=" + count + "\n[Connection_Info_1]\nFirebird_Server=h\nFirebird_Database=d\n");
        FWorker.Cycle();
    }
    EXPECT_TRUE(log.Entries().empty());
}

// The file is read afresh for each of the million connections; each one without a section is
// skipped silently.
TEST_F(SettingsReader, AMillionConnectionsWithoutSectionsAreSkipped) {
    TRecordingLog log;
    // Connections are numbered from 1, so section 0 is never read.
    WriteSettings("[Settings]\r\nConnection_Number=1000000\r\n[Connection_Info_0]\r\nFirebird_Server=h\r\n");
    FWorker.Cycle();
    // After the cycle the worker holds the last connection, number 1000000. That connection has no
    // section, so its server is empty.
    EXPECT_EQ(FWorker.ConnectionNo(), 1000000);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(FWorker.FirebirdServer(), "");
}
