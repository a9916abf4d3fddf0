// The decoder on an arbitrary stream and capacity, on every path that this build and processor
// have: the result is -1 or within the capacity, it touches nothing outside its two buffers, it
// agrees with the byte-at-a-time decoder, and a smaller capacity gives a prefix of the output.
// Input: two bytes of capacity (least significant first), then the stream.
#include <cstring>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/oracle_decoder.h"

namespace {

constexpr size_t capacity_bytes = 2;

int32_t decode(const dozu::decoder_path& path, const guarded_block& stream,
               const guarded_block& out) {
  return dozu::decompress_on_path(path, stream.data, stream.size, out.data, out.size);
}

void check_path(const dozu::decoder_path& path, const guarded_block& stream, int32_t capacity) {
  const guarded_block out = guarded_alloc(capacity);
  const int32_t result = decode(path, stream, out);
  fuzz_check(result == -1 || (result >= 0 && result <= capacity), "result within the capacity");
  if (stream.size == 0 || capacity == 0) fuzz_check(result == 0, "nothing to decode gives 0");

  // The wide copies may leave scratch past the result, so only the counted bytes are compared.
  const guarded_block plain = guarded_alloc(capacity);
  fuzz_check(oracle_decompress(stream.data, stream.size, plain.data, plain.size) == result,
             "the byte loop's result");
  fuzz_check(result <= 0 || std::memcmp(plain.data, out.data, static_cast<size_t>(result)) == 0,
             "the byte loop's bytes");
  guarded_free(plain);

  // Again with the guard page in front, for a match that reaches back before the output.
  const guarded_block front_guarded = guarded_alloc_guard_before(capacity);
  fuzz_check(decode(path, stream, front_guarded) == result, "the same result in another buffer");
  fuzz_check(
      result <= 0 || std::memcmp(front_guarded.data, out.data, static_cast<size_t>(result)) == 0,
      "the same bytes in another buffer");
  guarded_free(front_guarded);

  // Decoding stops when the output is full, so one byte less of room gives one byte less.
  if (result > 1) {
    const guarded_block shorter = guarded_alloc(result - 1);
    fuzz_check(decode(path, stream, shorter) == result - 1, "a smaller capacity is filled");
    fuzz_check(std::memcmp(shorter.data, out.data, static_cast<size_t>(result - 1)) == 0,
               "a smaller capacity gives a prefix");
    guarded_free(shorter);
  }
  guarded_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < capacity_bytes) return 0;
  const int32_t capacity = data[0] | data[1] << 8;
  const guarded_block stream =
      guarded_copy(data + capacity_bytes, fuzz_size(size - capacity_bytes));
  for (const dozu::decoder_path& path : dozu::decoder_paths())
    if (dozu::decoder_path_available(path)) check_path(path, stream, capacity);
  guarded_free(stream);
  return 0;
}
