// Lays the chosen tokens out as a token stream: flag-byte slots reserved ahead, filled on close.
#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "dozu/match_search.h"

namespace {

struct flag_group {
  int64_t slot;  // output offset of the flag byte
  uint8_t value;
  int32_t count;
};

void put_match(uint8_t* out, dozu_match m) {
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE) {
    const int32_t l = m.length - DOZU_MIN_MATCH;
    out[0] = static_cast<uint8_t>(((l >> 8) << 4) | (m.distance - 1));
    out[1] = static_cast<uint8_t>(l);
  } else {
    const int32_t d = m.distance - DOZU_FAR_MIN_DISTANCE;
    out[0] = static_cast<uint8_t>(((d >> 8) << 5) | (m.length - DOZU_MIN_MATCH));
    out[1] = static_cast<uint8_t>(d);
  }
}

// The search of a path, or null when this build or this processor lacks it.
dozu_match_finder finder_for(dozu_search_path path) {
  switch (path) {
    case dozu_search_best:
      if (avx2_search_usable()) return find_best_match_avx2;
      if (sse2_search_usable()) return find_best_match_sse2;
      return find_best_match;
    case dozu_search_portable:
      return find_best_match;
    case dozu_search_sse2:
      return sse2_search_usable() ? find_best_match_sse2 : nullptr;
    case dozu_search_avx2:
      return avx2_search_usable() ? find_best_match_avx2 : nullptr;
  }
  return nullptr;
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
  // The pair search of the AVX2 path, which also yields the match at pos + 1 after a literal.
  const dozu_match_pair_finder find_pair =
      find == find_best_match_avx2 ? find_best_match_pair_avx2 : nullptr;
  dozu_match next{0, 0};
  bool has_next = false;
  bool last_was_literal = true;
  while (pos < in_len) {
    dozu_match m{0, 0};
    if (has_next) {
      m = next;
      has_next = false;
    } else if (pos != 0) {
      // After a literal another one is likely, so pos + 1 is searched along with pos.
      if (find_pair != nullptr && last_was_literal) {
        const dozu_match_pair r = find_pair(in, pos, in_len);
        m = r.here;
        next = r.next;
        has_next = r.has_next;
      } else {
        m = find(in, pos, in_len);
      }
    }
    const bool is_match = m.length >= DOZU_MIN_MATCH;
    last_was_literal = !is_match;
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
