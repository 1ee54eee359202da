/*
 * Holds the two lookup tables that string unescaping reads, filled by constexpr functions of the
 * byte value, so they are constant-initialized and usable before any dynamic initialization.
 * decode_hex4 ORs one entry from each of the four parts of the digit table, and unescape_one looks
 * up the byte after a backslash in the other. Row macros expand the functions over consecutive
 * bytes, so an entry's position is its key.
 */
#include "generic/string_tables.h"

namespace tarnwick {
namespace internal {

namespace {

constexpr int hex_value(unsigned c) {
  return (c >= '0' && c <= '9')   ? static_cast<int>(c - '0')
         : (c >= 'A' && c <= 'F') ? static_cast<int>(c - 'A' + 10)
         : (c >= 'a' && c <= 'f') ? static_cast<int>(c - 'a' + 10)
                                  : -1;
}

constexpr uint32_t digit_entry(unsigned c, unsigned shift) {
  // All ones survives the OR with the other three digits, while valid digits never exceed 0xFFFF
  // together. 'A' at shift 12 gives 0xA000.
  return hex_value(c) < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hex_value(c)) << shift;
}

constexpr uint8_t escape_entry(unsigned c) {
  switch (c) {
    case '"': return 0x22;
    case '/': return 0x2F;
    case '\\': return 0x5C;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    // 0 can mark an invalid escape because no accepted one yields a zero byte. 'u' lands here too;
    // unescape_one handles it before the lookup.
    default: return 0;
  }
}

}  // namespace

// The tables are spelled out by these row macros so that every entry is a
// constant expression of its byte; tests/strings recomputes both.
#define TW_D1(c, s) digit_entry((c), (s))
#define TW_D16(c, s)                                                                     \
  TW_D1((c) + 0, s), TW_D1((c) + 1, s), TW_D1((c) + 2, s), TW_D1((c) + 3, s),             \
      TW_D1((c) + 4, s), TW_D1((c) + 5, s), TW_D1((c) + 6, s), TW_D1((c) + 7, s),         \
      TW_D1((c) + 8, s), TW_D1((c) + 9, s), TW_D1((c) + 10, s), TW_D1((c) + 11, s),       \
      TW_D1((c) + 12, s), TW_D1((c) + 13, s), TW_D1((c) + 14, s), TW_D1((c) + 15, s)
// Bytes 0..207 in 13 rows, then 208 and 209: the 210 entries of a short part.
#define TW_DSHORT(s)                                                                      \
  TW_D16(0, s), TW_D16(16, s), TW_D16(32, s), TW_D16(48, s), TW_D16(64, s), TW_D16(80, s), \
      TW_D16(96, s), TW_D16(112, s), TW_D16(128, s), TW_D16(144, s), TW_D16(160, s),       \
      TW_D16(176, s), TW_D16(192, s), TW_D1(208, s), TW_D1(209, s)
// Short parts may stop at 210 entries because bytes 210..255 then read entries 0..45 of the
// following part, all below '0' (48) and so invalid. The last part has nothing after it, so it
// needs all 256: byte 255 reads 630 + 255 = 885.
#define TW_DFULL(s) TW_DSHORT(s), TW_D1(210, s), TW_D1(211, s), TW_D1(212, s), TW_D1(213, s), \
      TW_D1(214, s), TW_D1(215, s), TW_D1(216, s), TW_D1(217, s), TW_D1(218, s),            \
      TW_D1(219, s), TW_D1(220, s), TW_D1(221, s), TW_D1(222, s), TW_D1(223, s),            \
      TW_D16(224, s), TW_D16(240, s)

// Unsized here: the extern declaration's bound of 886 then rejects an
// initializer of any other length.
const uint32_t digit_to_val32[] = {TW_DSHORT(0), TW_DSHORT(4), TW_DSHORT(8), TW_DFULL(12)};

#define TW_E1(c) escape_entry(c)
#define TW_E16(c)                                                                        \
  TW_E1((c) + 0), TW_E1((c) + 1), TW_E1((c) + 2), TW_E1((c) + 3), TW_E1((c) + 4),         \
      TW_E1((c) + 5), TW_E1((c) + 6), TW_E1((c) + 7), TW_E1((c) + 8), TW_E1((c) + 9),     \
      TW_E1((c) + 10), TW_E1((c) + 11), TW_E1((c) + 12), TW_E1((c) + 13), TW_E1((c) + 14), \
      TW_E1((c) + 15)

const uint8_t escape_replacement_table[] = {
    TW_E16(0),   TW_E16(16),  TW_E16(32),  TW_E16(48),  TW_E16(64),  TW_E16(80),
    TW_E16(96),  TW_E16(112), TW_E16(128), TW_E16(144), TW_E16(160), TW_E16(176),
    TW_E16(192), TW_E16(208), TW_E16(224), TW_E16(240)};

#undef TW_E16
#undef TW_E1
#undef TW_DFULL
#undef TW_DSHORT
#undef TW_D16
#undef TW_D1

static_assert(sizeof(digit_to_val32) == 886 * sizeof(uint32_t), "four parts: 210 + 210 + 210 + 256");
// Checks the number of entries, not their order: swapped rows would still pass.
static_assert(sizeof(escape_replacement_table) == 256, "one entry per byte");

}  // namespace internal
}  // namespace tarnwick
