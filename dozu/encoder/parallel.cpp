// The encoder on several threads, writing the one-thread stream byte for byte.
//
// The token at a position depends on the input alone, so a parse may start anywhere with the
// window before it as its history, and from the first token boundary that it shares with the
// parse from the start of the input on, it is that parse. The input is cut into pieces, which
// the threads parse side by side, each from a little before its first byte. The pieces are then
// laid out in order by whichever thread holds the layout: from the boundary where the stream's
// tokens end, a piece's tokens are taken as soon as that boundary is one of the piece's own; where
// it is not, the parse from the start is carried on by a finder of the layout's own (the bridge)
// until it meets the piece's tokens. Only the bridge's tokens and those after a meeting go out, so
// the stream is the one-thread stream wherever the pieces meet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/layout.h"
#include "dozu/encoder/search_paths.h"

#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define DOZU_HAS_THREADS 1
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#if defined(__linux__)
#include <sched.h>
#endif

namespace dozu {
namespace {

// A piece's token: a match as its length and distance, or a stretch of literals as their count
// with a distance of 0.
using token_entry = uint32_t;
constexpr int32_t entry_distance_bits = 12;
static_assert(DOZU_FAR_MAX_DISTANCE < (1 << entry_distance_bits));

constexpr token_entry entry_of(int32_t length, int32_t distance) {
  return static_cast<uint32_t>(length) << entry_distance_bits | static_cast<uint32_t>(distance);
}
constexpr int32_t entry_length(token_entry e) {
  return static_cast<int32_t>(e >> entry_distance_bits);
}
constexpr int32_t entry_distance(token_entry e) {
  return static_cast<int32_t>(e & ((1u << entry_distance_bits) - 1));
}
// A stretch of a piece and its overlap must fit beside the distance.
constexpr int32_t most_piece_bytes = 1 << 18;
static_assert(int64_t{most_piece_bytes} * 2 < (int64_t{1} << (32 - entry_distance_bits)));

// The tokens of one piece's parse, from parse_start to parse_end.
struct piece_tokens {
  int32_t parse_start;
  int32_t parse_end;  // where its last token ends: at or past the piece's last byte
  int32_t count;
  token_entry* entries;
};

// Each entry but a stretch covers 3 bytes or more, and stretches stand between matches, so a
// parse of b bytes, its last token reaching up to a longest match past them, needs no more.
constexpr int32_t entries_for(int32_t parse_bytes) {
  return (parse_bytes + DOZU_ENCODER_MAX_MATCH) / 2 + 2;
}

void add_literals(piece_tokens* p, int32_t count) {
  if (p->count > 0 && entry_distance(p->entries[p->count - 1]) == 0) {
    p->entries[p->count - 1] += entry_of(count, 0);
  } else {
    p->entries[p->count++] = entry_of(count, 0);
  }
}

// A finder whose first token is the one at start.
void open_finder_from(match_finder* f, const search_table* searches, chain_position* chain,
                      int32_t head_bits, const uint8_t* in, int32_t start, int32_t n) {
  if (start + DOZU_MIN_MATCH <= n) {
    open_match_finder_at(f, searches, chain, head_bits, in, start);
  } else {
    // Too near the end for any match: every position left is a literal, with no search.
    open_match_finder(f, searches, chain, head_bits);
  }
}

// Parses [start, end) of the input, from start as if it were a token boundary, on into the
// token that holds end - 1.
void parse_piece(const uint8_t* in, int32_t n, int32_t start, int32_t end,
                 const search_table* searches, chain_position* chain, int32_t head_bits,
                 piece_tokens* p) {
  match_finder f;
  open_finder_from(&f, searches, chain, head_bits, in, start, n);
  p->parse_start = start;
  p->count = 0;
  int32_t pos = start;
  while (pos < end) {
    const match m = next_token<finder_index::chain>(&f, in, pos, n);
    if (m.length < DOZU_MIN_MATCH) {
      const int32_t count = 1 + take_proven_literals(&f, end - pos - 1);
      add_literals(p, count);
      pos += count;
    } else {
      p->entries[p->count++] = entry_of(m.length, m.distance);
      pos += m.length;
    }
  }
  p->parse_end = pos;
}

// The token at pos when a near candidate agrees on all that a match may take there: the nearest
// such one, which wins whatever else the window holds (no candidate can be longer, and ties go to
// the nearer). Inside a run or a short repeated pattern this settles a token with one compare of
// the length, where two parses that do not share a boundary would otherwise never meet.
match near_match_at_the_limit(const uint8_t* in, int32_t pos, int32_t n) {
  const int32_t limit = n - pos < DOZU_ENCODER_MAX_MATCH ? n - pos : DOZU_ENCODER_MAX_MATCH;
  if (limit < DOZU_MIN_MATCH) return literal_token;
  const int32_t nearest = pos < DOZU_NEAR_MAX_DISTANCE ? pos : DOZU_NEAR_MAX_DISTANCE;
  for (int32_t d = 1; d <= nearest; ++d)
    if (std::memcmp(in + pos - d, in + pos, static_cast<size_t>(limit)) == 0) return {limit, d};
  return literal_token;
}

// The stream laid out so far and the parse from the start of the input that it holds.
struct layout_state {
  const uint8_t* in;
  int32_t n;
  uint8_t* out;
  stream_layout stream;
  int32_t reached;  // where the stream's tokens end: a boundary of the parse from the start
  // Whether the bridge carries that parse on from reached; it is opened again at each new start.
  bool bridging;
  match bridge_last;  // the bridge's last token
  match_finder bridge;
  const search_table* searches;
  chain_position* bridge_chain;
  int32_t head_bits;
};

void put_entry_literals(layout_state* s, int32_t count) {
  put_literals(&s->stream, s->in, s->reached, count, s->n, s->out);
  s->reached += count;
}

void put_entry_match(layout_state* s, match m) {
  s->reached += m.length;
  put_match_token<stream_room::unchecked>(&s->stream, m, s->reached < s->n, s->out, 0);
}

// The bridge's token at reached, laid out.
void put_bridge_token(layout_state* s) {
  if (!s->bridging) {
    open_finder_from(&s->bridge, s->searches, s->bridge_chain, s->head_bits, s->in, s->reached,
                     s->n);
    s->bridging = true;
    s->bridge_last = literal_token;
  }
  match m = literal_token;
  // A full near match is likely followed by another in a run; the finder has nothing waiting
  // after a match, so it may skip the positions that such a token settles.
  if (s->bridge_last.length == DOZU_ENCODER_MAX_MATCH &&
      s->bridge_last.distance <= DOZU_NEAR_MAX_DISTANCE)
    m = near_match_at_the_limit(s->in, s->reached, s->n);
  if (m.length < DOZU_MIN_MATCH)
    m = next_token<finder_index::chain>(&s->bridge, s->in, s->reached, s->n);
  s->bridge_last = m;
  if (m.length < DOZU_MIN_MATCH) {
    put_entry_literals(s, 1);
  } else {
    put_entry_match(s, m);
  }
}

// Lays out the tokens of the parse from the start over the piece: the bridge's until the stream
// reaches a boundary of the piece's parse, the piece's own from there.
void lay_out_piece(layout_state* s, const piece_tokens& p) {
  DOZU_ASSERT(p.parse_start <= s->reached);
  int32_t k = 0;
  int32_t pos = p.parse_start;
  for (;;) {
    while (k < p.count && pos + entry_length(p.entries[k]) <= s->reached)
      pos += entry_length(p.entries[k++]);
    if (k == p.count) return;  // the stream has passed the piece's last token
    const token_entry e = p.entries[k];
    if (pos == s->reached || entry_distance(e) == 0) break;
    put_bridge_token(s);
  }
  // Met: the piece's parse is the parse from the start from here on.
  s->bridging = false;
  if (entry_distance(p.entries[k]) == 0) {
    put_entry_literals(s, pos + entry_length(p.entries[k]) - s->reached);
    ++k;
  }
  for (; k < p.count; ++k) {
    const token_entry e = p.entries[k];
    if (entry_distance(e) == 0) {
      put_entry_literals(s, entry_length(e));
    } else {
      put_entry_match(s, {entry_length(e), entry_distance(e)});
    }
  }
  DOZU_ASSERT(s->reached == p.parse_end);
}

// The whole job: the pieces, their slots, and who does what next.
struct job {
  const uint8_t* in;
  int32_t n;
  const parallel_setup* setup;
  int32_t pieces;
  int32_t slots;  // pieces parsed and not yet laid out, at most
  int32_t entries_per_slot;
  int32_t head_bits;
  piece_tokens* slot_tokens;
  int32_t* slot_piece;  // the piece parsed into each slot, or -1
  int32_t next_to_parse;
  int32_t next_to_lay_out;
  bool laying_out;  // some thread holds the layout
  layout_state layout;
#if defined(DOZU_HAS_THREADS)
  std::mutex lock;
  std::condition_variable changed;
#endif
};

int32_t piece_start(const job& j, int32_t i) {
  return i * j.setup->piece_bytes;
}
int32_t piece_end(const job& j, int32_t i) {
  return i + 1 == j.pieces ? j.n : (i + 1) * j.setup->piece_bytes;
}

void parse_piece_of_job(job* j, int32_t i, chain_position* chain) {
  const int32_t first = piece_start(*j, i);
  const int32_t start = first > j->setup->overlap_bytes ? first - j->setup->overlap_bytes : 0;
  parse_piece(j->in, j->n, start, piece_end(*j, i), j->setup->searches, chain, j->head_bits,
              &j->slot_tokens[i % j->slots]);
}

#if defined(DOZU_HAS_THREADS)

// Each thread, the caller's too: lay out the pieces that are ready in order where no other
// thread does, else parse the next piece while a slot is free for it.
void work(job* j, chain_position* chain) {
  std::unique_lock<std::mutex> held(j->lock);
  for (;;) {
    const auto ready = [j] {
      const int32_t i = j->next_to_lay_out;
      return i < j->pieces && j->slot_piece[i % j->slots] == i;
    };
    if (!j->laying_out && ready()) {
      j->laying_out = true;
      while (ready()) {
        const int32_t i = j->next_to_lay_out;
        held.unlock();
        lay_out_piece(&j->layout, j->slot_tokens[i % j->slots]);
        held.lock();
        j->slot_piece[i % j->slots] = -1;
        ++j->next_to_lay_out;
        j->changed.notify_all();
      }
      j->laying_out = false;
      continue;
    }
    if (j->next_to_parse >= j->pieces) return;
    if (j->next_to_parse >= j->next_to_lay_out + j->slots) {
      j->changed.wait(held);
      continue;
    }
    const int32_t i = j->next_to_parse++;
    held.unlock();
    parse_piece_of_job(j, i, chain);
    held.lock();
    j->slot_piece[i % j->slots] = i;
  }
}

// Starts up to count threads on the job; fewer where the system refuses one. Returns how many
// started.
int32_t start_threads(job* j, std::thread* threads, int32_t count, chain_position* chains,
                      int32_t chain_size) {
  const int32_t allowed = j->setup->threads_that_start;
  int32_t started = 0;
  for (; started < count; ++started) {
    if (allowed >= 0 && started >= allowed) break;
    chain_position* chain = chains + static_cast<int64_t>(started) * chain_size;
    try {
      new (&threads[started]) std::thread(work, j, chain);
    } catch (const std::system_error&) {
      break;
    }
  }
  return started;
}

#else

// Every piece on the calling thread alone, in order, where this build has no threads.
void work_alone(job* j, chain_position* chain) {
  for (int32_t i = 0; i < j->pieces; ++i) {
    parse_piece_of_job(j, i, chain);
    lay_out_piece(&j->layout, j->slot_tokens[i % j->slots]);
  }
}

#endif

int32_t processors_available() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
#if defined(DOZU_HAS_THREADS)
  const unsigned count = std::thread::hardware_concurrency();
  if (count > 0) return count > 4096 ? 4096 : static_cast<int32_t>(count);
#endif
  return 1;
}

// Pieces small enough that every thread has several, which evens out pieces of unequal work, and
// large enough that the window linked before each and the overlap stay a small part of it.
constexpr int32_t fewest_piece_bytes = 64 << 10;
constexpr int32_t most_default_piece_bytes = 128 << 10;
constexpr int32_t pieces_per_thread = 4;
constexpr int32_t default_overlap_bytes = 1024;
// Slots per thread: room for a piece that takes longer than the others.
constexpr int32_t slots_per_thread = 3;

}  // namespace

parallel_setup default_parallel_setup(int32_t in_len, int32_t threads) {
  int64_t piece = in_len / (int64_t{threads} * pieces_per_thread);
  piece = piece < fewest_piece_bytes         ? fewest_piece_bytes
          : piece > most_default_piece_bytes ? most_default_piece_bytes
                                             : piece;
  return {threads,
          static_cast<int32_t>(piece),
          default_overlap_bytes,
          best_search_path().searches(),
          false,
          -1};
}

int32_t compress_in_pieces(const uint8_t* in, uint8_t* out, int32_t in_len,
                           const parallel_setup& setup) {
  if (in_len <= 0) return 0;
  // The layout of a stream that may pass 2^31 - 1 bytes checks every write; the one-thread call
  // does.
  if (dozu_compress_bound(in_len) > INT32_MAX) return da_dazu_compress(in, out, in_len);
  DOZU_ASSERT(setup.threads >= 1 && setup.piece_bytes >= 1 &&
              setup.piece_bytes <= most_piece_bytes && setup.overlap_bytes >= 0 &&
              setup.overlap_bytes <= most_piece_bytes);
  const int64_t pieces = (int64_t{in_len} + setup.piece_bytes - 1) / setup.piece_bytes;
  const int32_t workers =
      static_cast<int32_t>(pieces < setup.threads ? pieces : int64_t{setup.threads});
  const int32_t slots = workers * slots_per_thread;
  const int32_t entries_per_slot = entries_for(setup.piece_bytes + setup.overlap_bytes);
  const int32_t head_bits = chain_head_bits(
      setup.piece_bytes + setup.overlap_bytes + DOZU_FAR_MAX_DISTANCE, chain_most_bits);
  const int32_t chain_size = chain_entries(head_bits);

  // One block: the slots' tokens, a chain for each thread and one for the bridge.
  const size_t entry_bytes = static_cast<size_t>(slots) * entries_per_slot * sizeof(token_entry);
  const size_t chain_bytes = static_cast<size_t>(workers + 1) * chain_size * sizeof(chain_position);
  const size_t slot_bytes = static_cast<size_t>(slots) * (sizeof(piece_tokens) + sizeof(int32_t));
  void* block =
      setup.allocation_fails ? nullptr : std::malloc(entry_bytes + chain_bytes + slot_bytes);
  if (block == nullptr) return DOZU_NO_MEMORY;
  auto* entries = static_cast<token_entry*>(block);
  auto* chains = reinterpret_cast<chain_position*>(static_cast<uint8_t*>(block) + entry_bytes);
  auto* slot_tokens =
      reinterpret_cast<piece_tokens*>(static_cast<uint8_t*>(block) + entry_bytes + chain_bytes);
  auto* slot_piece = reinterpret_cast<int32_t*>(slot_tokens + slots);
  static_assert(alignof(piece_tokens) >= alignof(int32_t) &&
                alignof(token_entry) >= alignof(chain_position));

  job* const work_job = new (std::nothrow) job{};
  if (work_job == nullptr) {
    std::free(block);
    return DOZU_NO_MEMORY;
  }
  job& jb = *work_job;
  jb.in = in;
  jb.n = in_len;
  jb.setup = &setup;
  jb.pieces = static_cast<int32_t>(pieces);
  jb.slots = slots;
  jb.entries_per_slot = entries_per_slot;
  jb.head_bits = head_bits;
  jb.slot_tokens = slot_tokens;
  jb.slot_piece = slot_piece;
  for (int32_t i = 0; i < slots; ++i) {
    slot_tokens[i] = {0, 0, 0, entries + static_cast<int64_t>(i) * entries_per_slot};
    slot_piece[i] = -1;
  }
  jb.layout.in = in;
  jb.layout.n = in_len;
  jb.layout.out = out;
  jb.layout.stream = open_stream_layout();
  jb.layout.reached = 0;
  jb.layout.bridging = false;
  jb.layout.searches = setup.searches;
  jb.layout.bridge_chain = chains + static_cast<int64_t>(workers) * chain_size;
  jb.layout.head_bits = head_bits;

#if defined(DOZU_HAS_THREADS)
  // The caller is one of the workers, so a job never lacks a thread.
  std::thread* threads = workers > 1 ? static_cast<std::thread*>(std::malloc(
                                           sizeof(std::thread) * static_cast<size_t>(workers - 1)))
                                     : nullptr;
  const int32_t started = threads == nullptr ? 0
                                             : start_threads(&jb, threads, workers - 1,
                                                             chains + chain_size, chain_size);
  work(&jb, chains);
  for (int32_t t = 0; t < started; ++t) {
    threads[t].join();
    threads[t].~thread();
  }
  std::free(threads);
#else
  work_alone(&jb, chains);
#endif
  const auto length = static_cast<int32_t>(close_stream_layout(&jb.layout.stream, out));
  delete work_job;
  std::free(block);
  return length;
}

}  // namespace dozu

extern "C" int32_t dozu_compress_parallel(const uint8_t* in, uint8_t* out, int32_t in_len,
                                          int32_t threads) {
  using namespace dozu;
  if (threads < 0) return DOZU_BAD_THREADS;
  if (threads == 0) threads = processors_available();
  if (threads == 1 || in_len < DOZU_PARALLEL_MIN_INPUT) return da_dazu_compress(in, out, in_len);
  return compress_in_pieces(in, out, in_len, default_parallel_setup(in_len, threads));
}
