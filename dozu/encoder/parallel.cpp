// The encoder on several threads, writing the one-thread stream byte for byte.
//
// The token at a position depends on the input alone, so a parse may start anywhere with the
// window before it as its history, and from the first token boundary that it shares with the
// parse from the start of the input on, it is that parse. The input is cut into pieces, which the
// threads parse side by side, each from a little before its first byte. One thread at a time
// settles the pieces in order: from the boundary where the stream's tokens so far end, a piece's
// tokens count from the first boundary that it shares with them; until there is one, the parse
// from the start is carried on by a finder of the settling's own (the bridge). A settled piece
// knows where its tokens stand in the stream, so any thread lays it out, side by side with the
// others; the flag bytes that two pieces share are joined in order at the end.
#include <chrono>
#include <cstddef>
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
#include "dozu/encoder/one_thread_start.h"
#include "dozu/encoder/piece_windows.h"
#include "dozu/encoder/pieces.h"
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

// The token at pos when a near candidate agrees on all that a match may take there: the nearest
// such one, which wins whatever else the window holds (no candidate can be longer, and ties go to
// the nearer). Inside a run or a short repeated pattern this settles a token with one compare.
match near_match_at_the_limit(const uint8_t* in, int32_t pos, int32_t n) {
  const int32_t limit = n - pos < DOZU_ENCODER_MAX_MATCH ? n - pos : DOZU_ENCODER_MAX_MATCH;
  if (limit < DOZU_MIN_MATCH) return literal_token;
  const int32_t d = nearest_near_repeat(in, pos, limit);
  return d == 0 ? literal_token : match{limit, d};
}

// Bridge tokens wait here until they are laid out, a batch at a time.
constexpr int32_t bridge_batch = 1024;

// The settling's state: where the stream's tokens end, and the bridge.
struct settling {
  const uint8_t* in;
  int32_t n;
  uint8_t* out;
  const search_table* searches;
  int32_t head_bits;
  stream_point laid;  // the stream's point once the waiting bridge tokens are laid out too
  int32_t reached;    // where the stream's tokens end, the waiting ones included
  bool finder_open;   // the bridge's finder, opened again wherever a bridge starts
  match_finder finder;
  chain_position* chain;
  match last;  // the bridge's last token
  token_run waiting;
};

// Lays out the bridge tokens that wait, joining their edges onto the piece's.
void lay_out_bridge(settling* s, run_edges* edges, bool* has_edges) {
  if (s->waiting.tokens == 0) return;
  const run_edges batch =
      lay_out_tokens(s->waiting, first_token(s->waiting), s->reached, s->out, &s->laid);
  reset_token_run(&s->waiting);
  if (*has_edges) {
    fold_edges(edges, batch, s->out);
  } else {
    *edges = batch;
    *has_edges = true;
  }
}

bool is_full_near_match(const token_at& t) {
  return t.length == DOZU_ENCODER_MAX_MATCH && t.distance >= 1 &&
         t.distance <= DOZU_NEAR_MAX_DISTANCE;
}

// The bridge's token at reached, which lies inside the piece's token t starting at t_pos. Where
// that token and the next are full near matches at one distance, the input from t_pos - distance
// to the next one's end repeats at that distance, and no shorter repeat can be in it (the piece's
// search would have taken the shorter one), so the token at reached is the same match.
match bridge_token(settling* s, const token_run& r, const token_at& t, int32_t t_pos) {
  if (is_full_near_match(t) && t.token + 1 < r.tokens && s->reached < t_pos + t.length) {
    const token_at next = next_token_of(r, t);
    if (next.length == t.length && next.distance == t.distance) return {t.length, t.distance};
  }
  // After a full near match another is likely; the finder has nothing waiting after a match, so
  // it may skip the positions that such a token settles.
  if (s->last.length == DOZU_ENCODER_MAX_MATCH && s->last.distance <= DOZU_NEAR_MAX_DISTANCE) {
    const match m = near_match_at_the_limit(s->in, s->reached, s->n);
    if (m.length >= DOZU_MIN_MATCH) return m;
  }
  if (!s->finder_open) {
    if (s->reached + DOZU_MIN_MATCH <= s->n) {
      open_match_finder_at(&s->finder, s->searches, s->chain, s->head_bits, s->in, s->reached,
                           false);
    } else {
      open_match_finder(&s->finder, s->searches, s->chain, s->head_bits, true, false);
    }
    s->finder_open = true;
  }
  return next_token<finder_index::chain>(&s->finder, s->in, s->reached, s->n);
}

void add_bridge_token(settling* s, match m, run_edges* edges, bool* has_edges) {
  if (s->waiting.tokens == bridge_batch) lay_out_bridge(s, edges, has_edges);
  if (m.length < DOZU_MIN_MATCH) {
    add_literals(&s->waiting, s->in, s->reached, 1);
    s->reached += 1;
  } else {
    add_match(&s->waiting, m);
    s->reached += m.length;
  }
  s->last = m;
}

// Where a settled piece's own tokens start: its token `from`, at the stream point `start`.
struct piece_task {
  token_at from;
  stream_point start;
};

// Settles piece p: the bridge's tokens up to a boundary that the piece shares, then where the
// piece's own tokens stand. False when the stream passes the piece's last token first.
bool settle_piece(settling* s, const piece_tokens& p, piece_task* task, run_edges* bridge_edges,
                  bool* has_bridge_edges) {
  DOZU_ASSERT(p.parse_start <= s->reached && p.run.tokens > 0);
  token_at t = first_token(p.run);
  int32_t t_pos = p.parse_start;
  // Each literal is a token of its own, so the piece shares a boundary only where one of its
  // tokens starts.
  for (;;) {
    while (t_pos + t.length <= s->reached) {
      t_pos += t.length;
      if (t.token + 1 == p.run.tokens) {
        lay_out_bridge(s, bridge_edges, has_bridge_edges);
        return false;
      }
      t = next_token_of(p.run, t);
    }
    if (t_pos == s->reached) break;
    add_bridge_token(s, bridge_token(s, p.run, t, t_pos), bridge_edges, has_bridge_edges);
  }
  // Met: the piece's parse is the parse from the start from here on.
  lay_out_bridge(s, bridge_edges, has_bridge_edges);
  s->finder_open = false;
  s->last = literal_token;
  task->from = t;
  task->start = s->laid;
  token_counts* c = &s->laid.before;
  c->tokens += p.run.tokens - t.token;
  c->matches += p.run.matches - t.match;
  c->bytes += p.run.byte_count - t.byte;
  s->laid.pos = p.parse_end;
  s->laid.after_match = token_is_match(p.run, p.run.tokens - 1);
  s->reached = p.parse_end;
  return true;
}

// A slot holds one piece from its parse until it is laid out.
enum class slot_state { free, parsing, parsed, settled, laying };

struct job {
  const uint8_t* in;
  int32_t n;
  uint8_t* out;
  const parallel_setup* setup;
  // Where the pieces lie in the input: the first one's first byte and the last one's end.
  int32_t pieces_start;
  int32_t pieces_end;
  int32_t first_piece;  // the piece that holds where the one-thread start stopped
  int32_t pieces;
  int32_t slots;
  int32_t head_bits;
  piece_tokens* slot_tokens;
  slot_state* states;
  piece_task* tasks;  // per slot
  // Per piece: the edges of its bridge tokens and of its own, where it has them.
  run_edges* bridge_edges;
  bool* has_bridge_edges;
  run_edges* own_edges;
  bool* has_own_edges;
  settling* settle;
  int32_t next_to_parse;
  int32_t next_to_settle;
  int32_t next_to_lay_out;
  int32_t done;
  int32_t met;  // pieces whose own tokens the stream took up, counted by the settling
  bool settling_held;
#if defined(DOZU_HAS_THREADS)
  std::mutex lock;
  std::condition_variable changed;
#endif
};

int32_t slot_of_piece(const job& j, int32_t i) {
  return i % j.slots;
}

void parse_piece_of_job(job* j, int32_t i, chain_position* chain) {
  const int32_t first = j->pieces_start + i * j->setup->piece_bytes;
  const int32_t end = i + 1 == j->pieces ? j->pieces_end : first + j->setup->piece_bytes;
  const int32_t start = first > j->setup->overlap_bytes ? first - j->setup->overlap_bytes : 0;
  piece_tokens* p = &j->slot_tokens[slot_of_piece(*j, i)];
  reset_token_run(&p->run);
  parse_piece(j->in, j->n, start, end, j->setup->searches, chain, j->head_bits, p);
}

bool settle_piece_of_job(job* j, int32_t i) {
  const int32_t slot = slot_of_piece(*j, i);
  const bool met = settle_piece(j->settle, j->slot_tokens[slot], &j->tasks[slot],
                                &j->bridge_edges[i], &j->has_bridge_edges[i]);
  if (met) ++j->met;
  return met;
}

void lay_out_piece_of_job(job* j, int32_t i) {
  const int32_t slot = slot_of_piece(*j, i);
  const piece_tokens& p = j->slot_tokens[slot];
  piece_task* t = &j->tasks[slot];
  j->own_edges[i] = lay_out_tokens(p.run, t->from, p.parse_end, j->out, &t->start);
  j->has_own_edges[i] = true;
  DOZU_ASSERT(t->start.pos == p.parse_end);
}

#if defined(DOZU_HAS_THREADS)

// A piece settled or a slot freed: work for one waiting thread, or, once every piece is done,
// the end for all. Waking them all for each would keep them fighting for the lock on data that
// takes microseconds a piece, such as runs.
void announce(job* j) {
  if (j->done == j->pieces) {
    j->changed.notify_all();
  } else {
    j->changed.notify_one();
  }
}

// Each thread, the caller's too, does the first of these that it can: settle the pieces parsed
// in order where no other thread does, lay out a settled piece, parse the next piece while a slot
// is free for it.
void work(job* j, chain_position* chain) {
  std::unique_lock<std::mutex> held(j->lock);
  for (;;) {
    const auto parsed = [j] {
      return j->next_to_settle < j->pieces &&
             j->states[slot_of_piece(*j, j->next_to_settle)] == slot_state::parsed;
    };
    if (!j->settling_held && parsed()) {
      j->settling_held = true;
      while (parsed()) {
        const int32_t i = j->next_to_settle;
        held.unlock();
        const bool own_tokens = settle_piece_of_job(j, i);
        held.lock();
        if (own_tokens) {
          j->states[slot_of_piece(*j, i)] = slot_state::settled;
        } else {
          j->states[slot_of_piece(*j, i)] = slot_state::free;
          ++j->done;
        }
        ++j->next_to_settle;
        announce(j);
      }
      j->settling_held = false;
      continue;
    }
    while (j->next_to_lay_out < j->next_to_settle &&
           j->states[slot_of_piece(*j, j->next_to_lay_out)] != slot_state::settled)
      ++j->next_to_lay_out;
    if (j->next_to_lay_out < j->next_to_settle) {
      const int32_t i = j->next_to_lay_out++;
      j->states[slot_of_piece(*j, i)] = slot_state::laying;
      held.unlock();
      lay_out_piece_of_job(j, i);
      held.lock();
      j->states[slot_of_piece(*j, i)] = slot_state::free;
      ++j->done;
      announce(j);
      continue;
    }
    if (j->next_to_parse < j->pieces &&
        j->states[slot_of_piece(*j, j->next_to_parse)] == slot_state::free) {
      const int32_t i = j->next_to_parse++;
      j->states[slot_of_piece(*j, i)] = slot_state::parsing;
      held.unlock();
      parse_piece_of_job(j, i, chain);
      held.lock();
      // No one waits for this: this thread settles it next, or the one settling goes on to it.
      j->states[slot_of_piece(*j, i)] = slot_state::parsed;
      continue;
    }
    if (j->done == j->pieces) return;
    j->changed.wait(held);
  }
}

// Starts up to count threads on the job, fewer where the system refuses one; returns how many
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

// The job on the caller and up to workers - 1 more threads.
void run_job(job* j, int32_t workers, chain_position* chains, int32_t chain_size) {
  auto* threads = workers > 1 ? static_cast<std::thread*>(std::malloc(
                                    sizeof(std::thread) * static_cast<size_t>(workers - 1)))
                              : nullptr;
  const int32_t started =
      threads == nullptr ? 0
                         : start_threads(j, threads, workers - 1, chains + chain_size, chain_size);
  work(j, chains);
  for (int32_t t = 0; t < started; ++t) {
    threads[t].join();
    threads[t].~thread();
  }
  std::free(threads);
}

#else

// Every piece on the calling thread alone, in order, where this build has no threads.
void run_job(job* j, int32_t, chain_position* chains, int32_t) {
  for (int32_t i = j->first_piece; i < j->pieces; ++i) {
    parse_piece_of_job(j, i, chains);
    if (settle_piece_of_job(j, i)) lay_out_piece_of_job(j, i);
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
// The pieces' chains: as on the stack, which serves a piece as well as the widest.
constexpr int32_t piece_head_bits = 14;

// One block holds everything the job needs beside itself; each part aligned for what it holds.
struct block_layout {
  size_t slot_bytes, slot_words, chains, waiting_bytes, waiting_words, tokens, states, tasks, edges,
      flags, total;
};

constexpr size_t aligned(size_t offset) {
  constexpr size_t a = alignof(std::max_align_t);
  return (offset + a - 1) / a * a;
}

block_layout lay_out_block(int32_t slots, int32_t covered_per_slot, int32_t chains,
                           int32_t chain_size, int32_t pieces) {
  block_layout b;
  size_t at = 0;
  const auto take = [&at](size_t bytes) {
    const size_t start = at;
    at = aligned(at + bytes);
    return start;
  };
  // Per slot: the bytes, then the kind and the form words.
  b.slot_bytes = take(static_cast<size_t>(slots) * token_bytes_room(covered_per_slot));
  b.slot_words =
      take(static_cast<size_t>(slots) * 2 * token_bits_words(covered_per_slot) * sizeof(uint64_t));
  b.chains = take(static_cast<size_t>(chains) * chain_size * sizeof(chain_position));
  // A bridge token covers at least one byte and takes at most two.
  b.waiting_bytes = take(static_cast<size_t>(token_bytes_room(2 * bridge_batch)));
  b.waiting_words = take(2 * token_bits_words(bridge_batch) * sizeof(uint64_t));
  b.tokens = take(static_cast<size_t>(slots) * sizeof(piece_tokens));
  b.states = take(static_cast<size_t>(slots) * sizeof(slot_state));
  b.tasks = take(static_cast<size_t>(slots) * sizeof(piece_task));
  b.edges = take(static_cast<size_t>(pieces) * 2 * sizeof(run_edges));
  b.flags = take(static_cast<size_t>(pieces) * 2 * sizeof(bool));
  b.total = at;
  return b;
}

// The one-thread start asks first this far in, then twice as far each time and at most this
// much further: the clock is read about two dozen times on 5 MiB of zeros, which take about
// 30 us a megabyte, and slower data is handed over at the first or second read.
constexpr int32_t first_ask_bytes = 16 << 10;
constexpr int32_t most_ask_gap = 256 << 10;
// Threads start once the rest of the input would take the one-thread stream longer than this:
// starting them, their memory and the pieces' borders cost about 0.1 ms, which a rest of this
// much more than repays on two threads.
constexpr double handover_seconds = 0.5e-3;

struct handover_clock {
  std::chrono::steady_clock::time_point start;
  int32_t n;
  int32_t one_thread_bytes;
};

int32_t ask_to_go_on(void* state, int32_t pos) {
  const auto* h = static_cast<const handover_clock*>(state);
  if (h->one_thread_bytes > 0) return pos < h->one_thread_bytes ? h->one_thread_bytes : -1;
  if (pos == 0) return first_ask_bytes;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - h->start).count();
  if (elapsed * (static_cast<double>(h->n - pos) / pos) > handover_seconds) return -1;
  const int32_t gap = pos < most_ask_gap ? pos : most_ask_gap;
  return h->n - pos > gap ? pos + gap : h->n;
}

// Where the pieces' settling takes the stream on from the one-thread start: the same point of
// the stream, as lay_out_tokens counts it. Only the tokens' and the matches' counts modulo a
// group and the write position are known; the counts given are those within the open groups,
// one whole token group added so that no count reads as the stream's start, and the bytes that
// make the write position come out right, which every later offset and the stream's length
// follow from alike.
stream_point point_of(const one_thread_start& begun, bool after_match) {
  if (begun.pos == 0) return {{0, 0, 0}, 0, false};
  const stream_layout& l = begun.layout;
  const int64_t tokens = DOZU_TOKENS_PER_FLAG_BYTE + l.tokens.count;
  const int64_t matches = l.forms.count;
  const int64_t bytes =
      l.w - tokens / DOZU_TOKENS_PER_FLAG_BYTE - 1 - matches / DOZU_MATCHES_PER_FLAG_BYTE - 1;
  return {{tokens, matches, bytes}, begun.pos, after_match};
}

// The groups that the one-thread start leaves open, as the edges of a run from the stream's
// start: a group with no token in it yet, whose slot is reserved where the next run opens it,
// is left to that run.
run_edges edges_of(const one_thread_start& begun, bool after_match) {
  run_edges e = no_edges();
  if (begun.pos == 0) return e;
  const stream_layout& l = begun.layout;
  if (l.tokens.count > 0) e.tokens = {true, 0, true, l.tokens.value, l.tokens.slot};
  if (!(l.forms.count == 0 && after_match)) e.forms = {true, 0, true, l.forms.value, l.forms.slot};
  return e;
}

// Clears the block's bit words and chains once; each use leaves the words fit for the next.
void clear_block(const block_layout& b, uint8_t* block) {
  std::memset(block + b.slot_words, 0, b.waiting_bytes - b.slot_words);
  std::memset(block + b.waiting_words, 0, b.tokens - b.waiting_words);
}

// Points the job's parts and the settling's buffers into the block, with every slot free and
// no piece's edges yet. The settling's chain follows the workers' chains.
void bind_block(job* j, const block_layout& b, uint8_t* block, int32_t covered, int32_t workers,
                int32_t chain_size) {
  j->slot_tokens = reinterpret_cast<piece_tokens*>(block + b.tokens);
  j->states = reinterpret_cast<slot_state*>(block + b.states);
  j->tasks = reinterpret_cast<piece_task*>(block + b.tasks);
  j->bridge_edges = reinterpret_cast<run_edges*>(block + b.edges);
  j->own_edges = j->bridge_edges + j->pieces;
  j->has_bridge_edges = reinterpret_cast<bool*>(block + b.flags);
  j->has_own_edges = j->has_bridge_edges + j->pieces;
  const int64_t words = token_bits_words(covered);
  auto* slot_words = reinterpret_cast<uint64_t*>(block + b.slot_words);
  for (int32_t i = 0; i < j->slots; ++i) {
    j->slot_tokens[i] = {};
    token_run* r = &j->slot_tokens[i].run;
    r->bytes = block + b.slot_bytes + i * token_bytes_room(covered);
    r->kinds = slot_words + 2 * i * words;
    r->forms = r->kinds + words;
    j->states[i] = slot_state::free;
  }
  std::memset(j->has_bridge_edges, 0, static_cast<size_t>(j->pieces) * 2 * sizeof(bool));
  settling* s = j->settle;
  s->chain = reinterpret_cast<chain_position*>(block + b.chains) +
             static_cast<int64_t>(workers) * chain_size;
  s->waiting.bytes = block + b.waiting_bytes;
  s->waiting.kinds = reinterpret_cast<uint64_t*>(block + b.waiting_words);
  s->waiting.forms = s->waiting.kinds + token_bits_words(bridge_batch);
}

// Joins the pieces' flag groups in input order onto those of the stream before them.
void fold_pieces(const job& j, run_edges* all, uint8_t* out) {
  for (int32_t i = 0; i < j.pieces; ++i) {
    if (j.has_bridge_edges[i]) fold_edges(all, j.bridge_edges[i], out);
    if (j.has_own_edges[i]) fold_edges(all, j.own_edges[i], out);
  }
}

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
          -1,
          -1};
}

int32_t compress_in_pieces(const uint8_t* in, uint8_t* out, int32_t in_len,
                           const parallel_setup& setup) {
  if (in_len <= 0) return 0;
  // A stream that may pass 2^31 - 1 bytes needs every write checked, as the one-thread call does.
  if (dozu_compress_bound(in_len) > INT32_MAX) return da_dazu_compress(in, out, in_len);
  DOZU_ASSERT(setup.threads >= 1 && setup.piece_bytes >= 1 && setup.overlap_bytes >= 0 &&
              int64_t{setup.piece_bytes} + setup.overlap_bytes + DOZU_ENCODER_MAX_MATCH <=
                  most_parse_bytes);
  one_thread_start begun = {open_stream_layout(), 0};
  if (setup.one_thread_bytes != 0) {
    handover_clock clock = {std::chrono::steady_clock::now(), in_len, setup.one_thread_bytes};
    const int32_t length =
        compress_until(in, out, in_len, setup.searches, ask_to_go_on, &clock, &begun);
    if (length >= 0) return length;
  }
  // Where no token follows the form-flag slot, the last token is the match that filled the group
  // before it; elsewhere whether it is a match counts for nothing.
  const bool after_match =
      begun.layout.forms.count == 0 && begun.layout.forms.slot + 1 == begun.layout.w;
  const auto pieces =
      static_cast<int32_t>((int64_t{in_len} + setup.piece_bytes - 1) / setup.piece_bytes);
  const int32_t first_piece = begun.pos / setup.piece_bytes;
  const int32_t pieces_left = pieces - first_piece;
  const int32_t workers = pieces_left < setup.threads ? pieces_left : setup.threads;
  const int32_t slots = workers * slots_per_thread;
  // Every parse covers at most a piece and its overlap, and its last token's reach past them: the
  // last piece is what is left of the input, no more than a piece.
  const int32_t covered = setup.piece_bytes + setup.overlap_bytes + DOZU_ENCODER_MAX_MATCH;
  const int32_t chain_size = chain_entries(piece_head_bits);
  const block_layout b = lay_out_block(slots, covered, workers + 1, chain_size, pieces);
  auto* block = static_cast<uint8_t*>(setup.allocation_fails ? nullptr : std::malloc(b.total));
  job* const j = block == nullptr ? nullptr : new (std::nothrow) job{};
  if (j == nullptr) {
    std::free(block);
    return DOZU_NO_MEMORY;
  }
  settling settle{};
  settling* s = &settle;
  j->in = in;
  j->n = in_len;
  j->out = out;
  j->setup = &setup;
  j->pieces_start = 0;
  j->pieces_end = in_len;
  j->first_piece = first_piece;
  j->pieces = pieces;
  j->slots = slots;
  j->head_bits = piece_head_bits;
  j->settle = s;
  clear_block(b, block);
  bind_block(j, b, block, covered, workers, chain_size);
  s->in = in;
  s->n = in_len;
  s->out = out;
  s->searches = setup.searches;
  s->head_bits = piece_head_bits;
  s->laid = point_of(begun, after_match);
  s->reached = begun.pos;
  s->finder_open = false;
  s->last = literal_token;
  reset_token_run(&s->waiting);
  j->next_to_parse = first_piece;
  j->next_to_settle = first_piece;
  j->next_to_lay_out = first_piece;
  j->done = first_piece;

  run_job(j, workers, reinterpret_cast<chain_position*>(block + b.chains), chain_size);

  // The flag bytes that pieces share, joined in input order after those of the one-thread start.
  run_edges all = edges_of(begun, after_match);
  fold_pieces(*j, &all, out);
  close_edges(all, out);
  const auto length = static_cast<int32_t>(stream_length_at(s->laid));
  delete j;
  std::free(block);
  return length;
}

// The windows' memory: this head, the job's room, then the block.
struct piece_windows {
  int32_t threads;
  int32_t most_pieces;
  // No piece of the last window met the stream: a run or a short pattern, which the bridge lays
  // out alone, goes on, and the next window's other threads would only cost their start.
  bool bridge_alone;
  parallel_setup setup;
  settling settle;
};

namespace {

constexpr int32_t window_covered =
    window_piece_bytes + window_overlap_bytes + DOZU_ENCODER_MAX_MATCH;

constexpr size_t job_at = aligned(sizeof(piece_windows));
constexpr size_t block_at = aligned(job_at + sizeof(job));
static_assert(alignof(piece_windows) <= DOZU_WORKSPACE_ALIGNMENT &&
                  alignof(job) <= DOZU_WORKSPACE_ALIGNMENT &&
                  alignof(std::max_align_t) % DOZU_WORKSPACE_ALIGNMENT == 0,
              "the windows' memory needs no more than a workspace's alignment");

block_layout windows_block(int32_t threads, int32_t most_pieces) {
  return lay_out_block(threads * slots_per_thread, window_covered, threads + 1,
                       chain_entries(piece_head_bits), most_pieces);
}

}  // namespace

int64_t piece_windows_bytes(int32_t threads, int32_t most_pieces) {
  return static_cast<int64_t>(block_at + windows_block(threads, most_pieces).total);
}

piece_windows* start_piece_windows(void* memory, int32_t threads, int32_t most_pieces) {
  auto* w = new (memory) piece_windows{};
  w->threads = threads;
  w->most_pieces = most_pieces;
  w->setup = {
      threads, window_piece_bytes, window_overlap_bytes, best_search_path().searches(), false, -1,
      0};
  settling* s = &w->settle;
  s->searches = w->setup.searches;
  s->head_bits = piece_head_bits;
  s->laid = {{0, 0, 0}, 0, false};
  s->reached = 0;
  s->finder_open = false;
  s->last = literal_token;
  clear_block(windows_block(threads, most_pieces), static_cast<uint8_t*>(memory) + block_at);
  return w;
}

void encode_piece_window(piece_windows* w, const piece_window& window, run_edges* all) {
  const auto pieces = static_cast<int32_t>(
      (int64_t{window.pieces_end} - window.pieces_start + window_piece_bytes - 1) /
      window_piece_bytes);
  // The first parse needs its overlap and a longest distance before it, unless the input starts
  // there.
  DOZU_ASSERT(pieces >= 1 && pieces <= w->most_pieces &&
              (window.pieces_start >= window_lead_bytes || window.pieces_start == 0));
  auto* base = reinterpret_cast<uint8_t*>(w);
  uint8_t* block = base + block_at;
  const block_layout b = windows_block(w->threads, w->most_pieces);
  const int32_t chain_size = chain_entries(piece_head_bits);
  auto* chains = reinterpret_cast<chain_position*>(block + b.chains);
  // The chains hold positions of the last window's input, which has moved since.
  std::memset(chains, 0, static_cast<size_t>(w->threads + 1) * chain_size * sizeof(chain_position));
  job* const j = new (base + job_at) job{};
  j->in = window.in;
  j->n = window.n;
  j->out = window.out;
  j->setup = &w->setup;
  j->pieces_start = window.pieces_start;
  j->pieces_end = window.pieces_end;
  j->first_piece = 0;
  j->pieces = pieces;
  j->slots = w->threads * slots_per_thread;
  j->head_bits = piece_head_bits;
  j->settle = &w->settle;
  bind_block(j, b, block, window_covered, w->threads, chain_size);
  settling* s = j->settle;
  s->in = window.in;
  s->n = window.n;
  s->out = window.out;
  s->finder_open = false;
  s->last = literal_token;
  const int32_t workers = w->bridge_alone ? 1 : pieces < w->threads ? pieces : w->threads;
  run_job(j, workers, chains, chain_size);
  w->bridge_alone = j->met == 0;
  fold_pieces(*j, all, window.out);
  // The next window binds the slots afresh: their bit words must be clear by then.
  for (int32_t i = 0; i < j->slots; ++i) reset_token_run(&j->slot_tokens[i].run);
  j->~job();
}

stream_point settled_point(const piece_windows* w) {
  return w->settle.laid;
}

void shift_piece_windows(piece_windows* w, int32_t input_shift, int64_t stage_shift) {
  settling* s = &w->settle;
  s->reached -= input_shift;
  s->laid.pos -= input_shift;
  s->laid.before.bytes -= stage_shift;
}

int32_t threads_available() {
  return processors_available();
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
