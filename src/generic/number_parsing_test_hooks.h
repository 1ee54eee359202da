#ifndef TARNWICK_GENERIC_NUMBER_PARSING_TEST_HOOKS_H
#define TARNWICK_GENERIC_NUMBER_PARSING_TEST_HOOKS_H

// Each kernel's number parser as seen by the test programs (which link the
// static archive, where these hidden symbols are reachable). The pointers are
// defined in generic/number_parsing-inl.h inside each kernel; calling one
// runs that kernel's instructions, so callers first check that the processor
// can run the kernel.

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"

#define TARNWICK_NUMBER_TEST_HOOKS(kernel)                                                  \
  namespace tarnwick {                                                                      \
  namespace kernel {                                                                        \
  /* parse_number_value(src, keep_big_integers, tape, string_base, string_pos) */          \
  extern error_code (*const parse_number_for_test)(const uint8_t*, bool, uint64_t*&,        \
                                                   uint8_t*, uint8_t*&) noexcept;           \
  /* parse_root_number_value(src, remaining, keep_big_integers, tape, ...) */              \
  extern error_code (*const parse_root_number_for_test)(const uint8_t*, size_t, bool,       \
                                                        uint64_t*&, uint8_t*,               \
                                                        uint8_t*&) noexcept;                \
  /* eight_digits_value of eight digits at p, or UINT32_MAX when they are not */           \
  extern uint32_t (*const eight_digits_for_test)(const uint8_t*) noexcept;                  \
  }                                                                                         \
  }

TARNWICK_NUMBER_TEST_HOOKS(fallback)
#if defined(__aarch64__)
TARNWICK_NUMBER_TEST_HOOKS(neon)
#else
TARNWICK_NUMBER_TEST_HOOKS(westmere)
TARNWICK_NUMBER_TEST_HOOKS(haswell)
TARNWICK_NUMBER_TEST_HOOKS(icelake)
#endif

#undef TARNWICK_NUMBER_TEST_HOOKS

#endif
