#include "programs/dozu/decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dozu/dozu.h"

namespace {

// What is read and decoded at a time: large enough that a call's cost is nothing beside its
// work, small enough to stay in the caches.
constexpr int32_t in_piece = 1 << 20;
constexpr int32_t out_piece = 1 << 22;

const char damaged_reason[] = "cut short or damaged";

// The source's bytes through one buffer, with the file offset of the next one.
struct piece_reader {
  job_source* source;
  std::string* reason;
  std::unique_ptr<uint8_t[]> buffer{new uint8_t[in_piece]};
  int32_t at = 0;
  int32_t end = 0;
  bool ended = false;
  bool failed = false;
  int64_t offset = 0;
};

// The bytes ready at r.buffer + r.at: 0 only at the source's end or on a failure.
int32_t ready_bytes(piece_reader* r) {
  if (r->at == r->end && !r->ended && !r->failed) {
    const int32_t got = read_job_source(r->source, r->buffer.get(), in_piece, r->reason);
    r->failed = got < 0;
    r->end = got < 0 ? 0 : got;
    r->at = 0;
    r->ended = got < in_piece;
  }
  return r->end - r->at;
}

void take_bytes(piece_reader* r, int32_t count) {
  r->at += count;
  r->offset += count;
}

// Up to count bytes into `into`: the count had.
int32_t read_exactly(piece_reader* r, uint8_t* into, int32_t count) {
  int32_t had = 0;
  while (had < count) {
    const int32_t ready = std::min(ready_bytes(r), count - had);
    if (ready == 0) break;
    std::memcpy(into + had, r->buffer.get() + r->at, static_cast<size_t>(ready));
    take_bytes(r, ready);
    had += ready;
  }
  return had;
}

// One container's stream through the decoder, into the output or nowhere.
struct stream_decoder {
  void* state = nullptr;
  uint8_t* out = nullptr;
  job_output* output = nullptr;
  int32_t status = DOZU_DECODER_NEEDS_INPUT;
  bool write_failed = false;
};

// Feeds the decoder length stream bytes, writing what it makes; false once it takes no more.
bool feed_decoder(stream_decoder* d, const uint8_t* in, int32_t length) {
  do {
    int32_t used = 0, made = 0;
    d->status = dozu_decoder_feed(d->state, in, length, &used, d->out, out_piece, &made);
    in += used;
    length -= used;
    if (made > 0 && d->output != nullptr && write_job_output(d->output, d->out, made) != 0) {
      d->write_failed = true;
      return false;
    }
  } while (d->status == DOZU_DECODER_NEEDS_ROOM);
  return d->status == DOZU_DECODER_NEEDS_INPUT;
}

// Takes one container's stream bytes, up to packed_size, decoding them with a decoder: the
// stream bytes the file held for it.
int64_t take_stream(piece_reader* r, uint32_t packed_size, stream_decoder* d) {
  int64_t held = 0;
  bool feeding = d != nullptr;
  while (held < packed_size) {
    const int32_t ready =
        static_cast<int32_t>(std::min<int64_t>(ready_bytes(r), int64_t{packed_size} - held));
    if (ready == 0) break;
    if (feeding) feeding = feed_decoder(d, r->buffer.get() + r->at, ready);
    take_bytes(r, ready);
    held += ready;
  }
  return held;
}

// Reads the source to its end as trailing bytes.
void skip_rest(piece_reader* r) {
  while (ready_bytes(r) > 0) take_bytes(r, r->end - r->at);
}

// Lays out the source's containers as it reads them, decoding each with a decoder given; the
// reason of the first failure in *flaw. Stops early, unread to the end, where exact refuses the
// first header; *whole says whether the source was read to its end.
container_layout scan_source(piece_reader* r, stream_decoder* d, bool exact, std::string* flaw,
                             bool* whole) {
  container_layout layout;
  *whole = true;
  for (;;) {
    const int64_t at = r->offset;
    uint8_t bytes[DOZU_HEADER_SIZE];
    const bool whole_header = read_exactly(r, bytes, DOZU_HEADER_SIZE) == DOZU_HEADER_SIZE;
    if (r->failed) break;
    if (!whole_header && r->offset == at) break;  // the end, after the last container
    const dozu_header header = whole_header ? dozu_header_load(bytes) : dozu_header{};
    if (at == 0) {
      if (!whole_header) break;
      layout.first_is_marked = header_is_marked(header);
      if (exact && !layout.first_is_marked) {
        *whole = false;
        break;
      }
    } else if (!whole_header || !header_is_marked(header)) {
      skip_rest(r);
      layout.trailing_at = at;
      layout.trailing = r->offset - at;
      break;
    }
    // The decoder counts in 32 signed bits.
    if (d != nullptr && flaw->empty() && header.unpacked_size > INT32_MAX)
      *flaw = "holds 2 GiB or more: too large to unpack";
    stream_decoder* decoder = flaw->empty() ? d : nullptr;
    if (decoder != nullptr)
      dozu_decoder_init(decoder->state, DOZU_DECODER_STATE_SIZE,
                        static_cast<int32_t>(header.unpacked_size));
    const int64_t stream = take_stream(r, header.packed_size, decoder);
    if (r->failed) break;
    // An empty container is none that lzpack writes, and decodes to nothing to write.
    if (decoder != nullptr && decoder->write_failed) break;
    if (decoder != nullptr &&
        (header.unpacked_size == 0 ||
         dozu_decoder_result(decoder->state) != static_cast<int64_t>(header.unpacked_size)))
      *flaw = damaged_reason;
    layout.cut = stream < header.packed_size;
    layout.spans.push_back({at, stream, header.packed_size, header.unpacked_size});
    layout.unpacked += header.unpacked_size;
    if (layout.cut) break;
  }
  layout.file_length = r->offset;
  if (r->failed || (d != nullptr && d->write_failed)) *whole = false;
  return layout;
}

struct aligned_free {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

container_layout lay_out_source(job_source* source, std::string* reason) {
  piece_reader r{source, reason};
  std::string flaw;
  bool whole = false;
  const container_layout layout = scan_source(&r, nullptr, false, &flaw, &whole);
  close_job_source(source, whole, reason);
  return layout;
}

container_layout decode_source(job_source* source, job_output* output, bool exact,
                               cli_result* result) {
  std::string read_reason;
  piece_reader r{source, &read_reason};
  const std::unique_ptr<void, aligned_free> state(
      std::aligned_alloc(DOZU_WORKSPACE_ALIGNMENT, DOZU_DECODER_STATE_SIZE));
  const std::unique_ptr<uint8_t[]> out(new uint8_t[out_piece]);
  stream_decoder d{state.get(), out.get(), output};
  std::string flaw;
  bool whole = false;
  const container_layout layout = scan_source(&r, &d, exact, &flaw, &whole);
  result->packed = layout.file_length;
  result->unpacked = layout.unpacked;
  close_job_source(source, whole, &read_reason);
  if (!read_reason.empty()) {
    result->reason = read_reason;
  } else if (d.write_failed) {
    // The output's error, which the caller names.
  } else if (layout.spans.empty() || (exact && !layout.first_is_marked)) {
    // A header without the magic is not decoded when the file must be a container; lzunpack
    // reads such a file all the same, and so does -d.
    result->reason = layout_flaw(layout);
  } else if (!flaw.empty()) {
    result->reason = flaw;
  } else if (exact) {
    result->reason = layout_flaw(layout);
  }
  return layout;
}
