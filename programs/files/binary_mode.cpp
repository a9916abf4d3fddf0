#include "programs/files/binary_mode.h"

#ifdef _WIN32
#include <io.h>
#endif

void set_standard_streams_binary() {
#ifdef _WIN32
  // 0x8000 is _O_BINARY: no newline or end-of-file translation. Results are not checked.
  _setmode(0, 0x8000);
  _setmode(1, 0x8000);
#endif
}
