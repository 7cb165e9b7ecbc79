#include "console/standard_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_platform.h"

namespace klav {
namespace {

constexpr std::size_t BLOCK = StandardOutput::BUFFER_SIZE;

// Blocks written beside the run reach the stream in the order they were
// put, none changed by what is put while it is written (the fake takes a
// write's bytes only when it is finished), whatever the sizes of the puts
// and of the bytes reserved; and a flush returns with all of them written,
// also when the last block went beside the run and nothing came after it.
TEST(StandardOutput, BlocksWrittenBesideTheRunComeInTheirOrder) {
  FakePlatform platform;
  StandardOutput out(platform);
  out.write_beside();
  int writes = 0;
  out.set_before_write([&writes] { ++writes; });
  std::string expected;
  std::uint32_t state = 99;
  while (expected.size() < 5 * BLOCK) {
    state = state * 1103515245 + 12345;
    const std::size_t size = (state >> 8) % (state % 7 == 0 ? BLOCK : 3000);
    const char fill = static_cast<char>('a' + expected.size() % 26);
    if (state % 3 == 0) {
      char* reserved = out.reserve(size);
      std::memset(reserved, fill, size);
      out.commit(reserved + size);
    } else {
      out.put(std::string(size, fill));
    }
    expected.append(size, fill);
  }
  out.flush();
  EXPECT_EQ(platform.standard_output, expected);
  EXPECT_GE(platform.stdout_writes_beside, 3);
  EXPECT_GT(writes, platform.stdout_writes_beside);

  // A block just left to be written, and nothing put since.
  char* reserved = out.reserve(BLOCK);
  std::memset(reserved, 'z', BLOCK);
  out.commit(reserved + BLOCK);
  out.commit(out.reserve(1));
  const int beside = platform.stdout_writes_beside;
  out.flush();
  EXPECT_EQ(platform.stdout_writes_beside, beside);
  EXPECT_EQ(platform.standard_output, expected + std::string(BLOCK, 'z'));
}

// Before a write beside the run, as before any other, the hook may raise:
// then no write is made and the bytes stay put, for the caller to cut.
TEST(StandardOutput, AHookThatRaisesStopsAWriteBesideTheRun) {
  FakePlatform platform;
  StandardOutput out(platform);
  out.write_beside();
  out.put(std::string(BLOCK, 'a'));
  bool refuse = true;
  out.set_before_write([&refuse] {
    if (refuse) throw 1;
  });
  EXPECT_THROW(out.put('b'), int);
  EXPECT_EQ(platform.stdout_writes_beside, 0);
  EXPECT_EQ(out.filled(), BLOCK);
  out.cut_to(10);
  refuse = false;
  out.put('b');
  out.flush();
  EXPECT_EQ(platform.standard_output, std::string(10, 'a') + "b");
}

}  // namespace
}  // namespace klav
