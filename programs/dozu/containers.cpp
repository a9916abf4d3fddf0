/*
 * Walks a file from header to header, recording a span for each container, and then turns what it
 * found into a verdict in words. The walk ends at the file's end, at a stream the file cuts short,
 * or at bytes that begin no marked header.
 */
#include "programs/dozu/containers.h"

#include "dozu/dozu.h"
#include "programs/dozu/console.h"

namespace {

void mark_trailing(int64_t at, container_layout* layout) {
  layout->trailing = layout->file_length - at;
  layout->trailing_at = at;
}

}  // namespace

bool header_is_marked(const dozu_header& header) {
  return header.magic[0] == DOZU_MAGIC_0 && header.magic[1] == DOZU_MAGIC_1 &&
         header.magic[2] == DOZU_MAGIC_2 && header.magic[3] == DOZU_MAGIC_3 &&
         header.fixed_word == DOZU_FIXED_WORD;
}

container_layout lay_out_containers(int64_t file_length, const header_reader& read_header) {
  container_layout layout;
  layout.file_length = file_length;
  int64_t at = 0;
  while (at < file_length) {
    uint8_t bytes[DOZU_HEADER_SIZE];
    // A later header that cannot be read counts as trailing bytes, just as one too short does.
    const bool whole_header = file_length - at >= DOZU_HEADER_SIZE && read_header(at, bytes);
    const dozu_header header = whole_header ? dozu_header_load(bytes) : dozu_header{};
    if (at == 0) {
      if (!whole_header) return layout;
      layout.first_is_marked = header_is_marked(header);
    } else if (!whole_header || !header_is_marked(header)) {
      mark_trailing(at, &layout);
      return layout;
    }
    const int64_t held = file_length - at - DOZU_HEADER_SIZE;
    // In a file of 100 bytes, a header at 56 leaves 28 for its stream. A packed_size of 50 is then
    // cut to a span of 28, which brings at to 100 and ends the loop.
    layout.cut = header.packed_size > held;
    const int64_t stream = layout.cut ? held : int64_t{header.packed_size};
    layout.spans.push_back({at, stream, header.packed_size, header.unpacked_size});
    layout.unpacked += header.unpacked_size;
    at += DOZU_HEADER_SIZE + stream;
  }
  return layout;
}

bool layout_is_exact(const container_layout& layout) {
  return layout_flaw(layout).empty();
}

std::string layout_flaw(const container_layout& layout) {
  if (layout.file_length == 0) return "empty: nothing in it";
  // Tested before the cut case, which needs a last span to describe.
  if (layout.spans.empty()) return "cut short: no whole header";
  if (!layout.first_is_marked) return "its first header lacks the DOZU magic and fixed word";
  if (layout.cut) {
    const container_span& last = layout.spans.back();
    return "cut short: the header at offset " + with_thousands(last.offset) + " gives " +
           with_thousands(last.packed_size) + " stream bytes, the file holds " +
           with_thousands(last.stream_length);
  }
  if (layout.trailing > 0)
    return with_thousands(layout.trailing) + " bytes after the containers, from offset " +
           with_thousands(layout.trailing_at);
  return "";
}
