// lzunpack: turns one DOZU container into the bytes that it holds.
#include <cerrno>
#include <cstring>

#include "dozu/dozu.h"
#include "programs/files/binary_mode.h"
#include "programs/files/block_memory.h"
#include "programs/files/command.h"
#include "programs/files/glberr.h"
#include "programs/files/little_endian.h"

int main(int argc, char** argv) {
  set_standard_streams_binary();
  ignore_file_size_signal();
  if (argc != 3) return report_usage(argv[0]);

  int32_t in_len = 0;
  const uint8_t* in = read_input(argv[1], &in_len);
  if (in == nullptr) return report_failure(status_input_or_memory_failed);
  // Without the whole size field there is nothing to decode.
  if (in_len < DOZU_UNPACKED_SIZE_OFFSET + DOZU_FIELD_SIZE)
    return report_failure(status_codec_failed);

  // The field's bytes taken as a host word and stored least significant first give its value
  // on any host.
  uint32_t host_word = 0;
  std::memcpy(&host_word, in + DOZU_UNPACKED_SIZE_OFFSET, sizeof host_word);
  uint32_t unpacked_size = 0;
  write_little_endian(host_word, reinterpret_cast<uint8_t*>(&unpacked_size), DOZU_FIELD_SIZE);
  // The decoder counts in 32 signed bits; a larger size is refused like one that cannot be had.
  if (unpacked_size > INT32_MAX) {
    glberr = ENOMEM;
    return report_failure(status_input_or_memory_failed);
  }
  uint8_t* out = allocate_block(unpacked_size);
  if (out == nullptr) {
    glberr = errno;
    return report_failure(status_input_or_memory_failed);
  }

  // An input of 12 to 15 bytes holds the size field but no stream: there is nothing to decode,
  // and a pointer past its header would point past its end.
  const int32_t decoded = in_len < DOZU_HEADER_SIZE
                              ? 0
                              : da_dazu_decompress(in + DOZU_HEADER_SIZE, in_len - DOZU_HEADER_SIZE,
                                                   out, static_cast<int32_t>(unpacked_size));
  // Fewer bytes than the header promises mean a container cut short or damaged: writing them
  // would report lost data as a success. Nothing at all is refused the same way.
  if (decoded < 1 || decoded != static_cast<int32_t>(unpacked_size))
    return report_failure(status_codec_failed);
  if (write_output(argv[1], argv[2], out, decoded) != 0)
    return report_failure(status_output_failed);
  return status_ok;
}
