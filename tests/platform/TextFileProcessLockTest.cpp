/*
 * Checks that LoadTextFile throws while a forked child holds a POSIX write record lock on the
 * file, and that it reads the file once the child has been killed.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/TextFile.h"

using namespace iqo;

TEST(TextFile, FailsWhileAnotherProcessHoldsAWriteLock) {
    TTempFolder dir;
    const std::string path = dir.File("locked_01");
    WriteBytes(path, "SELECT 1");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A classic record lock, as another program writing the file would hold it.
        const int fd = open(path.c_str(), O_RDWR);
        // Zero-filled, the lock starts at offset 0 with length 0, which covers the whole file.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &lock);
        char c = 'x';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_THROW(LoadTextFile(path), Exception);
    // The child's death releases its lock, and waitpid reaps it before the second load.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(LoadTextFile(path), "SELECT 1\r\n");
}
