#pragma once

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/IniFile.h"

// A settings file of three connections, the password of each stored encoded ("pw1" and so on).
inline const std::string kThreeConnections =
    "[Settings]\r\nConnection_Number=3\r\n"
    "[Connection_Info_1]\r\nFirebird_Server=srv1\r\nFirebird_Client_DLL=/opt/fb1\r\nFirebird_Database=/db/one.fdb\r\n"
    "Firebird_UserName=USER1\r\nFirebird_Password=\x8F\x88\xCE\r\n"
    "[Connection_Info_2]\r\nFirebird_Server=srv2\r\nFirebird_Client_DLL=/opt/fb2\r\nFirebird_Database=/db/two.fdb\r\n"
    "Firebird_UserName=USER2\r\nFirebird_Password=\x8F\x88\xCD\r\n"
    "[Connection_Info_3]\r\nFirebird_Server=srv3\r\nFirebird_Client_DLL=/opt/fb3\r\nFirebird_Database=/db/three.fdb\r\n"
    "Firebird_UserName=USER3\r\nFirebird_Password=\x8F\x88\xCC\r\n";

// A test with a fresh settings folder.
class TSettingsFolderTest : public ::testing::Test {
protected:
    std::string IniPath() const { return FFolder.File("iqoRiveDur.ini"); }
    iqo::TIniFile Ini() const { return iqo::TIniFile(IniPath()); }

    TTempFolder FFolder;
};
