// The standard streams before anything is opened: a stream the caller closed
// must not become the first file the process opens.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

// In a child: closes the descriptors of mask (bit n for descriptor n),
// prepares the console and opens a file; exits 0 when the file got a
// descriptor above 2 and every standard one is open.
int ChildOpensAboveTheStandardStreams(int mask, const std::string& file) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (mask & (1 << fd)) ::close(fd);
    PrepareConsole();
    int opened = ::open(file.c_str(), O_RDWR);
    bool standardOpen = true;
    for (int fd = 0; fd <= 2; ++fd) standardOpen = standardOpen && ::fcntl(fd, F_GETFD) != -1;
    ::_exit(opened > 2 && standardOpen ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrepareConsole, ClosedStandardStreamsAreNotHandedToFiles) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Write("deployed.bin", "bytes"));
  for (int mask = 1; mask < 8; ++mask) {
    SCOPED_TRACE("closed mask " + std::to_string(mask));
    EXPECT_EQ(ChildOpensAboveTheStandardStreams(mask, dir.Join("deployed.bin")), 0);
  }
  EXPECT_EQ(dir.Read("deployed.bin"), "bytes");
}

}  // namespace
}  // namespace halvint
#endif
