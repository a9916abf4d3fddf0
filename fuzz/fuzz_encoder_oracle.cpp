// The encoder through both public calls, on every search path that this build and processor
// have with the trigram chain and without it, and in pieces on threads, equals the literal oracle
// of the tests, byte for byte, and every decoder path gives the input back from that stream.
// Inputs are held short so that the oracle stays fast. Input: the bytes to compress, of which the
// first max_input are used; its first three bytes also set the pieces' threads, length and
// overlap.
#include <cstring>
#include <string>
#include <vector>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/oracle_encoder.h"
#include "tests/support/test_support.h"

namespace {

// Past the farthest distance searched, so that the window's far edge is reached.
constexpr size_t max_input = 3000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const guarded_block in = guarded_copy(data, fuzz_size(size < max_input ? size : max_input));
  const std::vector<uint8_t> expected =
      oracle_compress(std::vector<uint8_t>(in.data, in.data + in.size));
  std::vector<encoder_call> calls = every_encoder_call();
  if (size >= 3)
    calls.push_back({"pieces_from_the_input", nullptr, true, false, 1 + data[0] % 16,
                     1 + data[1] * 12, INT32_MAX, data[2] % 2 == 0 ? 0 : data[2] * 4});
  for (const encoder_call& call : calls) {
    if (!encoder_call_available(call)) continue;
    const guarded_block out = guarded_alloc(static_cast<int32_t>(dozu_compress_bound(in.size)));
    const int32_t m = run_encoder(call, in.data, out.data, in.size);
    const std::string on_path = " by the " + call.name + " call";
    fuzz_check(m == static_cast<int32_t>(expected.size()),
               ("the stream length equals the oracle's" + on_path).c_str());
    fuzz_check(m == 0 || std::memcmp(out.data, expected.data(), expected.size()) == 0,
               ("the stream equals the oracle's" + on_path).c_str());
    guarded_free(out);
  }
  const guarded_block stream = guarded_copy(expected.data(), static_cast<int32_t>(expected.size()));
  for (const dozu::decoder_path& path : dozu::decoder_paths()) {
    if (!dozu::decoder_path_available(path)) continue;
    const guarded_block back = guarded_alloc(in.size);
    fuzz_check(
        dozu::decompress_on_path(path, stream.data, stream.size, back.data, in.size) == in.size,
        (std::string("the decoder's result on the ") + path.name + " path").c_str());
    fuzz_check(
        std::memcmp(back.data, in.data, static_cast<size_t>(in.size)) == 0,
        (std::string("the decoder gives the input back on the ") + path.name + " path").c_str());
    guarded_free(back);
  }
  guarded_free(stream);
  guarded_free(in);
  return 0;
}
