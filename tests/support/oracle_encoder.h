// A second encoder, written step by step as plainly as possible, that the product must equal.
#ifndef TESTS_SUPPORT_ORACLE_ENCODER_H
#define TESTS_SUPPORT_ORACLE_ENCODER_H

#include <cstdint>
#include <vector>

std::vector<uint8_t> oracle_compress(const std::vector<uint8_t>& in);

#endif
