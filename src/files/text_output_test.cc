/*
 * Drives file 2, opened for output over the rig's fake platform, through append, append_line and
 * the close, then compares the bytes and the number of writes the platform saw. Appended bytes
 * wait in the buffer until more must go in than it has room for, or until the close, so each
 * expectation depends on where the block boundary falls.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_table_rig.h"
#include "termination/error.h"
#include "test_support.h"

namespace klav {
namespace {

using namespace std::string_literals;

using testing::code_of;
using Files = testing::FileTableRig;

TEST(Output, OldContentsStayUntilTheFirstWriteOut) {
  Files rig;
  rig.platform.add_file("/work/OUT.TXT", "old contents");
  rig.open_output();
  rig.files.append(2, "new");
  // The three bytes only wait in the buffer; the cut of the old contents comes with the first
  // write-out, here the close's.
  EXPECT_EQ(rig.output(), "old contents");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "new");
  EXPECT_EQ(rig.platform.open_handles(), 0);
}

TEST(Output, AnOutputWithNothingWrittenIsEmptied) {
  Files rig;
  rig.platform.add_file("/work/OUT.TXT", "old contents");
  rig.open_output();
  // The write-out makes the pending cut before it returns for having no bytes waiting.
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "");
  EXPECT_TRUE(rig.platform.file("/work/OUT.TXT").truncated);
}

TEST(Output, AMissingOutputIsCreatedAndBytesPassUnchanged) {
  Files rig;
  rig.open_output();
  const std::string bytes = "a\tb\x1A\r\n\n\x80\xFF"s + std::string(3 * DISK_WRITE_BLOCK + 17, 'q') + "\0"s;
  rig.files.append(2, bytes);
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), bytes);
  // Three full blocks, then the 27 bytes left over at the close.
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 4);
  // A new file has nothing to cut.
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);
}

TEST(Output, ADeviceNeverGetsTheEndOfDataByteAndTakesOneByteAWrite) {
  Files rig;
  rig.platform.add_device("/work/OUT.TXT");
  rig.open_output();
  rig.files.append(2, "a\x1A" "b");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "ab");
  // With a block of one byte, "b" pushes "a" out and the close writes "b".
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 2);
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);
}

// The null device and its kind take data in blocks, as a disk does, and
// still never get the end-of-data byte; a refusal is a device error.
TEST(Output, ADeviceThatTakesBlocksIsWrittenInBlocks) {
  Files rig;
  rig.platform.add_device("/work/OUT.TXT", "", FileKind::char_device);
  rig.open_output();
  const std::string lines = std::string(DISK_WRITE_BLOCK, 'a') + "\x1A" + "b\r\n";
  rig.files.append(2, lines);
  rig.files.append_line(2, "c\x1A" "d");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), std::string(DISK_WRITE_BLOCK, 'a') + "b\r\ncd\r\n");
  // The "b" forces out the full block; the close writes the remaining seven bytes.
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 2);
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);

  Files full;
  full.platform.add_device("/work/OUT.TXT", "", FileKind::char_device).write_fault = Reason::no_space;
  full.open_output();
  full.files.append(2, "x\r\n");
  // The append only fills the buffer, so the refusal surfaces at the close.
  EXPECT_EQ(code_of([&] { full.files.close_all_files(); }), DEVICE_IO_ERROR);
}

TEST(Output, DiskFullClosesTheFileWithTheWriteOutsThatSucceeded) {
  Files rig;
  rig.open_output();
  rig.platform.file("/work/OUT.TXT").capacity = DISK_WRITE_BLOCK + 100;
  const std::string first(DISK_WRITE_BLOCK, 'a');
  rig.files.append(2, first);
  rig.files.append(2, "b");  // writes the first block out
  // With the "b" this fills the second block exactly, so nothing is written until "d" needs room,
  // and then only 100 bytes of capacity remain.
  rig.files.append(2, std::string(DISK_WRITE_BLOCK - 1, 'c'));
  EXPECT_EQ(code_of([&] { rig.files.append(2, "d"); }), DISK_FULL);
  EXPECT_EQ(rig.platform.open_handles(), 0);
  EXPECT_EQ(code_of([&] { rig.files.append(2, "e"); }), BAD_FILE_NAME_OR_NUMBER);
  rig.files.close_all_files();
  EXPECT_EQ(rig.output().substr(0, DISK_WRITE_BLOCK), first);
}

}  // namespace
}  // namespace klav
