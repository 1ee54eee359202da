// The neon digit layer: the number parser's block forms of digit
// conversion, which the x86 kernels write with SSE multiply-add. Included
// by neon/kernel.cpp inside the kernel bracket, before the number parser,
// which finds these through TARNWICK_KERNEL_DIGIT_LAYER:
//
//   uint32_t eight_digits_vector(const uint8_t* p)   the eight digits at p as
//       a decimal number, first digit most significant; reads 8 bytes
//   kernel_digit_run kernel_digit_run16(const uint8_t* p)   the leading
//       digits of the 16 bytes at p, their value and count
//   kernel_digit_run kernel_digit_block16(const uint8_t* p) the 16 bytes at
//       p as a sixteen-digit fraction, bytes from the first non-digit on as
//       zeros, and the count of leading digits
//
// Each conversion multiplies neighbours by (10, 1), (100, 1), (10000, 1) and
// adds them pairwise into lanes twice as wide: the bytes' digits become
// pairs, fours, then two eight-digit halves.
#define TARNWICK_KERNEL_DIGIT_LAYER 1

struct kernel_digit_run {
  uint64_t value;
  uint32_t count;  // at most 16
};

inline __attribute__((always_inline)) uint32_t eight_digits_vector(const uint8_t* p) noexcept {
  const uint8x8_t digits = vsub_u8(vld1_u8(p), vdup_n_u8('0'));
  const uint8_t tens[8] = {10, 1, 10, 1, 10, 1, 10, 1};
  const uint16_t hundreds[4] = {100, 1, 100, 1};
  const uint16x4_t pairs = vpaddl_u8(vmul_u8(digits, vld1_u8(tens)));
  const uint32x2_t fours = vpaddl_u16(vmul_u16(pairs, vld1_u16(hundreds)));
  return vget_lane_u32(fours, 0) * 10000 + vget_lane_u32(fours, 1);
}

// The two eight-digit halves of sixteen digit values (0 to 9 each).
inline __attribute__((always_inline)) uint64_t sixteen_digits_value(uint8x16_t digits) noexcept {
  const uint8_t tens[16] = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
  const uint16_t hundreds[8] = {100, 1, 100, 1, 100, 1, 100, 1};
  const uint32_t ten_thousands[4] = {10000, 1, 10000, 1};
  const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(tens)));
  const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(hundreds)));
  const uint64x2_t halves = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(ten_thousands)));
  return vgetq_lane_u64(halves, 0) * 100000000 + vgetq_lane_u64(halves, 1);
}

// The digit values of the 16 bytes at p (a non-digit gives a value above
// 9) and how many leading bytes are digits.
struct digit_values16 {
  uint8x16_t values;
  uint32_t count;
};

inline __attribute__((always_inline)) digit_values16 leading_digits16(const uint8_t* p) noexcept {
  const uint8x16_t values = vsubq_u8(vld1q_u8(p), vdupq_n_u8('0'));
  const uint8x16_t is_digit = vcleq_u8(values, vdupq_n_u8(9));
  // Four bits per byte from the narrowing shift; the first clear nibble is
  // the first non-digit (64 trailing zeros, count 16, when there is none).
  const uint64_t nibbles =
      vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(is_digit), 4)), 0);
  const uint64_t non_digits = ~nibbles;
  const uint32_t count = uint32_t(non_digits == 0 ? 64 : __builtin_ctzll(non_digits)) / 4;
  return digit_values16{values, count};
}

// The run moved to the top bytes with zeros below it (leading zeros change
// nothing); TBL gives 0 for the 0x80 entries of the alignment row.
inline __attribute__((always_inline)) kernel_digit_run kernel_digit_run16(const uint8_t* p) noexcept {
  const digit_values16 d = leading_digits16(p);
  const uint8x16_t alignment = vld1q_u8(internal::digit_run_alignment + d.count);
  return kernel_digit_run{sixteen_digits_value(vqtbl1q_u8(d.values, alignment)), d.count};
}

inline __attribute__((always_inline)) kernel_digit_run kernel_digit_block16(
    const uint8_t* p) noexcept {
  const digit_values16 d = leading_digits16(p);
  const uint8x16_t keep = vld1q_u8(internal::digit_lane_mask + 16 - d.count);
  return kernel_digit_run{sixteen_digits_value(vandq_u8(d.values, keep)), d.count};
}
