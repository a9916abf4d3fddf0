/*
 * Turns hex or text into byte vectors and back, and builds containers and reads their fields by
 * shifts, so the results do not depend on the machine's byte order.
 */
#include "tests/support/bytes.h"

#include <cctype>
#include <cstdio>

bytes from_hex(const std::string& text) {
  bytes out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '(') {
      // The first ')' closes the group, so groups do not nest. For "(00 01)x3", close is 6 and end
      // is 8, where the count starts.
      const size_t close = text.find(')', i);
      const bytes group = from_hex(text.substr(i + 1, close - i - 1));
      size_t end = close + 2;  // skip ")x"
      const int times = std::stoi(text.substr(end));
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      const bytes repeated = repeat(group, times);
      out.insert(out.end(), repeated.begin(), repeated.end());
      i = end;
    } else {
      out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

bytes from_text(const std::string& text) {
  return bytes(text.begin(), text.end());
}

bytes repeat(const bytes& piece, int times) {
  bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

bytes concat(std::initializer_list<bytes> pieces) {
  bytes out;
  for (const bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string to_hex(const bytes& data) {
  std::string out;
  char buf[4];
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  // Each byte left a space behind it; the last one goes, and empty data has none to drop.
  if (!out.empty()) out.pop_back();
  return out;
}

bytes container_of(uint32_t unpacked_size, const bytes& stream) {
  bytes out = {0x4A, 0x44, 0x4C, 0x5A, 0x02, 0x10, 0x00, 0x00};
  // Two sizes of four bytes each, low byte first, bring the header to 16 bytes: 513 is stored as
  // 01 02 00 00.
  for (const uint32_t value : {unpacked_size, static_cast<uint32_t>(stream.size())})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return concat({out, stream});
}

uint32_t load_le32(const bytes& data, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | data[offset + static_cast<size_t>(i)];
  return value;
}
