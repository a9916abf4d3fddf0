// The containers that a file holds, one after another: where each one's stream lies, and what
// the file holds besides them. Software that writes such files may pad them, so bytes after the
// last container are told apart from a container that is cut short or damaged.
#ifndef PROGRAMS_DOZU_CONTAINERS_H
#define PROGRAMS_DOZU_CONTAINERS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dozu/dozu.h"

struct container_span {
  int64_t offset;          // of its header in the file
  int64_t stream_length;   // the stream bytes that the file holds for it
  uint32_t packed_size;    // what its header claims
  uint32_t unpacked_size;  // what its header claims
};

struct container_layout {
  std::vector<container_span> spans;
  int64_t file_length = 0;
  int64_t unpacked = 0;  // the sum of the headers' unpacked_size
  bool cut = false;      // the last header claims more stream bytes than the file holds
  int64_t trailing = 0;  // bytes after the last container that begin no container
  int64_t trailing_at = 0;
  bool first_is_marked = true;  // the first header carries the magic and the fixed word
};

// Whether the header carries the magic and the fixed word.
bool header_is_marked(const dozu_header& header);

// Reads the 16 bytes of a header at an offset; false when they cannot be had.
using header_reader = std::function<bool(int64_t offset, uint8_t* header)>;

// Lays out the containers of a file of file_length bytes. The first header is taken as it is,
// as lzunpack takes it; each later one must carry the magic and the fixed word, or it and all
// after it count as trailing bytes. Empty or shorter than a header: no span.
container_layout lay_out_containers(int64_t file_length, const header_reader& read_header);

// Whether the file is exactly its containers: each header marked and whole, no byte besides.
bool layout_is_exact(const container_layout& layout);

// Why the file is not exactly its containers, for a message; empty when it is.
std::string layout_flaw(const container_layout& layout);

#endif
