// What the codec's sources share of the compiler: internal assertions, inlining, and building a
// stretch of code for another instruction set.
#ifndef DOZU_COMMON_COMPILER_H
#define DOZU_COMMON_COMPILER_H

#include <cstdio>
#include <cstdlib>

// The codec's internal invariants, checked in the sanitizer and debug builds and compiled out of
// the others.
#if defined(DOZU_CHECKED) || !defined(NDEBUG)
#define DOZU_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::dozu::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define DOZU_ASSERT(condition) static_cast<void>(0)
#endif

namespace dozu {

[[noreturn]] inline void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace dozu

// DOZU_TARGET_BEGIN("isa") ... DOZU_TARGET_END: every function defined between them, templates
// included, is built for the instruction set isa (GCC and clang).
#define DOZU_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define DOZU_TARGET_BEGIN(isa) \
  DOZU_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define DOZU_TARGET_END DOZU_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define DOZU_TARGET_BEGIN(isa) DOZU_PRAGMA(GCC push_options) DOZU_PRAGMA(GCC target(isa))
#define DOZU_TARGET_END DOZU_PRAGMA(GCC pop_options)
#endif

#if defined(__GNUC__)
// The compiler forgets what it loaded before this point, and so loads and computes again what it
// would otherwise have kept in registers.
#define DOZU_FORGET_LOADS() __asm__ volatile("" ::: "memory")
#define DOZU_ALWAYS_INLINE inline __attribute__((always_inline))
#define DOZU_NOINLINE __attribute__((noinline))
#define DOZU_LAMBDA_INLINE __attribute__((always_inline))
#else
#define DOZU_ALWAYS_INLINE inline
#define DOZU_NOINLINE
#define DOZU_LAMBDA_INLINE
#define DOZU_FORGET_LOADS()
#endif

#endif
