// Faults made for real: a full disk at several points of the output, a
// refused creation, locks held by another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/text_file.h"
#include "klav_process.h"
#include "test_support.h"

namespace klav::testing {
namespace {

// The disk is full (a file size limit) inside the first write block, at
// its end and just behind it, inside the third, one byte before the end of
// the output, and at the end (no failure): the file holds the output up to
// the limit, and the input is untouched.
TEST(Faults, ADiskFullLeavesTheOutputUpToTheLimit) {
  std::string input, expected;
  for (int i = 0; expected.size() < 3 * DISK_WRITE_BLOCK - 5000; ++i) {
    const std::string text = std::string(40 + i % 50, static_cast<char>('a' + i % 26));
    input += text + "  \r\n";
    expected += text + "\r\n";
  }
  const long block = DISK_WRITE_BLOCK;
  const long size = static_cast<long>(expected.size());
  for (long limit : {0L, 1000L, block - 1, block, block + 1, 2 * block + 1000, size - 1, size}) {
    TempDir dir;
    dir.write("in.txt", input);
    ProcessOptions options;
    options.file_size_limit = limit;
    const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
    EXPECT_EQ(run.exit_code, 0);
    const std::string written = dir.read("out.txt");
    if (limit >= static_cast<long>(expected.size())) {
      EXPECT_EQ(written, expected);
      continue;
    }
    EXPECT_TRUE(ends_with_report(run.out, "Disk full")) << limit;
    EXPECT_EQ(written.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(written, expected.substr(0, written.size())) << limit;
    EXPECT_EQ(dir.read("in.txt"), input);
  }
}

TEST(Faults, ACreationRefusedToAnOrdinaryUser) {
  TempDir dir;
  dir.write("in.txt", "x\r\n");
  dir.make_dir("closed");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.at("closed").c_str(), 0555);
  ProcessOptions options;
  options.unprivileged = true;
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "closed/out.txt"}, options);
  EXPECT_TRUE(ends_with_report(run.out, "Path/File access error")) << ::testing::PrintToString(run.out);
  EXPECT_FALSE(dir.exists("closed/out.txt"));
}

// Holds a lock on a file for as long as it lives, as another process
// would.
class HeldLock {
 public:
  HeldLock(const std::string& path, int kind) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, kind | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

TEST(Faults, ALockHeldByAnotherProcessIsPermissionDenied) {
  TempDir dir;
  dir.write("in.txt", "x  \r\n");
  dir.write("out.txt", "old");
  {
    HeldLock lock(dir.at("in.txt"), LOCK_EX);
    const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
    EXPECT_TRUE(ends_with_report(run.out, "Permission denied")) << ::testing::PrintToString(run.out);
    EXPECT_EQ(dir.read("out.txt"), "old");
  }
  {
    // Even a reader's lock keeps the output from being changed.
    HeldLock lock(dir.at("out.txt"), LOCK_SH);
    const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
    EXPECT_TRUE(ends_with_report(run.out, "Permission denied")) << ::testing::PrintToString(run.out);
    EXPECT_EQ(dir.read("out.txt"), "old");
  }
  {
    // Readers share: a shared lock on the input is no obstacle.
    HeldLock lock(dir.at("in.txt"), LOCK_SH);
    const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
    EXPECT_EQ(dir.read("out.txt"), "x\r\n");
  }
}

}  // namespace
}  // namespace klav::testing
