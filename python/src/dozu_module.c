/* dozu._dozu: the codec library for Python, through its public C interface alone.
 *
 * Every call reads its arguments in place through the buffer protocol, makes its result in one
 * bytes object (the encoder's workspace rides inside it) or writes into the caller's buffer,
 * runs the codec with the GIL released and keeps nothing between calls, so that any number of
 * threads may call at once. The exceptions are the Decoder and Encoder objects, each of which
 * holds the state of one stream made in pieces. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <limits.h>
#include <stdint.h>

#include "dozu/dozu.h"

#ifndef DOZU_VERSION
#error "DOZU_VERSION must name the library's version; setup.py defines it"
#endif

/* dozu.Error: a container or stream that cannot be decoded whole, or nothing to encode. */
static PyObject* dozu_error;

/* The most bytes that one stream byte can decode to: half of a two-byte near match of the
 * longest length. A size beyond that many per stream byte cannot be reached by any stream. */
enum { most_bytes_per_stream_byte = DOZU_NEAR_MAX_LENGTH / 2 };

/* Takes obj's bytes in place for the length of a call: 0, or -1 with an exception set (TypeError
 * for an object without the buffer protocol, the exporter's error for bytes that are not
 * contiguous, OverflowError for 2 GiB or more, which the codec's 32-bit counts cannot describe). */
static int open_input(PyObject* obj, Py_buffer* view) {
  if (PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) != 0) return -1;
  if (view->len > INT32_MAX) {
    PyBuffer_Release(view);
    PyErr_SetString(PyExc_OverflowError, "an input of 2 GiB or more: at most 2^31 - 1 bytes");
    return -1;
  }
  return 0;
}

/* 0 when a container may decode to size bytes, -1 with dozu.Error set otherwise. */
static int check_size(uint32_t size) {
  if (size == 0) {
    PyErr_SetString(dozu_error, "damaged: its unpacked size is 0, so it holds nothing");
    return -1;
  }
  if (size > INT32_MAX) {
    PyErr_Format(dozu_error, "oversized: it claims %lu bytes, more than 2^31 - 1",
                 (unsigned long)size);
    return -1;
  }
  return 0;
}

/* 0 when size bytes fit the caller's room (cap bytes, named by what sets it), -1 with
 * dozu.Error set otherwise: refused before anything is allocated or written. */
static int check_room(uint32_t size, long long cap, const char* what) {
  if ((long long)size <= cap) return 0;
  PyErr_Format(dozu_error, "oversized: it claims %lu bytes, more than %s %lld", (unsigned long)size,
               what, cap);
  return -1;
}

/* 0 when a stream of stream_len bytes can reach size bytes, -1 with dozu.Error set otherwise:
 * a few bytes cannot claim gigabytes of memory. */
static int check_reach(int32_t stream_len, uint32_t size) {
  if ((int64_t)size <= (int64_t)stream_len * most_bytes_per_stream_byte) return 0;
  PyErr_Format(dozu_error, "truncated: a stream of %ld bytes cannot decode to %lu bytes",
               (long)stream_len, (unsigned long)size);
  return -1;
}

/* The header (header_size bytes: the container's or none) and the token stream of the input,
 * in one new bytes object, encoded on up to threads threads (0: one per usable processor). */
static PyObject* encode(PyObject* data, int32_t header_size, int threads) {
  if (threads < 0) {
    PyErr_SetString(PyExc_ValueError, "threads must not be negative");
    return NULL;
  }
  Py_buffer in;
  if (open_input(data, &in) != 0) return NULL;
  const int32_t n = (int32_t)in.len;
  if (n == 0) {
    PyBuffer_Release(&in);
    PyErr_SetString(dozu_error, "empty input: there is nothing to pack");
    return NULL;
  }
  /* On one thread the workspace stands behind the largest stream, so that one allocation serves
   * both; the block is cut back to the result afterwards. Its padding aligns the workspace. The
   * parallel call allocates its own. */
  const int64_t bound = dozu_compress_bound(n);
  const int64_t output_room = header_size + (bound < INT32_MAX ? bound : INT32_MAX);
  const int32_t tables_size = threads == 1 ? dozu_compress_workspace_size(n) : 0;
  const int64_t block_size =
      output_room + (threads == 1 ? DOZU_WORKSPACE_ALIGNMENT + tables_size : 0);
  /* Only a 32-bit address space is too small for it. */
  if (block_size > PY_SSIZE_T_MAX) {
    PyBuffer_Release(&in);
    return PyErr_NoMemory();
  }
  PyObject* out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)block_size);
  if (out == NULL) {
    PyBuffer_Release(&in);
    return NULL;
  }
  uint8_t* block = (uint8_t*)PyBytes_AS_STRING(out);
  uint8_t* tables = block + output_room;
  tables += (DOZU_WORKSPACE_ALIGNMENT - (uintptr_t)tables % DOZU_WORKSPACE_ALIGNMENT) %
            DOZU_WORKSPACE_ALIGNMENT;

  int32_t packed;
  Py_BEGIN_ALLOW_THREADS;
  if (threads == 1) {
    packed = dozu_compress_with_workspace((const uint8_t*)in.buf, block + header_size, n, tables,
                                          tables_size);
  } else {
    packed = dozu_compress_parallel((const uint8_t*)in.buf, block + header_size, n, threads);
  }
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&in);

  /* A result whose length a signed 32-bit count cannot hold is refused, never cut. */
  if (packed < 1 || packed > INT32_MAX - header_size) {
    Py_DECREF(out);
    if (packed == DOZU_BAD_WORKSPACE) {
      PyErr_SetString(PyExc_SystemError, "the encoder refused its workspace");
    } else if (packed == DOZU_NO_MEMORY) {
      PyErr_NoMemory();
    } else if (packed == DOZU_BAD_THREADS) {
      PyErr_SetString(PyExc_ValueError, "threads must not be negative");
    } else {
      PyErr_SetString(PyExc_OverflowError, "the result would pass 2^31 - 1 bytes");
    }
    return NULL;
  }
  if (header_size > 0) {
    const dozu_header header = dozu_header_make((uint32_t)n, (uint32_t)packed);
    dozu_header_store(&header, block);
  }
  /* On failure the object is freed and out set to null. */
  if (_PyBytes_Resize(&out, (Py_ssize_t)header_size + packed) != 0) return NULL;
  return out;
}

/* Decodes exactly size bytes of the stream into out, which holds at least that many, with the
 * GIL released: 0, or -1 with dozu.Error set for a stream that is damaged or decodes to fewer. */
static int decode_into(const uint8_t* stream, int32_t stream_len, uint8_t* out, int32_t size) {
  int32_t decoded;
  Py_BEGIN_ALLOW_THREADS;
  decoded = da_dazu_decompress(stream, stream_len, out, size);
  Py_END_ALLOW_THREADS;

  if (decoded == size) return 0;
  if (decoded < 0) {
    PyErr_SetString(dozu_error, "damaged: a match reaches back before the start of the output");
  } else {
    PyErr_Format(dozu_error, "truncated: the stream decodes to %ld of its %ld bytes", (long)decoded,
                 (long)size);
  }
  return -1;
}

/* Exactly size bytes (1 to 2^31 - 1) decoded from the stream, in a new bytes object. */
static PyObject* decode(const uint8_t* stream, int32_t stream_len, int32_t size) {
  if (check_reach(stream_len, (uint32_t)size) != 0) return NULL;
  PyObject* out = PyBytes_FromStringAndSize(NULL, size);
  if (out == NULL) return NULL;
  if (decode_into(stream, stream_len, (uint8_t*)PyBytes_AS_STRING(out), size) != 0) {
    Py_DECREF(out);
    return NULL;
  }
  return out;
}

/* Reads the container's header: 0, or -1 with dozu.Error set for an input shorter than it. */
static int load_header(const Py_buffer* container, dozu_header* header) {
  if (container->len < DOZU_HEADER_SIZE) {
    PyErr_Format(dozu_error, "truncated: %zd bytes, shorter than the %d-byte header",
                 container->len, (int)DOZU_HEADER_SIZE);
    return -1;
  }
  *header = dozu_header_load((const uint8_t*)container->buf);
  return 0;
}

/* The container's unpacked_size with lzunpack's checks: 0, or -1 with dozu.Error set. */
static int load_size(const Py_buffer* container, int32_t* size) {
  dozu_header header;
  if (load_header(container, &header) != 0 || check_size(header.unpacked_size) != 0) return -1;
  *size = (int32_t)header.unpacked_size;
  return 0;
}

static const uint8_t* stream_of(const Py_buffer* container) {
  return (const uint8_t*)container->buf + DOZU_HEADER_SIZE;
}

static int32_t stream_len_of(const Py_buffer* container) {
  return (int32_t)(container->len - DOZU_HEADER_SIZE);
}

/* Takes obj's bytes in place for writing (the exporter's error for one that is read-only or not
 * contiguous): 0, or -1 with an exception set. A decoder that wrote where it reads would give
 * a wrong result without an error, so a buffer that shares bytes with the input is refused. */
static int open_output(PyObject* obj, const Py_buffer* in, Py_buffer* view) {
  if (PyObject_GetBuffer(obj, view, PyBUF_WRITABLE) != 0) return -1;
  const uintptr_t in_start = (uintptr_t)in->buf, out_start = (uintptr_t)view->buf;
  if (in->len > 0 && view->len > 0 && in_start < out_start + (uintptr_t)view->len &&
      out_start < in_start + (uintptr_t)in->len) {
    PyBuffer_Release(view);
    PyErr_SetString(PyExc_ValueError, "the buffer shares bytes with the input");
    return -1;
  }
  return 0;
}

/* max_size as a cap in bytes: none for None; an int beyond the platform's range caps nothing. */
static int parse_max_size(PyObject* obj, long long* cap) {
  if (obj == NULL || obj == Py_None) {
    *cap = LLONG_MAX;
    return 0;
  }
  const Py_ssize_t value = PyNumber_AsSsize_t(obj, NULL);
  if (value == -1 && PyErr_Occurred()) return -1;
  if (value < 0) {
    PyErr_SetString(PyExc_ValueError, "max_size must not be negative");
    return -1;
  }
  *cap = value;
  return 0;
}

PyDoc_STRVAR(pack_doc,
             "pack($module, data, /, *, threads=1)\n--\n\n"
             "The whole container for data, header and token stream: the bytes that lzpack\n"
             "writes for the same input. data is any object with the buffer protocol, read in\n"
             "place. threads: how many threads may encode it at once (0: one per processor\n"
             "that the process may use); the container is the same for any number. An empty\n"
             "input raises dozu.Error; one of 2 GiB or more, OverflowError; a negative threads,\n"
             "ValueError.");

static char* encode_keywords[] = {"", "threads", NULL};

static PyObject* py_pack(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  PyObject* data;
  int threads = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$i:pack", encode_keywords, &data, &threads))
    return NULL;
  return encode(data, DOZU_HEADER_SIZE, threads);
}

PyDoc_STRVAR(compress_doc,
             "compress($module, data, /, *, threads=1)\n--\n\n"
             "The token stream for data, without the container's header, for callers with a\n"
             "framing of their own; decompress(stream, len(data)) gives data back. Takes and\n"
             "raises as pack does.");

static PyObject* py_compress(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  PyObject* data;
  int threads = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$i:compress", encode_keywords, &data, &threads))
    return NULL;
  return encode(data, 0, threads);
}

PyDoc_STRVAR(unpack_doc,
             "unpack($module, container, /, *, max_size=None)\n--\n\n"
             "The bytes that a container holds, all of its unpacked_size. A container that is\n"
             "damaged, truncated (its stream decodes to fewer bytes than its header says) or\n"
             "oversized (it claims more than 2^31 - 1 bytes, or more than max_size) raises\n"
             "dozu.Error with the reason, a claim beyond max_size before anything is allocated;\n"
             "nothing is returned in part. The magic, the fixed word and packed_size are not\n"
             "looked at, as lzunpack does not: the stream is everything after the header.");

static PyObject* py_unpack(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  static char* keywords[] = {"", "max_size", NULL};
  PyObject* container;
  PyObject* max_size_obj = NULL;
  long long max_size;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O:unpack", keywords, &container,
                                   &max_size_obj) ||
      parse_max_size(max_size_obj, &max_size) != 0)
    return NULL;
  Py_buffer in;
  if (open_input(container, &in) != 0) return NULL;
  int32_t size;
  PyObject* out = NULL;
  if (load_size(&in, &size) == 0 && check_room((uint32_t)size, max_size, "max_size") == 0) {
    out = decode(stream_of(&in), stream_len_of(&in), size);
  }
  PyBuffer_Release(&in);
  return out;
}

PyDoc_STRVAR(unpack_into_doc,
             "unpack_into($module, container, buffer, /)\n--\n\n"
             "Decodes a container into the first unpacked_size bytes of buffer, any writable\n"
             "object with the buffer protocol, and returns that count; the rest of buffer is\n"
             "left as it was. Raises as unpack does, a container that claims more than buffer\n"
             "holds as oversized, before anything is written; on a damaged or truncated\n"
             "container, the first unpacked_size bytes of buffer hold anything. A buffer that\n"
             "shares bytes with the container raises ValueError.");

static PyObject* py_unpack_into(PyObject* module, PyObject* args) {
  (void)module;
  PyObject* container;
  PyObject* buffer;
  if (!PyArg_ParseTuple(args, "OO:unpack_into", &container, &buffer)) return NULL;
  Py_buffer in;
  Py_buffer out;
  if (open_input(container, &in) != 0) return NULL;
  if (open_output(buffer, &in, &out) != 0) {
    PyBuffer_Release(&in);
    return NULL;
  }
  int32_t size;
  PyObject* result = NULL;
  if (load_size(&in, &size) == 0 && check_room((uint32_t)size, out.len, "the buffer's") == 0 &&
      check_reach(stream_len_of(&in), (uint32_t)size) == 0 &&
      decode_into(stream_of(&in), stream_len_of(&in), (uint8_t*)out.buf, size) == 0) {
    result = PyLong_FromLong(size);
  }
  PyBuffer_Release(&out);
  PyBuffer_Release(&in);
  return result;
}

PyDoc_STRVAR(decompress_doc,
             "decompress($module, stream, size, /)\n--\n\n"
             "The size bytes that a token stream (no header) decodes to. A stream that is\n"
             "damaged or decodes to fewer bytes raises dozu.Error, as a size of 0 does; a\n"
             "negative size raises ValueError, one above 2^31 - 1 OverflowError.");

static PyObject* py_decompress(PyObject* module, PyObject* args) {
  (void)module;
  PyObject* stream_obj;
  Py_ssize_t size;
  if (!PyArg_ParseTuple(args, "On:decompress", &stream_obj, &size)) return NULL;
  if (size < 0) {
    PyErr_SetString(PyExc_ValueError, "size must not be negative");
    return NULL;
  }
  if (size > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "a size of 2 GiB or more: at most 2^31 - 1 bytes");
    return NULL;
  }
  if (size == 0) {
    PyErr_SetString(dozu_error, "size is 0: there is nothing to decode");
    return NULL;
  }
  Py_buffer in;
  if (open_input(stream_obj, &in) != 0) return NULL;
  PyObject* out = decode((const uint8_t*)in.buf, (int32_t)in.len, (int32_t)size);
  PyBuffer_Release(&in);
  return out;
}

PyDoc_STRVAR(decompress_into_doc,
             "decompress_into($module, stream, buffer, /)\n--\n\n"
             "Decodes a token stream (no header) into the whole of buffer, any writable object\n"
             "with the buffer protocol, and returns its length: decompress(stream, len(buffer))\n"
             "without the new bytes object; a memoryview slice decodes fewer. Raises as\n"
             "decompress does, an empty buffer as a size of 0; a buffer that shares bytes with\n"
             "the stream raises ValueError.");

static PyObject* py_decompress_into(PyObject* module, PyObject* args) {
  (void)module;
  PyObject* stream_obj;
  PyObject* buffer;
  if (!PyArg_ParseTuple(args, "OO:decompress_into", &stream_obj, &buffer)) return NULL;
  Py_buffer in;
  Py_buffer out;
  if (open_input(stream_obj, &in) != 0) return NULL;
  if (open_output(buffer, &in, &out) != 0) {
    PyBuffer_Release(&in);
    return NULL;
  }
  PyObject* result = NULL;
  if (out.len == 0) {
    PyErr_SetString(dozu_error, "the buffer is empty: there is nothing to decode");
  } else if (out.len > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "a buffer of 2 GiB or more: at most 2^31 - 1 bytes");
  } else if (check_reach((int32_t)in.len, (uint32_t)out.len) == 0 &&
             decode_into((const uint8_t*)in.buf, (int32_t)in.len, (uint8_t*)out.buf,
                         (int32_t)out.len) == 0) {
    result = PyLong_FromSsize_t(out.len);
  }
  PyBuffer_Release(&out);
  PyBuffer_Release(&in);
  return result;
}

PyDoc_STRVAR(read_header_doc,
             "read_header($module, container, /)\n--\n\n"
             "The four fields of a container's header, (magic, fixed_word, unpacked_size,\n"
             "packed_size), with lzunpack's checks: dozu.Error for fewer than 16 bytes, an\n"
             "unpacked_size of 0 or one above 2^31 - 1. The magic, the fixed word and\n"
             "packed_size are given as they stand, unchecked.");

static PyObject* py_read_header(PyObject* module, PyObject* container) {
  (void)module;
  Py_buffer in;
  if (open_input(container, &in) != 0) return NULL;
  dozu_header header;
  PyObject* fields = NULL;
  if (load_header(&in, &header) == 0 && check_size(header.unpacked_size) == 0) {
    fields = Py_BuildValue("(y#kkk)", (const char*)header.magic, (Py_ssize_t)sizeof header.magic,
                           (unsigned long)header.fixed_word, (unsigned long)header.unpacked_size,
                           (unsigned long)header.packed_size);
  }
  PyBuffer_Release(&in);
  return fields;
}

/* The start of a Decoder's or an Encoder's feed: the room checked, data's bytes taken in place,
 * an output object of room bytes made, and the object marked busy (what names it). 0, or -1 with
 * an exception set and nothing held. */
static int begin_feed(int* busy, const char* what, PyObject* data, Py_ssize_t room, Py_buffer* in,
                      PyObject** out) {
  if (room < 0 || room > INT32_MAX) {
    PyErr_SetString(PyExc_ValueError, "room must be from 0 to 2^31 - 1");
    return -1;
  }
  if (open_input(data, in) != 0) return -1;
  *out = PyBytes_FromStringAndSize(NULL, room);
  if (*out == NULL) {
    PyBuffer_Release(in);
    return -1;
  }
  if (*busy) {
    Py_DECREF(*out);
    PyBuffer_Release(in);
    PyErr_Format(PyExc_RuntimeError, "the %s is in use by another thread", what);
    return -1;
  }
  *busy = 1;
  return 0;
}

/* The end of a feed: the object free again, and the output cut to the bytes made. */
static int end_feed(int* busy, Py_buffer* in, PyObject** out, int32_t made) {
  *busy = 0;
  PyBuffer_Release(in);
  return _PyBytes_Resize(out, made);
}

/* dozu._dozu.Decoder(size): a container's stream decoded in pieces, for dozu.open's reader. It
 * holds the codec's state, a fixed few kilobytes, and nothing else; one call at a time. */
typedef struct {
  PyObject_HEAD
      /* The state at the first suitably aligned byte of the block. */
      uint8_t block[DOZU_DECODER_STATE_SIZE + DOZU_WORKSPACE_ALIGNMENT];
  int busy;
} decoder_object;

static uint8_t* decoder_state(decoder_object* self) {
  const uintptr_t at = (uintptr_t)self->block;
  return self->block +
         (DOZU_WORKSPACE_ALIGNMENT - at % DOZU_WORKSPACE_ALIGNMENT) % DOZU_WORKSPACE_ALIGNMENT;
}

static int decoder_init(decoder_object* self, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"", NULL};
  int size;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i:Decoder", keywords, &size)) return -1;
  if (size < 0) {
    PyErr_SetString(PyExc_ValueError, "size must not be negative");
    return -1;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the decoder is in use by another thread");
    return -1;
  }
  if (dozu_decoder_init(decoder_state(self), DOZU_DECODER_STATE_SIZE, size) != 0) {
    PyErr_SetString(PyExc_SystemError, "the decoder refused its state");
    return -1;
  }
  return 0;
}

PyDoc_STRVAR(decoder_feed_doc,
             "feed(self, data, room, /)\n--\n\n"
             "Decodes from data, the next bytes of the stream, at most room bytes: (status,\n"
             "used, output), status 0 when the output is whole, 1 when all of data was used, 2\n"
             "when room was filled, -1 for a damaged stream.");

static PyObject* decoder_feed(decoder_object* self, PyObject* args) {
  PyObject* data;
  Py_ssize_t room;
  if (!PyArg_ParseTuple(args, "On:feed", &data, &room)) return NULL;
  Py_buffer in;
  PyObject* out;
  if (begin_feed(&self->busy, "decoder", data, room, &in, &out) != 0) return NULL;
  int32_t used, made, status;
  Py_BEGIN_ALLOW_THREADS;
  status = dozu_decoder_feed(decoder_state(self), (const uint8_t*)in.buf, (int32_t)in.len, &used,
                             (uint8_t*)PyBytes_AS_STRING(out), (int32_t)room, &made);
  Py_END_ALLOW_THREADS;
  if (end_feed(&self->busy, &in, &out, made) != 0) return NULL;
  return Py_BuildValue("(iiN)", (int)status, (int)used, out);
}

PyDoc_STRVAR(decoder_result_doc,
             "result(self, /)\n--\n\n"
             "What decompress would give for the stream fed so far: the count of bytes, or -1.");

static PyObject* decoder_result(decoder_object* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong((long)dozu_decoder_result(decoder_state(self)));
}

PyDoc_STRVAR(decoder_progress_doc,
             "progress(self, /)\n--\n\n"
             "(stream bytes used, output bytes made) so far.");

static PyObject* decoder_progress(decoder_object* self, PyObject* unused) {
  (void)unused;
  int64_t consumed, produced;
  dozu_decoder_progress(decoder_state(self), &consumed, &produced);
  return Py_BuildValue("(LL)", (long long)consumed, (long long)produced);
}

static PyMethodDef decoder_methods[] = {
    {"feed", (PyCFunction)decoder_feed, METH_VARARGS, decoder_feed_doc},
    {"result", (PyCFunction)decoder_result, METH_NOARGS, decoder_result_doc},
    {"progress", (PyCFunction)decoder_progress, METH_NOARGS, decoder_progress_doc},
    {NULL, NULL, 0, NULL}};

PyDoc_STRVAR(decoder_doc,
             "Decoder(size, /)\n--\n\n"
             "A token stream decoded in pieces into at most size bytes, with the results of\n"
             "decompress on the whole stream; its memory is a few kilobytes whatever the size.");

static PyTypeObject decoder_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "dozu._dozu.Decoder",
    .tp_basicsize = sizeof(decoder_object),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = decoder_doc,
    .tp_methods = decoder_methods,
    .tp_init = (initproc)decoder_init,
    .tp_new = PyType_GenericNew,
};

/* dozu._dozu.Encoder(threads=1): input encoded in pieces, for dozu.open's writer, on one thread
 * or through the encoder on threads. Its state is its own block; one call at a time. */
typedef struct {
  PyObject_HEAD void* block;
  int32_t block_size;
  int32_t threads;
  int busy;
} encoder_object;

static void* encoder_state(encoder_object* self) {
  const uintptr_t at = (uintptr_t)self->block;
  return (uint8_t*)self->block +
         (DOZU_WORKSPACE_ALIGNMENT - at % DOZU_WORKSPACE_ALIGNMENT) % DOZU_WORKSPACE_ALIGNMENT;
}

static int encoder_init(encoder_object* self, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"threads", NULL};
  int threads = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$i:Encoder", keywords, &threads)) return -1;
  if (threads < 0) {
    PyErr_SetString(PyExc_ValueError, "threads must not be negative");
    return -1;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the encoder is in use by another thread");
    return -1;
  }
  const int32_t size =
      threads == 1 ? DOZU_ENCODER_STATE_SIZE : dozu_parallel_encoder_state_size(threads);
  if (self->block == NULL || self->block_size != size) {
    PyMem_RawFree(self->block);
    self->block = PyMem_RawMalloc((size_t)size + DOZU_WORKSPACE_ALIGNMENT);
    self->block_size = size;
    if (self->block == NULL) {
      PyErr_NoMemory();
      return -1;
    }
  }
  self->threads = threads;
  const int32_t started = threads == 1
                              ? dozu_encoder_init(encoder_state(self), size)
                              : dozu_parallel_encoder_init(encoder_state(self), size, threads);
  if (started != 0) {
    PyErr_SetString(PyExc_SystemError, "the encoder refused its state");
    return -1;
  }
  return 0;
}

static void encoder_dealloc(encoder_object* self) {
  PyMem_RawFree(self->block);
  Py_TYPE(self)->tp_free((PyObject*)self);
}

PyDoc_STRVAR(encoder_feed_doc,
             "feed(self, data, last, room, /)\n--\n\n"
             "Encodes from data, the next bytes of the input (the last ones where last is true),\n"
             "at most room bytes of the stream: (status, used, output, late), status 0 when the\n"
             "stream is whole, 1 when all of data was used, 2 when more of the stream is due,\n"
             "-1 for an input or a stream beyond 2^31 - 1 bytes; late is None or (offset,\n"
             "value), a byte of the stream handed out earlier as 0.");

static PyObject* encoder_feed(encoder_object* self, PyObject* args) {
  PyObject* data;
  int last;
  Py_ssize_t room;
  if (!PyArg_ParseTuple(args, "Opn:feed", &data, &last, &room)) return NULL;
  if (self->block == NULL) {
    PyErr_SetString(PyExc_ValueError, "the encoder was not initialised");
    return NULL;
  }
  Py_buffer in;
  PyObject* out;
  if (begin_feed(&self->busy, "encoder", data, room, &in, &out) != 0) return NULL;
  int32_t used, made, status;
  const int on_threads = self->threads != 1;
  Py_BEGIN_ALLOW_THREADS;
  status = (on_threads ? dozu_parallel_encoder_feed : dozu_encoder_feed)(
      encoder_state(self), (const uint8_t*)in.buf, (int32_t)in.len, &used, last,
      (uint8_t*)PyBytes_AS_STRING(out), (int32_t)room, &made);
  Py_END_ALLOW_THREADS;
  if (end_feed(&self->busy, &in, &out, made) != 0) return NULL;
  int64_t offset;
  uint8_t value;
  if ((on_threads ? dozu_parallel_encoder_late_byte : dozu_encoder_late_byte)(encoder_state(self),
                                                                              &offset, &value))
    return Py_BuildValue("(iiN(Li))", (int)status, (int)used, out, (long long)offset, (int)value);
  return Py_BuildValue("(iiNO)", (int)status, (int)used, out, Py_None);
}

PyDoc_STRVAR(encoder_progress_doc,
             "progress(self, /)\n--\n\n"
             "(input bytes taken, stream bytes handed out) so far.");

static PyObject* encoder_progress(encoder_object* self, PyObject* unused) {
  (void)unused;
  if (self->block == NULL) return Py_BuildValue("(LL)", 0LL, 0LL);
  int64_t consumed, produced;
  (self->threads != 1 ? dozu_parallel_encoder_progress : dozu_encoder_progress)(
      encoder_state(self), &consumed, &produced);
  return Py_BuildValue("(LL)", (long long)consumed, (long long)produced);
}

static PyMethodDef encoder_methods[] = {
    {"feed", (PyCFunction)encoder_feed, METH_VARARGS, encoder_feed_doc},
    {"progress", (PyCFunction)encoder_progress, METH_NOARGS, encoder_progress_doc},
    {NULL, NULL, 0, NULL}};

PyDoc_STRVAR(encoder_doc,
             "Encoder(*, threads=1)\n--\n\n"
             "Input encoded in pieces, byte for byte the stream of compress on the whole input,\n"
             "on up to threads threads (0: one per processor); its memory is 1 MiB on one\n"
             "thread, about 5 MiB a thread on more, whatever the input's size.");

static PyTypeObject encoder_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "dozu._dozu.Encoder",
    .tp_basicsize = sizeof(encoder_object),
    .tp_dealloc = (destructor)encoder_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = encoder_doc,
    .tp_methods = encoder_methods,
    .tp_init = (initproc)encoder_init,
    .tp_new = PyType_GenericNew,
};

#define WITH_KEYWORDS(f) ((PyCFunction)(void (*)(void))(f))

static PyMethodDef dozu_methods[] = {
    {"pack", WITH_KEYWORDS(py_pack), METH_VARARGS | METH_KEYWORDS, pack_doc},
    {"unpack", WITH_KEYWORDS(py_unpack), METH_VARARGS | METH_KEYWORDS, unpack_doc},
    {"unpack_into", py_unpack_into, METH_VARARGS, unpack_into_doc},
    {"compress", WITH_KEYWORDS(py_compress), METH_VARARGS | METH_KEYWORDS, compress_doc},
    {"decompress", py_decompress, METH_VARARGS, decompress_doc},
    {"decompress_into", py_decompress_into, METH_VARARGS, decompress_into_doc},
    {"read_header", py_read_header, METH_O, read_header_doc},
    {NULL, NULL, 0, NULL}};
PyDoc_STRVAR(module_doc, "The DOZU codec library; the package dozu is its interface.");

static struct PyModuleDef dozu_module = {
    PyModuleDef_HEAD_INIT, "dozu._dozu", module_doc, -1, dozu_methods, NULL, NULL, NULL, NULL};

PyDoc_STRVAR(error_doc,
             "A container or stream that cannot be decoded whole (damaged, truncated or\n"
             "oversized), or an empty input to pack. A ValueError.");

PyMODINIT_FUNC PyInit__dozu(void) {
  PyObject* module = PyModule_Create(&dozu_module);
  if (module == NULL) return NULL;
  if (dozu_error == NULL) {
    dozu_error = PyErr_NewExceptionWithDoc("dozu.Error", error_doc, PyExc_ValueError, NULL);
    if (dozu_error == NULL) goto fail;
  }
  Py_INCREF(dozu_error);
  if (PyModule_AddObject(module, "Error", dozu_error) != 0) {
    Py_DECREF(dozu_error);
    goto fail;
  }
  if (PyModule_AddStringConstant(module, "__version__", DOZU_VERSION) != 0) goto fail;
  if (PyType_Ready(&decoder_type) != 0 || PyType_Ready(&encoder_type) != 0) goto fail;
  Py_INCREF(&encoder_type);
  if (PyModule_AddObject(module, "Encoder", (PyObject*)&encoder_type) != 0) {
    Py_DECREF(&encoder_type);
    goto fail;
  }
  Py_INCREF(&decoder_type);
  if (PyModule_AddObject(module, "Decoder", (PyObject*)&decoder_type) != 0) {
    Py_DECREF(&decoder_type);
    goto fail;
  }
  return module;
fail:
  Py_DECREF(module);
  return NULL;
}
