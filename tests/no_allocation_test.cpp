// The encoder allocates nothing: while a call runs, every heap allocation of this process fails,
// and both public calls must still give the stream that they give with the heap at hand; so do
// the calls in pieces, the encoder's and the decoder's, each on its caller's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

// Process-wide rather than per thread, so an allocation made on another thread during a closed
// call is refused too. Its constant initialization matters: malloc already runs before main, and
// must find the heap open then.
std::atomic<bool> heap_closed{false};
// Refusals since with_heap_closed last reset it; it stays 0 as long as the heap is open.
std::atomic<int> refused{0};

// Runs inside the allocator itself, so it must not allocate. Setting errno to ENOMEM makes a
// refusal look to the caller like a real out-of-memory failure.
bool refuse() {
  if (!heap_closed.load(std::memory_order_relaxed)) return false;
  refused.fetch_add(1, std::memory_order_relaxed);
  errno = ENOMEM;
  return true;
}

}  // namespace

// The C library's allocator, which these replacements stand in front of.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

// The usual operator new gets its memory from malloc, so C++ allocations in the process are
// refused here as well. Forwarding must go to the __libc_ name: calling malloc again would
// recurse.
void* malloc(size_t size) {
  return refuse() ? nullptr : __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  return refuse() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  return refuse() ? nullptr : __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  return refuse() ? nullptr : __libc_memalign(alignment, size);
}
// Passing through memalign counts the request once; a second refuse() here would count it twice.
void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}
// Reports failure by its return value and leaves *block untouched, as POSIX callers expect.
int posix_memalign(void** block, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *block = p;
  return 0;
}
// Works with the heap closed too, so a block obtained earlier can be released during a closed
// call.
void free(void* block) {
  __libc_free(block);
}
}

namespace {

// Runs the call with the heap closed; the count of allocations it asked for.
template <class Call>
int with_heap_closed(Call call) {
  // The count is cleared before the heap closes and read after it reopens. The call has to return
  // normally, since a plain statement reopens the heap, and should only store results: an EXPECT
  // inside it could allocate and so be refused and counted.
  refused = 0;
  heap_closed = true;
  call();
  heap_closed = false;
  return refused;
}

// Tests the harness: if the replacements were not in effect, the counts of 0 expected below would
// prove nothing.
TEST(no_allocation, a_closed_heap_refuses_every_allocation) {
  // volatile keeps the compiler from dropping the allocations as unused, which would lower the
  // count of 2.
  void* volatile block = nullptr;
  void* volatile array = nullptr;
  EXPECT_EQ(with_heap_closed([&] {
              block = std::malloc(16);
              array = std::calloc(4, 4);
            }),
            2);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(array, nullptr);
}

std::vector<bytes> inputs() {
  std::vector<bytes> all = {from_text("a"), from_text("abcabcabc"), bytes(300000, 0),
                            random_bytes(200000, 256, 5), random_bytes(200000, 3, 6)};
  for (const corpus_file& f : load_corpus()) all.push_back(f.data);
  return all;
}

TEST(no_allocation, both_public_calls_give_their_stream_with_the_heap_closed) {
  for (const bytes& input : inputs()) {
    SCOPED_TRACE(input.size());
    const auto n = static_cast<int32_t>(input.size());
    // Made with the heap open, as the reference for both calls below.
    const bytes expected = compress(input);
    bytes out(static_cast<size_t>(dozu_compress_bound(n)));
    int32_t m = 0;
    EXPECT_EQ(with_heap_closed([&] { m = da_dazu_compress(input.data(), out.data(), n); }), 0);
    // A negative m would put the end of the range before its start; as 0 it gives an empty stream,
    // which fails the comparison instead.
    EXPECT_EQ(bytes(out.begin(), out.begin() + std::max(m, 0)), expected);

    // Words of 64 bits give the workspace 8-byte alignment, and the + 1 covers a size that is not
    // a multiple of 8: 20 bytes get 3 words, or 24 bytes.
    std::vector<uint64_t> workspace(static_cast<size_t>(dozu_compress_workspace_size(n)) / 8 + 1);
    // Cleared so that bytes left by the first call cannot pass for the second's.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(with_heap_closed([&] {
                m = dozu_compress_with_workspace(input.data(), out.data(), n, workspace.data(),
                                                 dozu_compress_workspace_size(n));
              }),
              0);
    EXPECT_EQ(bytes(out.begin(), out.begin() + std::max(m, 0)), expected);
  }
}

constexpr int32_t piece = 1 << 16;

// Encodes the input in pieces of 64 KiB on a started state, every call with the heap closed:
// the stream, with the allocations asked for added to *allocations.
bytes encode_with_heap_closed(void* state, decltype(&dozu_encoder_feed) feed,
                              decltype(&dozu_encoder_late_byte) late_byte, const bytes& input,
                              int* allocations) {
  const auto n = static_cast<int32_t>(input.size());
  // Each feed is offered a full piece of room, so the spare piece keeps that offer inside the
  // buffer even when the output so far has reached the bound.
  bytes stream(static_cast<size_t>(dozu_compress_bound(n)) + piece);
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  int32_t at = 0;
  int32_t made_so_far = 0;
  while (status == DOZU_ENCODER_NEEDS_INPUT || status == DOZU_ENCODER_NEEDS_ROOM) {
    // Becomes 0 once the input is used up while the encoder still needs room; the last-input flag
    // below then stays true, as at + 0 == n.
    const int32_t take = std::min(piece, n - at);
    *allocations += with_heap_closed([&] {
      int32_t used = 0;
      int32_t made = 0;
      status = feed(state, input.data() + at, take, &used, at + take == n,
                    stream.data() + made_so_far, piece, &made);
      at += used;
      made_so_far += made;
      int64_t offset = 0;
      uint8_t value = 0;
      // The offset counts from the start of the stream, not of this piece, so it can change a byte
      // that an earlier feed handed out.
      if (late_byte(state, &offset, &value)) stream[offset] = value;
    });
  }
  stream.resize(static_cast<size_t>(made_so_far));
  return stream;
}

// Both calls in pieces of 64 KiB, every call with the heap closed.
TEST(no_allocation, the_calls_in_pieces_give_their_results_with_the_heap_closed) {
  // Both states are allocated once, with the heap open, and started afresh by init for each input.
  std::vector<uint64_t> encoder(DOZU_ENCODER_STATE_SIZE / 8);
  std::vector<uint64_t> decoder(DOZU_DECODER_STATE_SIZE / 8);
  for (const bytes& input : inputs()) {
    SCOPED_TRACE(input.size());
    const auto n = static_cast<int32_t>(input.size());
    const bytes expected = compress(input);
    int allocations =
        with_heap_closed([&] { dozu_encoder_init(encoder.data(), DOZU_ENCODER_STATE_SIZE); });
    const bytes stream = encode_with_heap_closed(encoder.data(), dozu_encoder_feed,
                                                 dozu_encoder_late_byte, input, &allocations);
    const auto made_so_far = static_cast<int32_t>(stream.size());
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(stream, expected);

    bytes back(input.size() + piece);
    int32_t used_so_far = 0;
    int32_t back_made = 0;
    allocations =
        with_heap_closed([&] { dozu_decoder_init(decoder.data(), DOZU_DECODER_STATE_SIZE, n); });
    int32_t status = DOZU_DECODER_NEEDS_INPUT;
    while (status == DOZU_DECODER_NEEDS_INPUT || status == DOZU_DECODER_NEEDS_ROOM) {
      // The stream has run out but the decoder wants more: without this, the loop could go on
      // feeding 0 bytes. The checks below then judge the outcome.
      if (status == DOZU_DECODER_NEEDS_INPUT && used_so_far == made_so_far) break;
      const int32_t take = std::min(piece, made_so_far - used_so_far);
      allocations += with_heap_closed([&] {
        int32_t used = 0;
        int32_t made = 0;
        status = dozu_decoder_feed(decoder.data(), stream.data() + used_so_far, take, &used,
                                   back.data() + back_made, piece, &made);
        used_so_far += used;
        back_made += made;
      });
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(dozu_decoder_result(decoder.data()), n);
    EXPECT_EQ(bytes(back.begin(), back.begin() + back_made), input);
  }
}

// On one thread, the encoder on threads starts none, and allocates nothing either.
TEST(no_allocation, the_encoder_on_threads_on_one_gives_its_stream_with_the_heap_closed) {
  const int32_t size = dozu_parallel_encoder_state_size(1);
  std::vector<uint64_t> encoder(static_cast<size_t>(size) / 8 + 1);
  for (const bytes& input : inputs()) {
    SCOPED_TRACE(input.size());
    int allocations =
        with_heap_closed([&] { dozu_parallel_encoder_init(encoder.data(), size, 1); });
    // The parallel calls share the signatures of the single-thread ones, so the same helper drives
    // them.
    const bytes stream =
        encode_with_heap_closed(encoder.data(), dozu_parallel_encoder_feed,
                                dozu_parallel_encoder_late_byte, input, &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(stream, compress(input));
  }
}

}  // namespace
