// lzpack: turns any input into one DOZU container.
#include <cerrno>
#include <cstdint>

#include "dozu/dozu.h"
#include "programs/files/binary_mode.h"
#include "programs/files/block_memory.h"
#include "programs/files/command.h"
#include "programs/files/container_block.h"
#include "programs/files/glberr.h"

int main(int argc, char** argv) {
  set_standard_streams_binary();
  ignore_file_size_signal();
  if (argc != 3) return report_usage(argv[0]);

  int32_t n = 0;
  const uint8_t* in = read_input(argv[1], &n);
  if (in == nullptr) return report_failure(status_input_or_memory_failed);

  // The encoder's workspace rides in front of the container in one block, so that one allocation
  // serves both and the pages they touch lie together: its wider tables make the encoder faster
  // than the stack's.
  const int32_t tables_size = dozu_compress_workspace_size(n);
  // Not zero-filled: only the pages the encoder writes are ever touched.
  uint8_t* tables = allocate_block(static_cast<uint64_t>(tables_size) + container_capacity(n));
  if (tables == nullptr) {
    glberr = errno;
    return report_failure(status_input_or_memory_failed);
  }
  uint8_t* out = tables + tables_size;

  const int32_t packed =
      dozu_compress_with_workspace(in, out + DOZU_HEADER_SIZE, n, tables, tables_size);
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
