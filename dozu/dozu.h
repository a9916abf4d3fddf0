/* The DOZU codec: a 16-byte container header followed by an LZ77-family token stream.
 *
 * Usable from C (C99 or later) and C++; every count is a signed 32-bit integer. The codec
 * functions work on caller-owned buffers only: they allocate nothing, keep no state between
 * calls, print nothing, and may run at the same time on separate buffers.
 *
 * Writing a container of n bytes: allocate DOZU_HEADER_SIZE + dozu_compress_bound(n) bytes,
 * call da_dazu_compress on the area after the header (result m), then store
 * dozu_header_make(n, m) into the first DOZU_HEADER_SIZE bytes. The container is those
 * DOZU_HEADER_SIZE + m bytes, the same bytes that lzpack writes.
 *
 * Reading one: load the header, allocate its unpacked_size bytes, and call da_dazu_decompress
 * on everything after the header with that capacity. The container is whole only when the
 * result equals unpacked_size: a smaller count means that it was cut short or damaged, and
 * lzunpack then writes nothing. */
#ifndef DOZU_DOZU_H
#define DOZU_DOZU_H

#include <stdint.h>

/* DOZU_API marks the functions that the shared library exports; everything else in it stays
 * hidden. Windows needs the direction spelled out: the library's build defines
 * DOZU_BUILDING_DLL, and callers of the DLL define DOZU_USING_DLL (the CMake package does). */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(DOZU_BUILDING_DLL)
#define DOZU_API __declspec(dllexport)
#elif defined(DOZU_USING_DLL)
#define DOZU_API __declspec(dllimport)
#else
#define DOZU_API
#endif
#elif defined(__GNUC__)
#define DOZU_API __attribute__((visibility("default")))
#else
#define DOZU_API
#endif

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
DOZU_API dozu_header dozu_header_make(uint32_t unpacked_size, uint32_t packed_size);

/* Writes the header as its DOZU_HEADER_SIZE bytes to out16, and nothing else. */
DOZU_API void dozu_header_store(const dozu_header* header, uint8_t* out16);

/* Reads DOZU_HEADER_SIZE bytes from in16 as a header. Nothing is checked: the caller decides
 * whether the magic and the fixed word matter (lzunpack looks only at unpacked_size). */
DOZU_API dozu_header dozu_header_load(const uint8_t* in16);

/* Token stream: flag bytes group 8 tokens (bit set: match) and 8 matches (bit set: near form),
 * the first token or match in bit 0.
 *
 * Where the flag bytes stand, the one rule that the encoder, the decoder and the tests' stream
 * writer follow: before each token comes a new token-flag byte when the current one's 8 tokens
 * are spent or there is none yet, and then a new form-flag byte when the current one's 8
 * matches are spent or there is none yet, whatever kind the token is. So a stream opens with
 * one of each, even with no match in it; the form-flag byte after an 8th match stands before
 * the next token even when that is a literal, and stays 0 when no match follows; and no flag
 * byte follows the last token. Bits beyond the last token or match are written as 0 and never
 * read. */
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

/* Decodes the token stream of in_len bytes at in (a container from byte DOZU_HEADER_SIZE on)
 * into out, writing at most out_cap bytes; out_cap is normally the header's unpacked_size.
 * Returns:
 *   0 to out_cap  the count of bytes written to the start of out. Decoding stops when out is
 *                 full or the stream runs out, and the count does not say which; a stream that
 *                 ends inside a token gives the count written before that token. An in_len of
 *                 0 or less, or an out_cap of 0 or less, gives 0 with nothing read or written.
 *   -1            a match reaches back before the first output byte: the stream is damaged.
 *                 The bytes decoded before that match are left in out.
 * Never reads at or past in + in_len and never writes past out + out_cap. Bytes of out beyond
 * the result, up to out_cap, may have been used as scratch and hold anything. */
DOZU_API int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out,
                                    int32_t out_cap);

/* The output size da_dazu_compress may need for in_len bytes: in_len + ceil(in_len / 8) + 1,
 * and 0 for in_len of 0 or less. Computed in 64 bits, so it never wraps. */
DOZU_API int64_t dozu_compress_bound(int32_t in_len);

/* Encodes in_len bytes of in as a token stream into out, the area after the header; the header
 * itself is the caller's to write. The stream is fixed byte for byte by the input.
 * out must hold the smaller of dozu_compress_bound(in_len) and 2^31 - 1 bytes; it need not be
 * initialised and must not overlap in. Nothing is allocated: the working tables take
 * DOZU_COMPRESS_STACK_TABLES bytes (56 KiB) of the caller's stack. Returns:
 *   3 or more  the stream length, for in_len of 1 or more (the header's packed_size);
 *   0          in_len of 0 or less: nothing is read or written;
 *   -1         the stream would be longer than 2^31 - 1 bytes (possible only when
 *              dozu_compress_bound exceeds that); out then holds a partial stream, never more
 *              than 2^31 - 1 bytes of it. */
DOZU_API int32_t da_dazu_compress(const uint8_t* in, uint8_t* out, int32_t in_len);

enum {
  DOZU_COMPRESS_STACK_TABLES = 57344,
  /* A workspace's address must be a multiple of this; malloc's blocks are. */
  DOZU_WORKSPACE_ALIGNMENT = 8,
  /* dozu_compress_with_workspace's result for a workspace it cannot use. */
  DOZU_BAD_WORKSPACE = -2
};

/* The bytes of workspace that dozu_compress_with_workspace takes for in_len bytes: from 20 KiB
 * for short inputs up to 176 KiB for inputs of 32 KiB or more. A workspace of the size that
 * version 1.1 asked for (from 10 KiB up to 136 KiB) still serves, for the same stream, without
 * the index that speeds up tables. */
DOZU_API int32_t dozu_compress_workspace_size(int32_t in_len);

/* As da_dazu_compress, with the same stream and results, but its working tables in the caller's
 * workspace instead of on the stack, where they may be wider. The workspace need not be
 * initialised, and one workspace serves one call at a time; it is the caller's again once the
 * call returns. A workspace that is null, whose address is not a multiple of
 * DOZU_WORKSPACE_ALIGNMENT, or whose workspace_size is below both
 * dozu_compress_workspace_size(in_len) and the size that version 1.1 asked for gives
 * DOZU_BAD_WORKSPACE (-2), and nothing is read or written. */
DOZU_API int32_t dozu_compress_with_workspace(const uint8_t* in, uint8_t* out, int32_t in_len,
                                              void* workspace, int32_t workspace_size);

/* Results of dozu_compress_parallel besides those of da_dazu_compress. */
enum {
  /* Its working memory could not be had; out holds nothing of use. */
  DOZU_NO_MEMORY = -3,
  /* threads was below 0; nothing is read or written. */
  DOZU_BAD_THREADS = -4,
  /* The shortest input that dozu_compress_parallel splits over threads: below it, starting them
   * costs more than they save (measured on 2 to 14 threads). */
  DOZU_PARALLEL_MIN_INPUT = 196608
};

/* As da_dazu_compress, byte for byte the same stream and the same results, on up to threads
 * threads at once, the calling thread among them; 0 takes one for every processor that the
 * process may run on. out is as for da_dazu_compress. Inputs shorter than
 * DOZU_PARALLEL_MIN_INPUT bytes, and a threads of 1, are encoded on the calling thread alone,
 * with nothing allocated. Otherwise it starts on the calling thread alone, and once what is left
 * would take that thread more than about half a millisecond, unlike the other codec functions, it
 * allocates its working memory, at most 1 MiB a thread and 100 bytes for every 64 KiB of input,
 * and starts threads for the rest (never more than the input has pieces of 64 KiB); it returns
 * once they have all ended. An input that packs sooner, such as a few MiB of one byte value, is
 * encoded on the calling thread with nothing allocated. A thread that cannot be started leaves
 * its share to the others, with the same stream. Returns DOZU_NO_MEMORY (-3) when its memory
 * cannot be had, and DOZU_BAD_THREADS (-4) for a threads below 0. Calls may run at the same time
 * on separate buffers. */
DOZU_API int32_t dozu_compress_parallel(const uint8_t* in, uint8_t* out, int32_t in_len,
                                        int32_t threads);

/* Decoding in pieces: the same results as da_dazu_decompress on the whole stream, with the
 * stream given any number of bytes at a time and the output taken any number of bytes at a time.
 * The caller owns the state: DOZU_DECODER_STATE_SIZE bytes at an address that is a multiple of
 * DOZU_WORKSPACE_ALIGNMENT, set up by dozu_decoder_init and then handed to each call. It holds
 * the last 2064 bytes of output, which later matches may copy; nothing is allocated, and
 * separate states may be used at the same time. */
enum {
  DOZU_DECODER_STATE_SIZE = 4096,
  /* dozu_decoder_feed's results besides -1. */
  DOZU_DECODER_DONE = 0,        /* the output has reached out_cap: nothing more comes */
  DOZU_DECODER_NEEDS_INPUT = 1, /* every given byte was taken: feed more, or the stream ends here */
  DOZU_DECODER_NEEDS_ROOM = 2   /* the output room is full and more output is due */
};

/* Starts a decoding whose output is held to out_cap bytes, as da_dazu_decompress's out_cap
 * (normally the header's unpacked_size; 0 or less decodes nothing). Returns 0, or
 * DOZU_BAD_WORKSPACE (-2) for a state that is null, misaligned or smaller than
 * DOZU_DECODER_STATE_SIZE, which is then left as it was. A state may be started again at any
 * time. */
DOZU_API int32_t dozu_decoder_init(void* state, int32_t state_size, int32_t out_cap);

/* Decodes from the in_len bytes at in, the next bytes of the stream, into the out_room bytes at
 * out, the next bytes of the output. *in_used is set to the stream bytes taken and *out_made to
 * the output bytes written at the start of out; both may be 0. Bytes of out beyond *out_made
 * may have been used as scratch. Returns DOZU_DECODER_DONE, DOZU_DECODER_NEEDS_INPUT (then
 * *in_used is in_len), DOZU_DECODER_NEEDS_ROOM (then *out_made is out_room), or -1 when a match
 * reaches back before the first output byte, with *out_made counting the bytes before it;
 * a failed or finished decoding takes nothing more and gives the same result again. A stream
 * byte that ends inside a token is kept in the state until the rest comes. */
DOZU_API int32_t dozu_decoder_feed(void* state, const uint8_t* in, int32_t in_len, int32_t* in_used,
                                   uint8_t* out, int32_t out_room, int32_t* out_made);

/* What da_dazu_decompress returns for the whole stream fed so far, once the last feed has
 * returned anything but DOZU_DECODER_NEEDS_ROOM: the count of output bytes, or -1. */
DOZU_API int32_t dozu_decoder_result(const void* state);

/* The stream bytes taken and the output bytes written since dozu_decoder_init. */
DOZU_API void dozu_decoder_progress(const void* state, int64_t* consumed, int64_t* produced);

/* Encoding in pieces: byte for byte the stream of da_dazu_compress on the whole input, with the
 * input given any number of bytes at a time and the stream taken any number of bytes at a time.
 * The caller owns the state: DOZU_ENCODER_STATE_SIZE bytes (1 MiB) at an address that is a
 * multiple of DOZU_WORKSPACE_ALIGNMENT, set up by dozu_encoder_init. It holds the window, the
 * look-ahead and the tokens of the piece being laid out; nothing is allocated, and separate
 * states may be used at the same time.
 *
 * One byte of the stream in every 8 matches, the form-flag byte, is known only once the next 8
 * matches are found, however far that is. The stream is handed out at once with such a byte
 * written as 0, and its value comes later: after each call, dozu_encoder_late_byte gives the one
 * byte, if any, that the call learned of a part of the stream handed out by an earlier call. */
enum {
  DOZU_ENCODER_STATE_SIZE = 1 << 20,
  /* dozu_encoder_feed's results besides -1. */
  DOZU_ENCODER_DONE = 0,        /* the input has ended and all of the stream is handed out */
  DOZU_ENCODER_NEEDS_INPUT = 1, /* every given byte was taken: feed more, or end the input */
  DOZU_ENCODER_NEEDS_ROOM = 2   /* more of the stream is due: call again, with room */
};

/* Starts an encoding. Returns 0, or DOZU_BAD_WORKSPACE (-2) for a state that is null,
 * misaligned or smaller than DOZU_ENCODER_STATE_SIZE, which is then left as it was. */
DOZU_API int32_t dozu_encoder_init(void* state, int32_t state_size);

/* Takes input from the in_len bytes at in, the next bytes of the input, and writes the next
 * bytes of the stream to the out_room bytes at out. *in_used is set to the input bytes taken and
 * *out_made to the stream bytes written at the start of out; both may be 0. last is 1 when the
 * input ends with these in_len bytes (a call with in_len 0 and last 1 ends it too), and must stay
 * 1 in the calls after. Returns DOZU_ENCODER_DONE, DOZU_ENCODER_NEEDS_INPUT (then *in_used is
 * in_len), DOZU_ENCODER_NEEDS_ROOM, or -1 when the input passes 2^31 - 1 bytes or the stream
 * would (as da_dazu_compress, which takes no such input); a failed or finished encoding takes
 * nothing more and gives the same result again. */
DOZU_API int32_t dozu_encoder_feed(void* state, const uint8_t* in, int32_t in_len, int32_t* in_used,
                                   int32_t last, uint8_t* out, int32_t out_room, int32_t* out_made);

/* 1 when the last dozu_encoder_feed learned the value of a byte that an earlier call handed out
 * as 0: *offset is its place in the stream (add DOZU_HEADER_SIZE in a container) and *value its
 * value, which replaces it. 0 otherwise, with nothing stored. */
DOZU_API int32_t dozu_encoder_late_byte(const void* state, int64_t* offset, uint8_t* value);

/* The input bytes taken and the stream bytes handed out since dozu_encoder_init. Once the
 * encoding is done they are the header's unpacked_size and packed_size. */
DOZU_API void dozu_encoder_progress(const void* state, int64_t* consumed, int64_t* produced);

/* Encoding in pieces on several threads: the calls of encoding in pieces, with the same stream,
 * results and late bytes, the input parsed a window of many pieces at a time on up to threads
 * threads, the calling thread among them; 0 takes one for every processor that the process may
 * run on, and more than DOZU_PARALLEL_ENCODER_MOST_THREADS count as that many. The caller owns
 * the state, of dozu_parallel_encoder_state_size(threads) bytes (about 5 MiB a thread) at an
 * address that is a multiple of DOZU_WORKSPACE_ALIGNMENT; it holds the window, its stream and the
 * threads' tables. As dozu_compress_parallel, a call that has a window to parse starts threads for
 * it, and returns once they have all ended: no thread outlives a call, and the state may be
 * dropped at any time. Nothing else is allocated; a thread that cannot be started leaves its share
 * to the others, with the same stream. Separate states may be used at the same time. */
enum { DOZU_PARALLEL_ENCODER_MOST_THREADS = 64 };

/* The state's size for threads threads, or DOZU_BAD_THREADS (-4) for a threads below 0. */
DOZU_API int32_t dozu_parallel_encoder_state_size(int32_t threads);

/* Starts an encoding. Returns 0, DOZU_BAD_THREADS (-4) for a threads below 0, or
 * DOZU_BAD_WORKSPACE (-2) for a state that is null, misaligned or smaller than
 * dozu_parallel_encoder_state_size(threads); the state is then left as it was. */
DOZU_API int32_t dozu_parallel_encoder_init(void* state, int32_t state_size, int32_t threads);

/* As dozu_encoder_feed, dozu_encoder_late_byte and dozu_encoder_progress, on a state that
 * dozu_parallel_encoder_init started. */
DOZU_API int32_t dozu_parallel_encoder_feed(void* state, const uint8_t* in, int32_t in_len,
                                            int32_t* in_used, int32_t last, uint8_t* out,
                                            int32_t out_room, int32_t* out_made);
DOZU_API int32_t dozu_parallel_encoder_late_byte(const void* state, int64_t* offset,
                                                 uint8_t* value);
DOZU_API void dozu_parallel_encoder_progress(const void* state, int64_t* consumed,
                                             int64_t* produced);

#ifdef __cplusplus
}
#endif

#endif
