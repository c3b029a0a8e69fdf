// Large blocks from the system's pages, given back when freed.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/win32/LargeBlocks.h"

namespace tw::platform::win32 {
namespace {

// Describes the run of pages that holds p. The structure starts zeroed, so a failed query gives a
// state that equals neither MEM_COMMIT nor MEM_FREE.
MEMORY_BASIC_INFORMATION regionOf(const void* p) {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(p, &info, sizeof info);
  return info;
}

TEST(LargeBlocks, ComeFromTheSystemsPagesAndGoBackWhenFreed) {
  // The smallest, an odd size, a composed image of the widget, a large screen's.
  for (std::size_t size :
       {kLargeBlock, kLargeBlock + 1, std::size_t{291 * 312 * 4}, std::size_t{2560 * 1600 * 4}}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<std::uint8_t*>(allocateLargeBlock(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    const MEMORY_BASIC_INFORMATION region = regionOf(block);
    // The block begins its own allocation, so it was not carved out of a larger region.
    EXPECT_EQ(region.AllocationBase, block);
    EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_PRIVATE));
    // The system hands out whole pages, so the region may be longer than the size asked for.
    EXPECT_GE(region.RegionSize, size);
    // New pages arrive zeroed; the first and last bytes stand for the whole block, and the write
    // below shows that both ends are writable.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[size - 1], 0);
    block[0] = block[size - 1] = 0xAB;
    EXPECT_TRUE(freeLargeBlock(block));
    // Only the address is looked up here; the freed memory itself is not read.
    EXPECT_EQ(regionOf(block).State, static_cast<DWORD>(MEM_FREE));
  }
}

// The result tells whose pointer it was: true means freed here, false means not ours and left as
// it was.
TEST(LargeBlocks, OtherPointersAreLeftAlone) {
  EXPECT_FALSE(freeLargeBlock(nullptr));
  void* heap = std::malloc(100);
  EXPECT_FALSE(freeLargeBlock(heap));
  std::free(heap);
  // Pages of the system that this module did not hand out, aligned like its blocks.
  void* pages = VirtualAlloc(nullptr, kLargeBlock, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(pages, nullptr);
  EXPECT_FALSE(freeLargeBlock(pages));
  EXPECT_EQ(regionOf(pages).State, static_cast<DWORD>(MEM_COMMIT));
  VirtualFree(pages, 0, MEM_RELEASE);
  // A block is given back once.
  void* block = allocateLargeBlock(kLargeBlock);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(freeLargeBlock(block));
  EXPECT_FALSE(freeLargeBlock(block));
}

TEST(LargeBlocks, WhenAllAreTakenTheNextIsRefusedUntilOneIsFreed) {
  std::vector<void*> taken;
  // The bound of 100000 only keeps the loop finite; a refusal is expected well before it.
  while (taken.size() < 100000)
    if (void* block = allocateLargeBlock(kLargeBlock))
      taken.push_back(block);
    else
      break;
  ASSERT_LT(taken.size(), 100000u) << "no limit: the table that tells blocks apart is unbounded";
  EXPECT_EQ(allocateLargeBlock(kLargeBlock), nullptr);
  ASSERT_TRUE(freeLargeBlock(taken.back()));
  taken.back() = allocateLargeBlock(kLargeBlock);
  EXPECT_NE(taken.back(), nullptr);
  // Gives everything back, so that later tests in this process find room again.
  for (void* block : taken) EXPECT_TRUE(freeLargeBlock(block));
}

TEST(LargeBlocks, ThreadsTakeAndGiveBackBlocksSideBySide) {
  // The program's workers allocate while the user-interface thread composes.
  std::vector<std::thread> threads;
  // One counter for each thread, so the threads write to separate elements and need no lock.
  std::vector<int> lost(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&lost, t] {
      // At most 4 × 8 = 32 blocks are held at a time, while 4 × 200 × 8 = 6400 pass through in
      // all.
      for (int round = 0; round < 200; ++round) {
        void* blocks[8];
        for (void*& block : blocks) block = allocateLargeBlock(kLargeBlock + round);
        // A refused allocation and a block that is not recognized when freed both count as lost.
        for (void* block : blocks)
          if (!block || !freeLargeBlock(block)) ++lost[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lost, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tw::platform::win32

#endif  // _WIN32
