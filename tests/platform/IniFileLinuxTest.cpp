/*
 * Checks two Linux-only behaviours of TIniFile: where a bare file name is placed, and what a write
 * leaves on disk. That covers the target's mode, a symbolic link that stays a link, a new file's
 * encoding and mode 0644, and no leftover temporary files.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/IniFile.h"

using namespace iqo;

// A name without a folder goes to /etc unless a folder is given as the second argument; an
// absolute path is kept as it is.
TEST(IniFile, ABareNameIsLookedUpInTheSystemFolder) {
    EXPECT_EQ(TIniFile("iqoRiveDur.ini").FileName(), "/etc/iqoRiveDur.ini");
    EXPECT_EQ(TIniFile("iqoRiveDur.ini", "/tmp/x").FileName(), "/tmp/x/iqoRiveDur.ini");
    EXPECT_EQ(TIniFile("/srv/a.ini").FileName(), "/srv/a.ini");
}

TEST(IniFile, AWriteKeepsModeAndLinks) {
    TTempFolder dir;
    // Mode kept; a link is followed and stays a link.
    WriteBytes(dir.File("target.ini"), "[A]\r\nk=1\r\n");
    chmod(dir.File("target.ini").c_str(), 0600);
    std::filesystem::create_symlink("target.ini", dir.File("link.ini"));
    TIniFile(dir.File("link.ini")).WriteString("A", "k", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(ReadBytes(dir.File("target.ini")), "[A]\r\nk=2\r\n");
    struct stat st {};
    stat(dir.File("target.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A new file: Windows-1252 without byte-order mark, mode 0644.
    TIniFile(dir.File("new.ini")).WriteString("S", "Name", "Caf\u00E9");
    EXPECT_EQ(ReadBytes(dir.File("new.ini")), "[S]\r\nName=Caf\xE9\r\n");
    stat(dir.File("new.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The three entries are target.ini, link.ini and new.ini; a fourth would be a temporary file
    // left behind by a write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // no temporary files left
}

