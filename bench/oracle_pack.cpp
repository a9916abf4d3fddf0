// oracle_pack: lzpack with the literal oracle search in place of the encoder, so that the bench
// script can time the two on the same inputs and check that they write the same container.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dozu/dozu.h"
#include "programs/files/command.h"
#include "tests/support/oracle_encoder.h"

int main(int argc, char** argv) {
  if (argc != 3) return report_usage(argv[0]);
  int32_t n = 0;
  const uint8_t* in = read_input(argv[1], &n);
  if (in == nullptr) return report_failure(status_input_or_memory_failed);
  const std::vector<uint8_t> stream = oracle_compress(std::vector<uint8_t>(in, in + n));
  if (stream.empty()) return report_failure(status_codec_failed);
  std::vector<uint8_t> container(DOZU_HEADER_SIZE + stream.size());
  const dozu_header header =
      dozu_header_make(static_cast<uint32_t>(n), static_cast<uint32_t>(stream.size()));
  dozu_header_store(&header, container.data());
  for (std::size_t i = 0; i < stream.size(); ++i) container[DOZU_HEADER_SIZE + i] = stream[i];
  if (write_output(argv[1], argv[2], container.data(), static_cast<int32_t>(container.size())) != 0)
    return report_failure(status_output_failed);
  return status_ok;
}
