/* The DOZU codec: a 16-byte container header followed by an LZ77-family token stream.
 * Usable from C and C++; every count is a signed 32-bit integer. */
#ifndef DOZU_DOZU_H
#define DOZU_DOZU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Container header: four 32-bit fields, each stored least significant byte first. */
enum {
  DOZU_HEADER_SIZE = 16,
  DOZU_MAGIC_OFFSET = 0,
  DOZU_FIXED_WORD_OFFSET = 4,
  DOZU_UNPACKED_SIZE_OFFSET = 8,
  DOZU_PACKED_SIZE_OFFSET = 12,
  DOZU_FIELD_SIZE = 4
};

/* The magic bytes, in file order. */
enum { DOZU_MAGIC_0 = 0x4A, DOZU_MAGIC_1 = 0x44, DOZU_MAGIC_2 = 0x4C, DOZU_MAGIC_3 = 0x5A };

/* The value of the header's second field. */
#define DOZU_FIXED_WORD 0x1002u

/* The header as numbers; dozu_header_store and dozu_header_load convert it to and from the
 * 16 bytes on disk, whatever the host's byte order. */
typedef struct dozu_header {
  uint8_t magic[4];
  uint32_t fixed_word;
  uint32_t unpacked_size;
  uint32_t packed_size;
} dozu_header;

/* A header with the magic, the fixed word and the two sizes filled in. */
dozu_header dozu_header_make(uint32_t unpacked_size, uint32_t packed_size);
void dozu_header_store(const dozu_header* header, uint8_t* out16);
dozu_header dozu_header_load(const uint8_t* in16);

/* Token stream: flag bytes group 8 tokens (bit set: match) and 8 matches (bit set: near form). */
enum {
  DOZU_TOKENS_PER_FLAG_BYTE = 8,
  DOZU_MATCHES_PER_FLAG_BYTE = 8,
  DOZU_MIN_MATCH = 3,
  DOZU_NEAR_MAX_DISTANCE = 16,
  DOZU_NEAR_MAX_LENGTH = 4098,
  DOZU_FAR_MIN_DISTANCE = 17,
  DOZU_FAR_MAX_DISTANCE = 2064,
  DOZU_FAR_MAX_LENGTH = 34,
  /* The encoder's own limit on any match; the near form could carry up to 4098. */
  DOZU_ENCODER_MAX_MATCH = 2050
};

/* Decodes in_len stream bytes into out, writing at most out_cap bytes.
 * Returns the count written (0 to out_cap), or -1 when a match reaches back before the first
 * output byte. An in_len of 0 or less, or an out_cap of 0 or less, gives 0. A stream that ends
 * inside a token gives the count written before that token. Never reads at or past
 * in + in_len and never writes past out + out_cap. Bytes of out beyond the result, up to
 * out_cap, may have been used as scratch and hold anything. */
int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap);

/* The output size da_dazu_compress may need for in_len bytes: in_len + ceil(in_len / 8) + 1,
 * and 0 for in_len of 0 or less. Computed in 64 bits, so it never wraps. */
int64_t dozu_compress_bound(int32_t in_len);

/* Encodes in_len bytes of in into out and returns the stream length; 0 for in_len of 0 or less.
 * out must hold the smaller of dozu_compress_bound(in_len) and 2^31 - 1 bytes.
 * Returns -1 when the stream would be longer than 2^31 - 1 bytes (possible only when
 * dozu_compress_bound exceeds that); out then holds a partial stream, never more than
 * 2^31 - 1 bytes of it. Allocates nothing and keeps no state between calls. */
int32_t da_dazu_compress(const uint8_t* in, uint8_t* out, int32_t in_len);

#ifdef __cplusplus
}
#endif

#endif
