/*
 * Runs openWithoutBlocking on a new file, a FIFO, a directory and a missing path, and checks the
 * descriptor or the error that comes back. The fixture gives each test its own temporary
 * directory, and a test closes the descriptors it receives.
 */
#include "core/nonblocking_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix {
namespace {

class NonblockingOpen : public ::testing::Test {
 protected:
  std::string pathOf(const char* name) const { return (dir_.path() / name).string(); }
  test::TempDir dir_;
};

TEST_F(NonblockingOpen, CreatesWithTheGivenModeAndAppends) {
  const std::string path = pathOf("made.txt");
  // The mask can only be read by setting it, so it is put back at once, before the open it must
  // apply to. With a mask of 077 the file gets 0640 & ~077 = 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto fd = openWithoutBlocking(path, O_WRONLY | O_APPEND | O_CREAT, 0640);
  ASSERT_TRUE(fd) << fd.error().message();
  struct stat status{};
  ASSERT_EQ(::fstat(*fd, &status), 0);
  ::close(*fd);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0640 & ~mask);
}

TEST_F(NonblockingOpen, RefusesAFifoAtOnceAndLetsADirectoryThrough) {
  const std::string fifo = pathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int flags : {O_RDONLY, O_WRONLY}) {  // no writer, no reader: neither open may wait
    auto fd = openWithoutBlocking(fifo, flags);
    ASSERT_FALSE(fd) << flags;
    // A plain non-blocking open would treat the two directions differently: reading succeeds
    // without a writer, writing fails with ENXIO without a reader. Both must end in the same error
    // here.
    EXPECT_TRUE(is(fd.error(), ErrNotRegularFile));
    EXPECT_EQ(fd.error().message(), "open " + fifo + ": not a regular file");
  }
  auto dir = openWithoutBlocking(dir_.path().string(), O_RDONLY);
  ASSERT_TRUE(dir) << dir.error().message();
  ::close(*dir);
}

TEST_F(NonblockingOpen, AFailedOpenIsTheSystemError) {
  const std::string missing = pathOf("missing");
  auto fd = openWithoutBlocking(missing, O_RDONLY);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_EQ(fd.error().sysErrno(), ENOENT);
  EXPECT_FALSE(is(fd.error(), ErrNotRegularFile));
}

}  // namespace
}  // namespace quorlix
