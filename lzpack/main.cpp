// lzpack: turns any input into one DOZU container.
#include <cerrno>
#include <cstdint>

#include "common/binary_mode.h"
#include "common/block_memory.h"
#include "common/command.h"
#include "common/glberr.h"
#include "dozu/dozu.h"

namespace {

// Twice the input plus the header, never less than the header plus the largest stream.
uint64_t container_capacity(int32_t n) {
  const uint64_t doubled = 2 * static_cast<uint64_t>(n) + DOZU_HEADER_SIZE;
  const uint64_t needed = static_cast<uint64_t>(dozu_compress_bound(n)) + DOZU_HEADER_SIZE;
  return doubled > needed ? doubled : needed;
}

void fill_header(uint8_t* out, int32_t unpacked_size, int32_t packed_size) {
  const dozu_header header =
      dozu_header_make(static_cast<uint32_t>(unpacked_size), static_cast<uint32_t>(packed_size));
  dozu_header_store(&header, out);
}

}  // namespace

int main(int argc, char** argv) {
  set_standard_streams_binary();
  ignore_file_size_signal();
  if (argc != 3) return report_usage(argv[0]);

  int32_t n = 0;
  const uint8_t* in = read_input(argv[1], &n);
  if (in == nullptr) return report_failure(status_input_or_memory_failed);

  const uint64_t capacity = container_capacity(n);
  // Not zero-filled: only the pages the encoder writes are ever touched.
  uint8_t* out = allocate_block(capacity);
  if (out == nullptr) {
    glberr = errno;
    return report_failure(status_input_or_memory_failed);
  }

  const int32_t packed = da_dazu_compress(in, out + DOZU_HEADER_SIZE, n);
  if (packed == 0) return report_failure(status_codec_failed);
  // A container whose length a signed 32-bit count cannot hold is refused, not written cut.
  if (packed < 0 || packed > INT32_MAX - DOZU_HEADER_SIZE) {
    glberr = EFBIG;
    return report_failure(status_output_failed);
  }
  fill_header(out, n, packed);
  if (write_output(argv[1], argv[2], out, packed + DOZU_HEADER_SIZE) != 0)
    return report_failure(status_output_failed);
  return status_ok;
}
