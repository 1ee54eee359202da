#ifndef TARNWICK_FRACTURED_KEY_COMPARE_H
#define TARNWICK_FRACTURED_KEY_COMPARE_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "tarnwick/dom.h"

namespace tarnwick {
namespace internal {

// Key equality for the table code, which compares the same short keys over
// and over: lengths first, then at most two overlapping word loads for keys
// up to 16 bytes (no byte loop, no library call).
inline bool keys_equal(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    uint64_t p0, q0, p1, q1;
    std::memcpy(&p0, p, 8);
    std::memcpy(&q0, q, 8);
    std::memcpy(&p1, p + n - 8, 8);
    std::memcpy(&q1, q + n - 8, 8);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  if (n >= 4) {
    uint32_t p0, q0, p1, q1;
    std::memcpy(&p0, p, 4);
    std::memcpy(&q0, q, 4);
    std::memcpy(&p1, p + n - 4, 4);
    std::memcpy(&q1, q + n - 4, 4);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// Whether the objects whose start words are at `a` and `b` list the same
// keys in the same order, read straight from the tape (no key lists built):
// rows of one table mostly do, and then most of the per-row work is known.
inline bool same_key_sequence(const dom::document* doc, uint64_t a, uint64_t b) noexcept {
  const uint64_t end_a = dom::element(doc, a).next_index() - 1;
  const uint64_t end_b = dom::element(doc, b).next_index() - 1;
  uint64_t ka = a + 1, kb = b + 1;
  while (ka < end_a && kb < end_b) {
    const auto key_a = dom::element(doc, ka).as_string();
    const auto key_b = dom::element(doc, kb).as_string();
    if (!keys_equal(std::string_view(key_a.value.data(), key_a.value.size()),
                    std::string_view(key_b.value.data(), key_b.value.size()))) {
      return false;
    }
    ka = dom::element(doc, ka + 1).next_index();
    kb = dom::element(doc, kb + 1).next_index();
  }
  return ka >= end_a && kb >= end_b;
}

// Byte order of keys (unsigned, a proper prefix first) as -1, 0 or 1, the
// order std::string_view::compare gives, without a library call: keys are
// short, and many share a long prefix ("in_reply_to_..."), so eight bytes
// are compared at a time, most significant first.
inline int keys_compare(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Byte order of keys (unsigned, a proper prefix first); the first byte is
// compared alone first, and most keys differ there.
inline bool keys_less(std::string_view a, std::string_view b) noexcept {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return keys_compare(a, b) < 0;
}

}  // namespace internal
}  // namespace tarnwick

#endif
