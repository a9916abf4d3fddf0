// The commands' large blocks: every byte asked for is there, around the size where huge pages
// take over, and a size no address space holds fails with ENOMEM instead of wrapping.
#include "programs/files/block_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

TEST(allocate_block, gives_every_byte_asked_for) {
  for (const uint64_t size :
       {uint64_t{0}, uint64_t{1}, 2 * mib - 1, 2 * mib, 2 * mib + 1, 5 * mib + 4097}) {
    SCOPED_TRACE(size);
    uint8_t* block = allocate_block(size);
    ASSERT_NE(block, nullptr);
    const uint64_t usable = size > 0 ? size : 1;
    for (uint64_t i = 0; i < usable; ++i) block[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < usable; ++i)
      wrong += block[i] != static_cast<uint8_t>(i * 7 + i / 4096);
    EXPECT_EQ(wrong, 0u);
    std::free(block);
  }
}

TEST(allocate_block, refuses_a_size_no_address_space_holds) {
  for (const uint64_t size : {uint64_t{1} << 62, ~uint64_t{0}}) {
    SCOPED_TRACE(size);
    errno = 0;
    EXPECT_EQ(allocate_block(size), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
}

}  // namespace
