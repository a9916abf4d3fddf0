// The public header helpers: the 16 bytes on disk, least significant byte first on any host.
#include <gtest/gtest.h>

#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

// Checks the header helpers against literal bytes, so a store and a load that share a mistake
// cannot vouch for each other. A table of size pairs drives both directions, and a separate test
// passes arbitrary bytes through load and back through store.
struct header_case {
  const char* name;
  uint32_t unpacked_size;
  uint32_t packed_size;
  bytes on_disk;
};

// The byte order row has eight different size bytes, so a swapped or misplaced one shows:
// 0x01020304 must be stored as 04 03 02 01.
std::vector<header_case> header_cases() {
  return {
      {"abcabcabc", 9, 7, from_hex("4A 44 4C 5A 02 10 00 00 09 00 00 00 07 00 00 00")},
      {"byte order", 0x01020304, 0xA0B0C0D0,
       from_hex("4A 44 4C 5A 02 10 00 00 04 03 02 01 D0 C0 B0 A0")},
      {"largest sizes", 0xFFFFFFFF, 0xFFFFFFFF,
       from_hex("4A 44 4C 5A 02 10 00 00 FF FF FF FF FF FF FF FF")},
  };
}

TEST(header, store_writes_the_sixteen_bytes_and_load_reads_them_back) {
  for (const header_case& c : header_cases()) {
    SCOPED_TRACE(c.name);
    // One byte more than the header, preset to 0xEE, reveals a store that runs past the end.
    bytes out(DOZU_HEADER_SIZE + 1, 0xEE);
    const dozu_header made = dozu_header_make(c.unpacked_size, c.packed_size);
    dozu_header_store(&made, out.data());
    EXPECT_EQ(bytes(out.begin(), out.begin() + DOZU_HEADER_SIZE), c.on_disk);
    EXPECT_EQ(out[DOZU_HEADER_SIZE], 0xEE) << "wrote past the header";

    const dozu_header loaded = dozu_header_load(c.on_disk.data());
    EXPECT_EQ(bytes(loaded.magic, loaded.magic + 4), from_hex("4A 44 4C 5A"));
    EXPECT_EQ(loaded.fixed_word, DOZU_FIXED_WORD);
    EXPECT_EQ(loaded.unpacked_size, c.unpacked_size);
    EXPECT_EQ(loaded.packed_size, c.packed_size);
  }
}

// Deciding what a foreign magic or fixed word means is the caller's business.
TEST(header, load_takes_any_bytes_unchecked) {
  // Sixteen different bytes tie each field to its offset: 44 55 66 77 at offset 4 load as
  // 0x77665544.
  const bytes foreign = from_hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
  const dozu_header loaded = dozu_header_load(foreign.data());
  EXPECT_EQ(bytes(loaded.magic, loaded.magic + 4), from_hex("00 11 22 33"));
  EXPECT_EQ(loaded.fixed_word, 0x77665544u);
  EXPECT_EQ(loaded.unpacked_size, 0xBBAA9988u);
  EXPECT_EQ(loaded.packed_size, 0xFFEEDDCCu);
  bytes stored(DOZU_HEADER_SIZE);
  dozu_header_store(&loaded, stored.data());
  EXPECT_EQ(stored, foreign);
}

}  // namespace
