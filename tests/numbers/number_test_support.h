#ifndef TARNWICK_TESTS_NUMBERS_SUPPORT_H
#define TARNWICK_TESTS_NUMBERS_SUPPORT_H

// Running one kernel's number parser on a text, and a correctly rounding
// oracle (glibc's strtod) to compare with.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generic/number_parsing_test_hooks.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "support/test_support.h"

namespace number_test {

using tarnwick::error_code;

struct kernel_hooks {
  error_code (*parse)(const uint8_t*, bool, uint64_t*&, uint8_t*, uint8_t*&) noexcept;
  error_code (*parse_root)(const uint8_t*, size_t, bool, uint64_t*&, uint8_t*,
                           uint8_t*&) noexcept;
  uint32_t (*eight_digits)(const uint8_t*) noexcept;
};

inline kernel_hooks hooks(const std::string& kernel) {
#if defined(__aarch64__)
  if (kernel == "neon")
    return {tarnwick::neon::parse_number_for_test, tarnwick::neon::parse_root_number_for_test,
            tarnwick::neon::eight_digits_for_test};
#else
  if (kernel == "icelake")
    return {tarnwick::icelake::parse_number_for_test, tarnwick::icelake::parse_root_number_for_test,
            tarnwick::icelake::eight_digits_for_test};
  if (kernel == "haswell")
    return {tarnwick::haswell::parse_number_for_test, tarnwick::haswell::parse_root_number_for_test,
            tarnwick::haswell::eight_digits_for_test};
  if (kernel == "westmere")
    return {tarnwick::westmere::parse_number_for_test,
            tarnwick::westmere::parse_root_number_for_test,
            tarnwick::westmere::eight_digits_for_test};
#endif
  return {tarnwick::fallback::parse_number_for_test, tarnwick::fallback::parse_root_number_for_test,
          tarnwick::fallback::eight_digits_for_test};
}

// What one call produced: the code, the tape words written (2 for a number,
// 1 for a big integer) and, for a big integer, the record's text.
struct outcome {
  error_code error{tarnwick::UNINITIALIZED};
  std::vector<uint64_t> words;
  std::string big_integer;
  uint64_t payload_offset{0};

  bool operator==(const outcome& o) const {
    return error == o.error && words == o.words && big_integer == o.big_integer;
  }
};

inline std::string describe(const outcome& o) {
  std::string s = "error " + std::to_string(int(o.error)) + " words";
  char buf[32];
  for (uint64_t w : o.words) {
    snprintf(buf, sizeof(buf), " %016llx", (unsigned long long)w);
    s += buf;
  }
  if (!o.big_integer.empty()) s += " big " + o.big_integer;
  return s;
}

// The string buffer of a test call: big enough for any record of the text.
inline outcome collect(error_code error, const uint64_t* tape_begin, const uint64_t* tape_end,
                       const uint8_t* string_base, const uint8_t* string_end) {
  outcome o;
  o.error = error;
  o.words.assign(tape_begin, tape_end);
  if (o.words.size() == 1 && (o.words[0] >> 56) == tarnwick::dom::tag_big_integer) {
    const uint64_t offset = o.words[0] & tarnwick::dom::payload_mask;
    o.payload_offset = offset;
    uint32_t length;
    std::memcpy(&length, string_base + offset, 4);
    if (string_base + offset + 4 + length + 1 <= string_end &&
        string_base[offset + 4 + length] == 0) {
      o.big_integer.assign(reinterpret_cast<const char*>(string_base + offset + 4), length);
    } else {
      o.big_integer = "<bad record>";
    }
  }
  return o;
}

// The text read in place, followed by `follower` and 64 bytes of padding.
// The string buffer already holds 3 bytes, so that a record's offset is
// checked to be relative to the buffer's start.
inline outcome parse_in_place(const kernel_hooks& k, const std::string& text,
                              bool keep_big_integers, char follower = ',') {
  std::string input = text;
  input.push_back(follower);
  input.append(64, ' ');
  uint64_t tape[4] = {0, 0, 0, 0};
  std::vector<uint8_t> strings(text.size() + 64, 0xEE);
  uint64_t* tape_pos = tape;
  uint8_t* string_pos = strings.data() + 3;
  error_code e = k.parse(reinterpret_cast<const uint8_t*>(input.data()), keep_big_integers,
                         tape_pos, strings.data(), string_pos);
  return collect(e, tape, tape_pos, strings.data(), string_pos);
}

// A document that is only this number: the text ends right before an
// inaccessible page, so any read past its end faults.
inline outcome parse_root(const kernel_hooks& k, const std::string& text, bool keep_big_integers) {
  tarnwick_test::guarded_buffer input(text);
  uint64_t tape[4] = {0, 0, 0, 0};
  std::vector<uint8_t> strings(text.size() + 64, 0xEE);
  uint64_t* tape_pos = tape;
  uint8_t* string_pos = strings.data();
  error_code e = k.parse_root(input.data(), text.size(), keep_big_integers, tape_pos,
                              strings.data(), string_pos);
  return collect(e, tape, tape_pos, strings.data(), string_pos);
}

inline uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

inline double double_of(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

inline uint64_t word(tarnwick::dom::tape_tag tag) { return tarnwick::dom::tape_word(tag); }

// What the parser must give for a valid double text, by the oracle: the
// tag_double words, or NUMBER_ERROR when the value rounds to infinity.
inline outcome expected_double(const std::string& text) {
  outcome o;
  double d = std::strtod(text.c_str(), nullptr);
  if (std::isinf(d)) {
    o.error = tarnwick::NUMBER_ERROR;
    return o;
  }
  o.error = tarnwick::SUCCESS;
  o.words = {word(tarnwick::dom::tag_double), bits_of(d)};
  return o;
}

// A small deterministic generator (splitmix64), so that failures print a
// seed that reproduces them.
struct rng {
  uint64_t state;
  explicit rng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
  int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(below(uint64_t(hi - lo + 1))); }
};

// Fewer iterations under the sanitizers, which slow the oracle and the parser
// alike by an order of magnitude.
#if defined(__SANITIZE_ADDRESS__)
constexpr int scale_divisor = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int scale_divisor = 10;
#else
constexpr int scale_divisor = 1;
#endif
#else
constexpr int scale_divisor = 1;
#endif

}  // namespace number_test

#endif
