// Lays the chosen tokens out as a token stream: flag-byte slots reserved ahead, filled on close.
#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "dozu/match_chain.h"
#include "dozu/match_form.h"
#include "dozu/match_search.h"

namespace dozu {
namespace {

struct flag_group {
  int64_t slot;  // output offset of the flag byte
  uint8_t value;
  int32_t count;
};

void put_match(uint8_t* out, match m) {
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE) {
    dozu::put_near_match(out, m.distance, m.length);
  } else {
    dozu::put_far_match(out, m.distance, m.length);
  }
}

// The searches of a path, or null when this build or this processor lacks it.
const search_table* searches_for(search_path path) {
  switch (path) {
    case search_best:
      return searches_for(best_search_path());
    case search_portable:
      return portable::searches();
    case search_sse2:
      return sse2::searches();
    case search_avx2:
      return avx2::searches();
    case search_neon:
      return neon::searches();
  }
  return nullptr;
}

// Once this many literals follow one another the data is likely not compressing there, and the
// positions ahead are proven literals several at a time.
constexpr int32_t literal_run_start = 32;

// What the searches that settle several positions at once found beyond the token they were
// asked for. Every token stays the one the single search gives at its position, because each
// answer held here was found by a search over that position's own whole window and is used only
// when the encoder reaches that very position:
// - proven_literals: the run search found no candidate of 3 bytes for these next positions, so
//   each is a literal, and the encoder steps over literals one position at a time;
// - has_next, next: the pair search found pos a literal, so the next token starts at pos + 1,
//   and next is the single search's answer there;
// - match_known: the run search stopped short, so the position after the proven literals has a
//   match; until that match is taken, the pair and run searches would be wasted.
// The run search returns before the pair search is asked, so proven literals and a waiting next
// token never stand at once, and each is used up before any search runs again.
struct lookahead {
  int32_t proven_literals;
  bool has_next;
  match next;
  bool match_known;
};

struct token_source {
  const search_table* searches;
  trigram_chain chain;  // head null: every window is scanned in blocks
  lookahead ahead;
  int32_t literal_run;  // literals since the last match
};

// The token at pos: a match of 3 bytes or more, or else a literal.
match next_token(token_source* t, const uint8_t* in, int32_t pos, int32_t in_len) {
  lookahead* a = &t->ahead;
  DOZU_ASSERT(a->proven_literals == 0 || !a->has_next);
  if (a->proven_literals > 0) {
    --a->proven_literals;
    return {0, 0};
  }
  if (a->has_next) {
    a->has_next = false;
    return a->next;
  }
  if (pos == 0) return {0, 0};
  // The chain gives the single search's answer, but for a window that reaches positions it left
  // out: that one is scanned in blocks.
  match m;
  if (t->chain.head != nullptr && chain_search(&t->chain, t->searches, in, pos, in_len, &m))
    return m;
  if (t->literal_run >= literal_run_start && !a->match_known && pos >= DOZU_FAR_MAX_DISTANCE &&
      in_len - pos >= literal_run_room) {
    const int32_t literals = t->searches->literal_run(in, pos, in_len);
    a->match_known = literals < literal_run_width;
    if (literals > 0) {
      a->proven_literals = literals - 1;
      return {0, 0};
    }
  }
  // After a literal another one is likely, so pos + 1 is searched along with pos; where a match
  // is known to come, that would be wasted.
  if (t->literal_run > 0 && !a->match_known) {
    const match_pair r = t->searches->pair(in, pos, in_len);
    a->next = r.next;
    a->has_next = r.has_next;
    return r.here;
  }
  return t->searches->single(in, pos, in_len);
}

void note_token(token_source* t, bool is_match) {
  t->literal_run = is_match ? 0 : t->literal_run + 1;
  if (is_match) t->ahead.match_known = false;
}

int32_t compress_stream(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                        token_source* source) {
  if (max_out < 3) return -1;
  flag_group tokens{0, 0, 0};
  flag_group forms{1, 0, 0};
  bool form_slot_waiting = false;
  int64_t w = 2;
  int32_t pos = 0;
  while (pos < in_len) {
    const match m = next_token(source, in, pos, in_len);
    const bool is_match = m.length >= DOZU_MIN_MATCH;
    note_token(source, is_match);
    if (w + (is_match ? 2 : 1) > max_out) return -1;
    if (is_match) {
      put_match(out + w, m);
      w += 2;
      pos += m.length;
      tokens.value |= static_cast<uint8_t>(1u << tokens.count);
      if (m.distance <= DOZU_NEAR_MAX_DISTANCE)
        forms.value |= static_cast<uint8_t>(1u << forms.count);
      ++forms.count;
    } else {
      out[w++] = in[pos++];
    }
    ++tokens.count;
    const bool input_remains = pos < in_len;
    // Each slot is reserved only while a token will follow it, so the stream never ends in one.
    if (is_match && forms.count == DOZU_MATCHES_PER_FLAG_BYTE) {
      out[forms.slot] = forms.value;
      if (tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
        form_slot_waiting = true;
      } else if (input_remains) {
        if (w + 1 > max_out) return -1;
        forms = {w++, 0, 0};
      }
    }
    if (tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
      out[tokens.slot] = tokens.value;
      if (input_remains) {
        if (w + (form_slot_waiting ? 2 : 1) > max_out) return -1;
        tokens = {w++, 0, 0};
        if (form_slot_waiting) forms = {w++, 0, 0};
      }
      form_slot_waiting = false;
    }
  }
  // Storing a group that is already closed writes the same byte again.
  out[tokens.slot] = tokens.value;
  out[forms.slot] = forms.value;
  return static_cast<int32_t>(w);
}

// Without the memory for the chain every window is scanned, which gives the same tokens.
int32_t compress_with(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                      const search_table* searches, bool chain) {
  if (in_len <= 0) return 0;
  token_source source{searches, {nullptr, nullptr, 0, 0, 0}, {0, false, {0, 0}, false}, 0};
  if (chain) open_chain(&source.chain, in_len);
  const int32_t w = compress_stream(in, out, in_len, max_out, &source);
  close_chain(&source.chain);
  return w;
}

}  // namespace

search_path best_search_path() {
  if (avx2::searches() != nullptr) return search_avx2;
  if (neon::searches() != nullptr) return search_neon;
  if (sse2::searches() != nullptr) return search_sse2;
  return search_portable;
}

bool search_path_available(search_path path) {
  return searches_for(path) != nullptr;
}

int32_t compress_on_path(const uint8_t* in, uint8_t* out, int32_t in_len, search_path path,
                         bool chain) {
  const search_table* searches = searches_for(path);
  // Running a path the processor lacks would stop the process on an illegal instruction.
  if (searches == nullptr) return -1;
  return compress_with(in, out, in_len, INT32_MAX, searches, chain);
}

int32_t compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out) {
  return compress_with(in, out, in_len, max_out, searches_for(search_best), true);
}

}  // namespace dozu

extern "C" int64_t dozu_compress_bound(int32_t in_len) {
  if (in_len <= 0) return 0;
  return static_cast<int64_t>(in_len) + (static_cast<int64_t>(in_len) + 7) / 8 + 1;
}

extern "C" int32_t da_dazu_compress(const uint8_t* in, uint8_t* out, int32_t in_len) {
  return dozu::compress_on_path(in, out, in_len, dozu::search_best);
}
