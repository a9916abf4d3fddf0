// Lays the chosen tokens out as a token stream: flag-byte slots reserved ahead, filled on close.
#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "dozu/match_form.h"
#include "dozu/match_search.h"

namespace {

struct flag_group {
  int64_t slot;  // output offset of the flag byte
  uint8_t value;
  int32_t count;
};

void put_match(uint8_t* out, dozu_match m) {
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE) {
    dozu::put_near_match(out, m.distance, m.length);
  } else {
    dozu::put_far_match(out, m.distance, m.length);
  }
}

// The search of a path, or null when this build or this processor lacks it.
dozu_match_finder finder_for(dozu_search_path path) {
  switch (path) {
    case dozu_search_best:
      return finder_for(dozu_best_search_path());
    case dozu_search_portable:
      return find_best_match;
    case dozu_search_sse2:
      return sse2_search_usable() ? find_best_match_sse2 : nullptr;
    case dozu_search_avx2:
      return avx2_search_usable() ? find_best_match_avx2 : nullptr;
  }
  return nullptr;
}

// Once this many literals follow one another the data is likely not compressing there, and the
// positions ahead are proven literals several at a time.
constexpr int32_t literal_run_start = 32;

// Where the tokens come from: the search of the path, and on the AVX2 path the searches that
// settle several positions at once, whose extra answers wait here.
struct token_source {
  dozu_match_finder find;
  dozu_match_pair_finder find_pair;    // pos and pos + 1, after a literal
  dozu_literal_run_counter count_run;  // pos on, inside a long run of literals
  dozu_match next;                     // the token at pos + 1 when has_next
  bool has_next;
  int32_t proven_literals;  // positions ahead known to be literals
  bool match_known;         // the position after the proven literals has a match
  int32_t literal_run;      // literals since the last match
};

token_source token_source_for(dozu_match_finder find) {
  const bool avx2 = find == find_best_match_avx2;
  return {.find = find,
          .find_pair = avx2 ? find_best_match_pair_avx2 : nullptr,
          .count_run = avx2 ? count_literal_run_avx2 : nullptr,
          .next = {0, 0},
          .has_next = false,
          .proven_literals = 0,
          .match_known = false,
          .literal_run = 0};
}

// The token at pos: a match of 3 bytes or more, or else a literal.
dozu_match next_token(token_source* t, const uint8_t* in, int32_t pos, int32_t in_len) {
  if (t->proven_literals > 0) {
    --t->proven_literals;
    return {0, 0};
  }
  if (t->has_next) {
    t->has_next = false;
    return t->next;
  }
  if (pos == 0) return {0, 0};
  if (t->count_run != nullptr && t->literal_run >= literal_run_start && !t->match_known &&
      pos >= DOZU_FAR_MAX_DISTANCE && in_len - pos >= dozu_literal_run_room) {
    const int32_t literals = t->count_run(in, pos);
    t->match_known = literals < dozu_literal_run_width;
    if (literals > 0) {
      t->proven_literals = literals - 1;
      return {0, 0};
    }
  }
  // After a literal another one is likely, so pos + 1 is searched along with pos; where a match
  // is known to come, that would be wasted.
  if (t->find_pair != nullptr && t->literal_run > 0 && !t->match_known) {
    const dozu_match_pair r = t->find_pair(in, pos, in_len);
    t->next = r.next;
    t->has_next = r.has_next;
    return r.here;
  }
  return t->find(in, pos, in_len);
}

void note_token(token_source* t, bool is_match) {
  t->literal_run = is_match ? 0 : t->literal_run + 1;
  if (is_match) t->match_known = false;
}

int32_t compress_stream(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                        dozu_match_finder find) {
  if (in_len <= 0) return 0;
  if (max_out < 3) return -1;
  flag_group tokens{0, 0, 0};
  flag_group forms{1, 0, 0};
  bool form_slot_waiting = false;
  int64_t w = 2;
  int32_t pos = 0;
  token_source source = token_source_for(find);
  while (pos < in_len) {
    const dozu_match m = next_token(&source, in, pos, in_len);
    const bool is_match = m.length >= DOZU_MIN_MATCH;
    note_token(&source, is_match);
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

}  // namespace

dozu_search_path dozu_best_search_path() {
  if (avx2_search_usable()) return dozu_search_avx2;
  if (sse2_search_usable()) return dozu_search_sse2;
  return dozu_search_portable;
}

bool dozu_search_path_available(dozu_search_path path) {
  return finder_for(path) != nullptr;
}

int32_t dozu_compress_on_path(const uint8_t* in, uint8_t* out, int32_t in_len,
                              dozu_search_path path) {
  const dozu_match_finder find = finder_for(path);
  // Running a path the processor lacks would stop the process on an illegal instruction.
  if (find == nullptr) return -1;
  return compress_stream(in, out, in_len, INT32_MAX, find);
}

int32_t dozu_compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out) {
  return compress_stream(in, out, in_len, max_out, finder_for(dozu_search_best));
}

extern "C" int64_t dozu_compress_bound(int32_t in_len) {
  if (in_len <= 0) return 0;
  return static_cast<int64_t>(in_len) + (static_cast<int64_t>(in_len) + 7) / 8 + 1;
}

extern "C" int32_t da_dazu_compress(const uint8_t* in, uint8_t* out, int32_t in_len) {
  return dozu_compress_on_path(in, out, in_len, dozu_search_best);
}
