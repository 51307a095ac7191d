/*
 * Checks the allocation wrappers, the byte helpers and the system hooks through their results and
 * through global state. The allocation total and the failure flag outlive a test, so the total is
 * compared by difference, and the failure flag stays set after the test that provokes it.
 */
#include "system/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "system/Hooks.h"

namespace {

TEST(Memory, AllocationsAddTheirSizesAndFreeingKeepsTheCount) {
  const std::int32_t before = gAllocatedMem;
  void* a = MY_MEM_MALLOC(100, const_cast<char*>("a"));
  void* b = MY_MEM_MALLOC(50, const_cast<char*>("b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Sys_GetMemSize(a), 100);
  EXPECT_EQ(Sys_GetMemSize(b), 50);
  EXPECT_EQ(gAllocatedMem - before, 150);
  MY_MEM_FREE(a);
  MY_MEM_FREE(b);
  MY_MEM_FREE(nullptr);
  // The total adds up requested sizes and is not memory in use: it stays at 150 after both blocks
  // are freed.
  EXPECT_EQ(gAllocatedMem - before, 150);
  EXPECT_EQ(Sys_GetMemSize(nullptr), 0);
}

TEST(Memory, FailureIsStickyAndEveryAttemptClearsTheSkipFlag) {
  // Set before a failing and again before a succeeding call, since both must clear it.
  gMem_SkipNExtErrorMessage = true;
  EXPECT_EQ(MY_MEM_MALLOC(-1, nullptr), nullptr);
  EXPECT_TRUE(gMemAllocationFailed);
  EXPECT_FALSE(gMem_SkipNExtErrorMessage);
  gMem_SkipNExtErrorMessage = true;
  void* ok = MY_MEM_MALLOC(8, nullptr);
  ASSERT_NE(ok, nullptr);
  // A later success does not clear the failure.
  EXPECT_TRUE(gMemAllocationFailed);
  EXPECT_FALSE(gMem_SkipNExtErrorMessage);
  MY_MEM_FREE(ok);
}

TEST(Memory, ClearZeroesTheBlockAndSizeZeroStillGivesABlock) {
  auto* p = static_cast<unsigned char*>(MY_MEM_MALLOC_CLEAR(64, nullptr));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  MY_MEM_FREE(p);
  void* empty = MY_MEM_MALLOC_CLEAR(0, nullptr);
  // A request for zero bytes is no failure, so it must not return null.
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(Sys_GetMemSize(empty), 0);
  MY_MEM_FREE(empty);
}

TEST(Memory, SetCopyMoveAndZeroTouchExactlyTheirBytes) {
  alignas(4) unsigned char buf[16];
  std::memset(buf, 0x11, sizeof buf);
  // An odd start and length, bytes 1 to 7, would expose a fill that works in whole words and
  // spills over.
  Sys_MemSet(buf + 1, static_cast<char>(0xAB), 7);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], (i >= 1 && i < 8) ? 0xAB : 0x11) << i;

  unsigned char seq[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Bytes 0 to 4 go to 2 to 6. A plain ascending copy would overwrite byte 2 before reading it and
  // repeat 1, 2.
  Sys_MemMove(seq + 2, seq, 5);  // overlapping, forwards
  const unsigned char moved[8] = {1, 2, 1, 2, 3, 4, 5, 8};
  EXPECT_EQ(std::memcmp(seq, moved, 8), 0);
  Sys_MemMove(seq, seq + 1, 0);
  // A negative count does nothing, just like zero.
  Sys_MemMove(seq, seq + 1, -3);
  EXPECT_EQ(std::memcmp(seq, moved, 8), 0);

  unsigned char dst[4] = {0, 0, 0, 0};
  Sys_MemCopy(dst, seq, 3);
  EXPECT_EQ(dst[2], 1);
  EXPECT_EQ(dst[3], 0);
  Sys_MemZero(seq + 1, 2);
  Sys_MemZero(seq, -1);
  const unsigned char zeroed[8] = {1, 0, 0, 2, 3, 4, 5, 8};
  EXPECT_EQ(std::memcmp(seq, zeroed, 8), 0);
}

TEST(Memory, ClockAndPlatformQueries) {
  const auto t0 = Sys_Ticks();
  // Two reads may fall on the same tick, so equality is allowed.
  EXPECT_GE(Sys_Ticks(), t0);
  EXPECT_GT(Sys_AvailableSystemMem(false, true), 0);
}

TEST(Hooks, DoNothing) {
  Sys_BreakToDebugger();
  Sys_SystemMsgOk("message", nullptr);
  char text[] = "copy me";
  EXPECT_FALSE(Sys_SetClipboardText(text, 7));
}

}  // namespace
