/* dozu._dozu: the codec library for Python, through its public C interface alone.
 *
 * Every call reads its arguments in place through the buffer protocol, makes its result in one
 * bytes object (the encoder's workspace rides inside it), runs the codec with the GIL released
 * and keeps nothing between calls, so that any number of threads may call at once. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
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

/* 0 when a container or stream may decode to size bytes, -1 with dozu.Error set otherwise. */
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

/* The header (header_size bytes: the container's or none) and the token stream of the input,
 * in one new bytes object. */
static PyObject* encode(PyObject* data, int32_t header_size) {
  Py_buffer in;
  if (open_input(data, &in) != 0) return NULL;
  const int32_t n = (int32_t)in.len;
  if (n == 0) {
    PyBuffer_Release(&in);
    PyErr_SetString(dozu_error, "empty input: there is nothing to pack");
    return NULL;
  }
  /* The workspace stands behind the largest stream, so that one allocation serves both; the
   * block is cut back to the result afterwards. Its padding aligns the workspace. */
  const int64_t bound = dozu_compress_bound(n);
  const int64_t output_room = header_size + (bound < INT32_MAX ? bound : INT32_MAX);
  const int32_t tables_size = dozu_compress_workspace_size(n);
  const int64_t block_size = output_room + DOZU_WORKSPACE_ALIGNMENT + tables_size;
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
  packed = dozu_compress_with_workspace((const uint8_t*)in.buf, block + header_size, n, tables,
                                        tables_size);
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&in);

  /* A result whose length a signed 32-bit count cannot hold is refused, never cut. */
  if (packed < 1 || packed > INT32_MAX - header_size) {
    Py_DECREF(out);
    if (packed == DOZU_BAD_WORKSPACE) {
      PyErr_SetString(PyExc_SystemError, "the encoder refused its workspace");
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

/* Exactly size bytes decoded from the stream, in a new bytes object; dozu.Error for a stream
 * that is damaged or decodes to fewer bytes. */
static PyObject* decode(const uint8_t* stream, int32_t stream_len, uint32_t size) {
  if (check_size(size) != 0) return NULL;
  /* Refused before its block is allocated: a few bytes cannot claim gigabytes of memory. */
  if ((int64_t)size > (int64_t)stream_len * most_bytes_per_stream_byte) {
    PyErr_Format(dozu_error, "truncated: a stream of %ld bytes cannot decode to %lu bytes",
                 (long)stream_len, (unsigned long)size);
    return NULL;
  }
  PyObject* out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)size);
  if (out == NULL) return NULL;

  int32_t decoded;
  Py_BEGIN_ALLOW_THREADS;
  decoded = da_dazu_decompress(stream, stream_len, (uint8_t*)PyBytes_AS_STRING(out), (int32_t)size);
  Py_END_ALLOW_THREADS;

  if (decoded == (int32_t)size) return out;
  Py_DECREF(out);
  if (decoded < 0) {
    PyErr_SetString(dozu_error, "damaged: a match reaches back before the start of the output");
  } else {
    PyErr_Format(dozu_error, "truncated: the stream decodes to %ld of its %lu bytes", (long)decoded,
                 (unsigned long)size);
  }
  return NULL;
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

PyDoc_STRVAR(pack_doc,
             "pack(data, /) -> bytes\n\n"
             "The whole container for data, header and token stream: the bytes that lzpack\n"
             "writes for the same input. data is any object with the buffer protocol, read in\n"
             "place. An empty input raises dozu.Error; one of 2 GiB or more, OverflowError.");

static PyObject* py_pack(PyObject* module, PyObject* data) {
  (void)module;
  return encode(data, DOZU_HEADER_SIZE);
}

PyDoc_STRVAR(compress_doc,
             "compress(data, /) -> bytes\n\n"
             "The token stream for data, without the container's header, for callers with a\n"
             "framing of their own; decompress(stream, len(data)) gives data back. Raises as\n"
             "pack does.");

static PyObject* py_compress(PyObject* module, PyObject* data) {
  (void)module;
  return encode(data, 0);
}

PyDoc_STRVAR(unpack_doc,
             "unpack(container, /) -> bytes\n\n"
             "The bytes that a container holds, all of its unpacked_size. A container that is\n"
             "damaged, truncated (its stream decodes to fewer bytes than its header says) or\n"
             "oversized (it claims more than 2^31 - 1 bytes) raises dozu.Error with the reason;\n"
             "nothing is returned in part. The magic, the fixed word and packed_size are not\n"
             "looked at, as lzunpack does not: the stream is everything after the header.");

static PyObject* py_unpack(PyObject* module, PyObject* container) {
  (void)module;
  Py_buffer in;
  if (open_input(container, &in) != 0) return NULL;
  dozu_header header;
  PyObject* out = NULL;
  if (load_header(&in, &header) == 0) {
    out = decode((const uint8_t*)in.buf + DOZU_HEADER_SIZE, (int32_t)(in.len - DOZU_HEADER_SIZE),
                 header.unpacked_size);
  }
  PyBuffer_Release(&in);
  return out;
}

PyDoc_STRVAR(decompress_doc,
             "decompress(stream, size, /) -> bytes\n\n"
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
  Py_buffer in;
  if (open_input(stream_obj, &in) != 0) return NULL;
  PyObject* out = decode((const uint8_t*)in.buf, (int32_t)in.len, (uint32_t)size);
  PyBuffer_Release(&in);
  return out;
}

PyDoc_STRVAR(read_header_doc,
             "read_header(container, /) -> (magic, fixed_word, unpacked_size, packed_size)\n\n"
             "The four fields of a container's header, with lzunpack's checks: dozu.Error for\n"
             "fewer than 16 bytes, an unpacked_size of 0 or one above 2^31 - 1. The magic, the\n"
             "fixed word and packed_size are given as they stand, unchecked.");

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

static PyMethodDef dozu_methods[] = {{"pack", py_pack, METH_O, pack_doc},
                                     {"unpack", py_unpack, METH_O, unpack_doc},
                                     {"compress", py_compress, METH_O, compress_doc},
                                     {"decompress", py_decompress, METH_VARARGS, decompress_doc},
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
  return module;
fail:
  Py_DECREF(module);
  return NULL;
}
