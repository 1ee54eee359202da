// The exact decimal-to-double conversion behind the number parser's fast
// paths. A number text becomes a big decimal of up to 768 digits, which is
// scaled by powers of two with exact digit-by-digit shifts until it lies in
// [0.5, 1), then once more by 2^53 and rounded: the rounding is decided on
// the exact digits, so the result is the correctly rounded double in every
// case, at the cost of work linear in the digit count per shift.
//
// Baseline code, compiled once: the kernels call it, never inline it.
#include <cstdint>
#include <cstring>

#include "generic/number_tables.h"
#include "tarnwick/numbers.h"

namespace tarnwick {
namespace internal {

namespace {

constexpr bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Point positions far outside any double's range all give the same result
// (zero or infinity), so the arithmetic is done in 64 bits and clamped; this
// keeps texts of more than 2^31 characters from overflowing the 32-bit field.
constexpr int64_t point_position_limit = int64_t(1) << 30;

int32_t clamp_point_position(int64_t position) noexcept {
  if (position > point_position_limit) return int32_t(point_position_limit);
  if (position < -point_position_limit) return int32_t(-point_position_limit);
  return int32_t(position);
}

void trim_trailing_zeros(decimal& d) noexcept {
  while (d.digit_count > 0 && d.digit_values[d.digit_count - 1] == 0) d.digit_count--;
}

// Both forms of the reader. `more()` is the only bound test: the unbounded
// form stops only at a byte that cannot continue the number.
template <bool bounded>
decimal read_decimal(const char*& p, const char* end) noexcept {
  decimal d{};
  auto more = [&p, end]() noexcept { return !bounded || p != end; };

  // 1. Sign.
  if (more() && (*p == '-' || *p == '+')) {
    d.is_negative = (*p == '-');
    ++p;
  }
  // 2. Leading zeros of the integer part carry nothing.
  while (more() && *p == '0') ++p;

  // 3. Integer digits. Every digit is counted, only the first 768 stored.
  int64_t counted = 0;
  while (more() && digit(*p)) {
    if (counted < int64_t(max_decimal_digits)) d.digit_values[counted] = uint8_t(*p - '0');
    ++counted;
    ++p;
  }

  // 4. Fraction. Without an integer digit so far, zeros after the point only
  // move the point.
  int64_t position = 0;
  if (more() && *p == '.') {
    ++p;
    const char* const fraction_begin = p;
    if (counted == 0) {
      while (more() && *p == '0') ++p;
    }
    while (more() && digit(*p)) {
      if (counted < int64_t(max_decimal_digits)) d.digit_values[counted] = uint8_t(*p - '0');
      ++counted;
      ++p;
    }
    // 5. Every character after the point, skipped zeros included.
    position = -int64_t(p - fraction_begin);
  }

  // 6. Trailing zeros (possibly on both sides of the point) are dropped
  // before the 768-digit limit applies, so they never count as truncation.
  // The walk back stops at the first counted digit at the latest: that one
  // is never 0.
  if (counted > 0) {
    int64_t trailing = 0;
    for (const char* q = p - 1; *q == '0' || *q == '.'; --q) {
      if (*q == '0') ++trailing;
    }
    position += counted;
    int64_t held = counted - trailing;
    if (held > int64_t(max_decimal_digits)) {
      held = max_decimal_digits;
      d.is_truncated = true;
    }
    d.digit_count = uint32_t(held);
  }

  // 7. Exponent. It offsets the point position, which counts every digit
  // of the text, so it is kept exactly as long as a text could balance it:
  // a million digits and e-999990 make a ten-digit number. Beyond 10^17 a
  // further digit is read but cannot matter (no text is that long, so the
  // value is zero or infinite), and the sum stays far inside 64 bits.
  if (more() && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (more() && (*p == '-' || *p == '+')) {
      negative_exponent = (*p == '-');
      ++p;
    }
    constexpr int64_t exponent_limit = int64_t(100000000000000000);  // 10^17
    int64_t x = 0;
    while (more() && digit(*p)) {
      if (x < exponent_limit) x = 10 * x + (*p - '0');
      ++p;
    }
    position += negative_exponent ? -x : x;
  }
  d.point_position = clamp_point_position(position);
  return d;
}

// floor(n * log2(10)): the exponent of the largest power of two not above
// 10^n, so that a shift by it never overshoots the next decimal position.
constexpr uint8_t powers[19] = {0,  3,  6,  9,  13, 16, 19, 23, 26, 29,
                                33, 36, 39, 43, 46, 49, 53, 56, 59};

// The largest shift the 64-bit carry of both shifts can take: 9 * 2^60 plus
// the carried remainder stays below 2^64.
constexpr uint32_t max_shift = 60;

template <typename binary>
adjusted_mantissa infinite() noexcept {
  return adjusted_mantissa{0, binary::infinite_exponent};
}

}  // namespace

decimal parse_decimal(const char*& p) noexcept { return read_decimal<false>(p, nullptr); }

decimal parse_decimal(const char*& p, const char* end) noexcept {
  return read_decimal<true>(p, end);
}

// ---- Shifts ----

void decimal_left_shift(decimal& d, uint32_t shift) noexcept {
  // Requires 1 <= shift <= 60 (see max_shift).
  if (d.digit_count == 0) return;

  // 1. How many digits the value gains: the count of 2^shift's digits, or one
  // fewer when the digit string is below that of 5^shift (then the leading
  // product digit is 0). Example: 0.5 * 2 = 1.0 gains a digit, 0.4 * 2 does not.
  uint32_t new_digits = left_shift_digit_table[shift] >> 11;
  const uint32_t begin = left_shift_digit_table[shift] & 0x7FF;
  const uint32_t end = left_shift_digit_table[shift + 1] & 0x7FF;
  for (uint32_t i = 0; i < end - begin; i++) {
    if (i >= d.digit_count) {
      new_digits--;
      break;
    }
    const uint8_t pow5 = power_of_five_digits[begin + i];
    if (d.digit_values[i] != pow5) {
      if (d.digit_values[i] < pow5) new_digits--;
      break;
    }
  }

  // 2. Multiply from the last digit up, writing each result digit new_digits
  // places further on; positions past the last storable one only record
  // whether something non-zero was lost.
  int64_t read = int64_t(d.digit_count) - 1;
  int64_t write = int64_t(d.digit_count) - 1 + new_digits;
  uint64_t n = 0;
  auto put = [&d, &write](uint64_t value) noexcept {
    if (write >= 0 && write < int64_t(max_decimal_digits)) {
      d.digit_values[write] = uint8_t(value);
    } else if (value != 0) {
      d.is_truncated = true;
    }
    --write;
  };
  while (read >= 0) {
    n += uint64_t(d.digit_values[read]) << shift;
    const uint64_t quotient = n / 10;
    put(n - 10 * quotient);
    n = quotient;
    --read;
  }
  while (n > 0) {
    const uint64_t quotient = n / 10;
    put(n - 10 * quotient);
    n = quotient;
  }

  // 3. The new digits moved the point as well.
  uint32_t count = d.digit_count + new_digits;
  if (count > max_decimal_digits) count = max_decimal_digits;
  d.digit_count = count;
  d.point_position += int32_t(new_digits);
  trim_trailing_zeros(d);
}

void decimal_right_shift(decimal& d, uint32_t shift) noexcept {
  // Requires 1 <= shift <= 60 (see max_shift).
  uint32_t read = 0;
  uint32_t write = 0;
  uint64_t n = 0;

  // 1. Gather leading digits until the quotient has a first (non-zero) digit;
  // past the last held digit the value continues with zeros.
  while ((n >> shift) == 0) {
    if (read < d.digit_count) {
      n = 10 * n + d.digit_values[read++];
    } else if (n == 0) {
      return;  // the value is zero
    } else {
      while ((n >> shift) == 0) {
        n *= 10;
        read++;
      }
      break;
    }
  }

  // 2. The first quotient digit stands read - 1 places below the first digit.
  d.point_position -= int32_t(read) - 1;
  if (d.point_position < -2047) {
    // Far below the smallest subnormal: zero.
    d.digit_count = 0;
    d.point_position = 0;
    d.is_negative = false;
    d.is_truncated = false;
    return;
  }

  // 3. Long division by 2^shift; writing never overtakes reading.
  const uint64_t mask = (uint64_t(1) << shift) - 1;
  while (read < d.digit_count) {
    const uint8_t quotient_digit = uint8_t(n >> shift);
    n = 10 * (n & mask) + d.digit_values[read++];
    d.digit_values[write++] = quotient_digit;
  }
  // 4. The remainder's digits; those beyond the last storable position only
  // record whether they were non-zero.
  while (n > 0) {
    const uint8_t quotient_digit = uint8_t(n >> shift);
    n = 10 * (n & mask);
    if (write < max_decimal_digits) {
      d.digit_values[write++] = quotient_digit;
    } else if (quotient_digit > 0) {
      d.is_truncated = true;
    }
  }
  d.digit_count = write;
  trim_trailing_zeros(d);
}

// ---- Rounding ----

uint64_t round(decimal& d) noexcept {
  if (d.digit_count == 0 || d.point_position < 0) return 0;
  // Nineteen integer digits could already exceed 2^64.
  if (d.point_position > 18) return UINT64_MAX;

  const uint32_t integer_digits = uint32_t(d.point_position);
  uint64_t value = 0;
  for (uint32_t i = 0; i < integer_digits; i++) {
    value = 10 * value + (i < d.digit_count ? d.digit_values[i] : 0);
  }
  bool round_up = false;
  if (integer_digits < d.digit_count) {
    const uint8_t next = d.digit_values[integer_digits];
    round_up = next >= 5;
    // Exactly half (5 is the last digit and nothing was dropped): to even.
    if (next == 5 && integer_digits + 1 == d.digit_count) {
      round_up = d.is_truncated ||
                 (integer_digits > 0 && (d.digit_values[integer_digits - 1] & 1) != 0);
    }
  }
  return value + (round_up ? 1 : 0);
}

// ---- Conversion ----

template <>
adjusted_mantissa compute_float<binary_format<double>>(decimal& d) noexcept {
  using binary = binary_format<double>;
  constexpr int fraction_bits = binary::explicit_fraction_bits;
  constexpr int bias = -binary::minimum_exponent;  // 1023
  constexpr int32_t smallest_exponent = 1 - bias;  // -1022, the smallest normal

  // 1. Outside [1e-325, 1e310) nothing needs computing.
  if (d.digit_count == 0 || d.point_position < -324) return adjusted_mantissa{0, 0};
  if (d.point_position > 309) return infinite<binary>();

  // 2. Scale values of 1 and more down, 3. values below 0.5 up, until the
  // value lies in [0.5, 1): then the number is value * 2^e2.
  int32_t e2 = 0;
  while (d.point_position > 0) {
    const uint32_t shift =
        d.point_position > 18 ? max_shift : powers[d.point_position];
    decimal_right_shift(d, shift);
    if (d.point_position < -2047) return adjusted_mantissa{0, 0};
    e2 += int32_t(shift);
  }
  while (d.point_position <= 0) {
    uint32_t shift;
    if (d.point_position == 0) {
      if (d.digit_values[0] >= 5) break;
      shift = d.digit_values[0] < 2 ? 2 : 1;
    } else {
      const int32_t tens = -d.point_position;
      shift = tens > 18 ? max_shift : powers[tens];
    }
    decimal_left_shift(d, shift);
    e2 -= int32_t(shift);
  }

  // 4. The number lies in [2^e2, 2^(e2+1)).
  e2 -= 1;

  // 5. Below the normal range the significand loses bits instead.
  while (e2 < smallest_exponent) {
    uint32_t shift = uint32_t(smallest_exponent - e2);
    if (shift > max_shift) shift = max_shift;
    decimal_right_shift(d, shift);
    e2 += int32_t(shift);
  }

  // 6.
  if (e2 + bias >= binary::infinite_exponent) return infinite<binary>();

  // 7. The significand with its 52 fraction bits, rounded on exact digits.
  decimal_left_shift(d, fraction_bits + 1);
  uint64_t m = round(d);

  // 8. Rounding up can carry into a new bit.
  if (m >= (uint64_t(2) << fraction_bits)) {
    decimal_right_shift(d, 1);
    e2 += 1;
    if (e2 + bias >= binary::infinite_exponent) return infinite<binary>();
    m = round(d);
  }

  // 9. Without the hidden bit the number is subnormal (or zero).
  const uint64_t hidden_bit = uint64_t(1) << fraction_bits;
  adjusted_mantissa result;
  result.exponent_field = e2 + bias - (m < hidden_bit ? 1 : 0);
  result.fraction_field = m & (hidden_bit - 1);
  return result;
}

namespace {

double assemble(const adjusted_mantissa& am, bool negative) noexcept {
  uint64_t bits = am.fraction_field | (uint64_t(uint32_t(am.exponent_field)) << 52);
  if (negative) bits |= uint64_t(1) << 63;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

double from_chars(const char* first) noexcept {
  const bool negative = (*first == '-');
  const char* p = first + (negative ? 1 : 0);
  decimal d = parse_decimal(p);
  return assemble(compute_float<binary_format<double>>(d), negative);
}

double from_chars(const char* first, const char* last) noexcept {
  const bool negative = first != last && *first == '-';
  const char* p = first + (negative ? 1 : 0);
  decimal d = parse_decimal(p, last);
  return assemble(compute_float<binary_format<double>>(d), negative);
}

bool is_integer(char c) noexcept { return digit(c); }

}  // namespace internal
}  // namespace tarnwick
