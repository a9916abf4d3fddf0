/* Round-trips a buffer through the installed codec from plain C, built with
 *   cc round_trip.c $(pkg-config --cflags --libs --static dozu)
 * and checks the exact container of a small input. Exits 0 when every check holds. */
#include <dozu/dozu.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "round_trip: %s\n", what);
    ++failures;
  }
}

/* Compresses n bytes into a fresh container; null when the encoder gives nothing. */
static uint8_t* pack(const uint8_t* in, int32_t n, int32_t* container_len) {
  uint8_t* container = malloc((size_t)(DOZU_HEADER_SIZE + dozu_compress_bound(n)));
  int32_t m;
  dozu_header header;
  if (container == NULL) return NULL;
  m = da_dazu_compress(in, container + DOZU_HEADER_SIZE, n);
  if (m < 1) {
    free(container);
    return NULL;
  }
  header = dozu_header_make((uint32_t)n, (uint32_t)m);
  dozu_header_store(&header, container);
  *container_len = DOZU_HEADER_SIZE + m;
  return container;
}

int main(void) {
  /* abcabcabc: three literals and one near match. */
  static const uint8_t small[] = {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63};
  static const uint8_t small_container[] = {0x4A, 0x44, 0x4C, 0x5A, 0x02, 0x10, 0x00, 0x00,
                                            0x09, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                                            0x08, 0x01, 0x61, 0x62, 0x63, 0x02, 0x03};
  uint8_t in[10000];
  uint8_t out[10000];
  uint8_t* container;
  int32_t container_len = 0;
  dozu_header header;
  int32_t i;

  container = pack(small, (int32_t)sizeof small, &container_len);
  check(container != NULL && container_len == (int32_t)sizeof small_container &&
            memcmp(container, small_container, sizeof small_container) == 0,
        "abcabcabc does not give its known container");
  free(container);

  for (i = 0; i < (int32_t)sizeof in; ++i) in[i] = (uint8_t)((i * 7) % 251 < 40 ? i % 13 : 0x20);
  container = pack(in, (int32_t)sizeof in, &container_len);
  check(container != NULL, "the encoder gave nothing");
  if (container != NULL) {
    header = dozu_header_load(container);
    check(header.unpacked_size == sizeof in, "the header does not hold the input's length");
    check(header.packed_size == (uint32_t)(container_len - DOZU_HEADER_SIZE),
          "the header does not hold the stream's length");
    check(da_dazu_decompress(container + DOZU_HEADER_SIZE, container_len - DOZU_HEADER_SIZE, out,
                             (int32_t)header.unpacked_size) == (int32_t)sizeof in &&
              memcmp(in, out, sizeof in) == 0,
          "the container does not give back the input");
    free(container);
  }
  return failures == 0 ? 0 : 1;
}
