// Byte strings for fixtures: written as hex or text, joined, repeated, shown; and containers
// and their fields, laid out by hand.
#ifndef TESTS_SUPPORT_BYTES_H
#define TESTS_SUPPORT_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// "08 01 61" -> {0x08, 0x01, 0x61}; "(00 00)x3" repeats the group three times.
bytes from_hex(const std::string& text);
bytes from_text(const std::string& text);
bytes repeat(const bytes& piece, int times);
bytes concat(std::initializer_list<bytes> pieces);
std::string to_hex(const bytes& data);

// A container: the header for the given unpacked_size and the stream's length, then the stream.
// Laid out here byte by byte rather than by the codec's header functions, which it checks.
bytes container_of(uint32_t unpacked_size, const bytes& stream);
// The 32-bit field stored least significant byte first at `offset`.
uint32_t load_le32(const bytes& data, size_t offset);

#endif
