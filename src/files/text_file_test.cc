/*
 * Puts faults into a fake platform and checks which error code leaves the file table and what
 * stays behind: open handles, file contents, files made. Cases build their own rig, so that a
 * fault or an open number does not reach the next one. Most drive FileTable directly, with code_of
 * turning a raised error into its number and giving 0 where none is raised; one goes through a
 * whole run. The rig opens its output as number 2 on OUT.TXT, which is why later calls use that
 * number and path.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run.h"
#include "file_table_rig.h"
#include "termination/error.h"
#include "test_support.h"

namespace klav {
namespace {

using namespace std::string_literals;

using testing::code_of;
using Files = testing::FileTableRig;

// One reason maps to different codes because file_error_code is also given the operation: no_space
// is FILE_NOT_FOUND when opening for input, TOO_MANY_FILES when opening for output and DISK_FULL
// at a write-out.
struct ReasonCase {
  Reason reason;
  int input_code;   // refused open for reading
  int output_code;  // refused open for writing of an existing file (0: no such case)
  int write_code;   // refused write-out to a disk file
};

TEST(Refusals, EachReasonGivesItsCode) {
  const std::vector<ReasonCase> cases = {
      {Reason::not_found, FILE_NOT_FOUND, 0, PATH_FILE_ACCESS_ERROR},
      {Reason::path_not_found, PATH_NOT_FOUND, PATH_NOT_FOUND, PATH_FILE_ACCESS_ERROR},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR},
      {Reason::is_directory, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR},
      {Reason::lock_violation, PERMISSION_DENIED, PERMISSION_DENIED, PERMISSION_DENIED},
      {Reason::too_many_open, FILE_NOT_FOUND, TOO_MANY_FILES, PATH_FILE_ACCESS_ERROR},
      {Reason::no_space, FILE_NOT_FOUND, TOO_MANY_FILES, DISK_FULL},
      {Reason::io_error, FILE_NOT_FOUND, TOO_MANY_FILES, DEVICE_IO_ERROR},
      {Reason::other, FILE_NOT_FOUND, TOO_MANY_FILES, PATH_FILE_ACCESS_ERROR},
  };
  for (const ReasonCase& c : cases) {
    const int reason = static_cast<int>(c.reason);
    {
      Files rig;
      rig.input("x").open_fault = c.reason;
      EXPECT_EQ(code_of([&] { rig.open_input(); }), c.input_code) << "reason " << reason;
      // A refused open never enters the table, so no later close would find a handle it had left
      // open.
      EXPECT_EQ(rig.platform.open_handles(), 0);
    }
    // not_found has no output code: open_disk_file takes it as the cue to create the file, not as
    // a refusal.
    if (c.output_code != 0) {
      Files rig;
      rig.platform.add_file("/work/OUT.TXT", "old").open_fault = c.reason;
      EXPECT_EQ(code_of([&] { rig.open_output(); }), c.output_code) << "reason " << reason;
      // The old text survives because an open for output only marks the file for cutting, in
      // take_handle, which a refused open does not reach.
      EXPECT_EQ(rig.output(), "old");
    }
    {
      Files rig;
      rig.open_output();
      // Set after the open so that only the write meets it. The four bytes appended next stay in
      // the 256 KiB buffer until close_all_files writes them out.
      rig.platform.file("/work/OUT.TXT").write_fault = c.reason;
      rig.files.append(2, "data");
      EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), c.write_code) << "reason " << reason;
      // A failed write-out is not tried again at the stop.
      EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), 0);
      // Counted after the second call, since a failing write-out leaves close_all_files before it
      // gets to drop.
      EXPECT_EQ(rig.platform.open_handles(), 0);
    }
  }
}

TEST(Refusals, ARefusedCloseIsReportedWithEverythingWritten) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::lock_violation, PERMISSION_DENIED},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::io_error, DEVICE_IO_ERROR},
      {Reason::other, PATH_FILE_ACCESS_ERROR},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    rig.open_output();
    rig.platform.file("/work/OUT.TXT").close_fault = reason;
    rig.files.append(2, "all of it");
    // The buffer is written out before drop closes the handle, so the code is that of the close
    // operation and the data is already in the file.
    EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), code);
    EXPECT_EQ(rig.output(), "all of it");
    EXPECT_EQ(rig.platform.open_handles(), 0);
  }
}

TEST(Refusals, OpeningForInputNeverCreates) {
  Files rig;
  EXPECT_EQ(code_of([&] { rig.open_input(); }), FILE_NOT_FOUND);
  EXPECT_FALSE(rig.platform.exists("/work/IN.TXT"));
  // A missing directory is told apart from a missing file in an existing one.
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 1, "NODIR/IN.TXT"); }), PATH_NOT_FOUND);
}

TEST(Refusals, CreationFailures) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::no_space, TOO_MANY_FILES},
      {Reason::too_many_open, TOO_MANY_FILES},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::other, TOO_MANY_FILES},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    // OUT.TXT does not exist in this rig, so the open for writing reports not_found and the
    // creation is reached.
    rig.platform.create_fault = reason;
    EXPECT_EQ(code_of([&] { rig.open_output(); }), code);
  }
  Files rig;
  EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "NODIR/OUT.TXT"); }), PATH_NOT_FOUND);
}

// A file the run made and then could not lock or open is removed again,
// and the report names what failed.
TEST(Refusals, AFileMadeAndThenRefusedIsRemoved) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::lock_violation, PERMISSION_DENIED},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::too_many_open, TOO_MANY_FILES},
      {Reason::io_error, TOO_MANY_FILES},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    // Here the file already exists when the refusal comes, and open_disk_file removes it on the
    // strength of the made flag in the result.
    rig.platform.made_then_refused = {reason};
    EXPECT_EQ(code_of([&] { rig.open_output(); }), code) << static_cast<int>(reason);
    EXPECT_FALSE(rig.platform.exists("/work/OUT.TXT"));
    EXPECT_EQ(rig.platform.open_handles(), 0);
  }
}

TEST(Refusals, AnInterruptedCreationIsMadeAgain) {
  FakePlatform platform = testing::in_out_run();
  platform.add_file("/work/IN.TXT", "a  \r\n");
  // Two interruptions mean three creations: the first two are each undone and retried, and the
  // third succeeds.
  platform.made_then_refused = {Reason::interrupted, Reason::interrupted};
  const auto result = testing::run_fake(platform);
  EXPECT_TRUE(result.console.ends_with("End of program\r\n")) << ::testing::PrintToString(result.console);
  EXPECT_EQ(platform.file("/work/out.txt").data, "a\r\n");
}

TEST(FileNumbers, RulesOfTheTable) {
  Files rig;
  rig.input("x\r\n");
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 0, "IN.TXT"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 256, "IN.TXT"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.files.open_file("X", 1, "IN.TXT"); }), BAD_FILE_MODE);
  EXPECT_EQ(code_of([&] { rig.files.open_file("", 1, "IN.TXT"); }), BAD_FILE_MODE);
  // Clearing bit 0x20 turns 'i' (0x69) into 'I' (0x49), so the mode's case does not matter.
  EXPECT_EQ(code_of([&] { rig.files.open_file("i", 1, "IN.TXT"); }), 0);
  // Refused because number 1 is taken; an open for input does not look for the same file under
  // other numbers.
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 1, "IN.TXT"); }), FILE_ALREADY_OPEN);
  EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(3); }), BAD_FILE_NAME_OR_NUMBER);
  rig.open_output();
  EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(2); }), BAD_FILE_MODE);
  std::string line;
  // The same wrong mode gives another code than at_end_of_file does, as each caller hands
  // input_record its own.
  EXPECT_EQ(code_of([&] { rig.files.read_line(2, line); }), INPUT_PAST_END);
  EXPECT_EQ(code_of([&] { rig.files.append(1, "x"); }), BAD_FILE_MODE);
}

TEST(FileNumbers, TheInputCannotBeOpenedAgainAsOutput) {
  Files rig;
  rig.input("x\r\n");
  rig.open_input();
  // Number 2 is free, so it is the normalised name that matches. The check comes before the open
  // for writing, which keeps the input's contents whole.
  EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "IN.TXT"); }), FILE_ALREADY_OPEN);
  EXPECT_EQ(rig.platform.file("/work/IN.TXT").data, "x\r\n");
}

// The console's own stream is no output file: the two would write over
// each other. A terminal, and a device that takes anything such as the
// null device, may be both.
TEST(FileNumbers, StandardOutputIsRefusedAsTheOutputWhereItIsNoTerminal) {
  struct Case {
    FileKind kind;
    bool terminal;
    int code;
  };
  const std::vector<Case> cases = {
      {FileKind::regular, false, FILE_ALREADY_OPEN},
      {FileKind::other, false, FILE_ALREADY_OPEN},  // a pipe
      {FileKind::char_device, false, 0},
      {FileKind::regular, true, 0},
  };
  for (const Case& c : cases) {
    Files rig;
    rig.input("x\r\n");
    rig.open_input();
    FakeFile& log = rig.platform.add_device("/work/LOG.TXT", "old", c.kind);
    // Gives standard output the identity of the file about to be opened, which same_file_open
    // compares by device and inode.
    rig.platform.stdout_path = "/work/LOG.TXT";
    rig.platform.stdout_terminal = c.terminal;
    EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "LOG.TXT"); }), c.code) << int(c.kind) << c.terminal;
    if (c.code != 0) {
      EXPECT_EQ(log.opens, 0);
      EXPECT_EQ(log.data, "old");
    }
  }
}

TEST(FileNumbers, NoSpaceForARecordIsOutOfMemory) {
  // A record costs 512 bytes plus the length of its normalised name, so 100 bytes cannot hold one;
  // can_claim is asked before the platform opens anything.
  Files rig(100);
  rig.input("x\r\n");
  EXPECT_EQ(code_of([&] { rig.open_input(); }), OUT_OF_MEMORY);
  EXPECT_EQ(rig.platform.open_handles(), 0);
}

}  // namespace
}  // namespace klav
