// Every kernel's number parser: the grammar, the integer boundaries, big
// integers, the following-byte test, root numbers, and doubles bit for bit
// against glibc's correctly rounding strtod on a generated corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "number_corpus.h"
#include "number_test_support.h"
#include "support/test_support.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser.h"

namespace {

using namespace number_test;
using tarnwick::BIGINT_ERROR;
using tarnwick::MEMALLOC;
using tarnwick::NUMBER_ERROR;
using tarnwick::SUCCESS;
namespace dom = tarnwick::dom;

// The expected output for a signed integer is two words: the tag, then the value. The cast keeps
// the two's complement bits, so -1 is stored as all ones.
outcome int64_result(int64_t v) {
  outcome o;
  o.error = SUCCESS;
  o.words = {word(dom::tag_int64), uint64_t(v)};
  return o;
}
// For values above INT64_MAX. A smaller value is expected under the int64 tag even when it has no
// sign, so using this for 42 would fail on the tag word.
outcome uint64_result(uint64_t v) {
  outcome o;
  o.error = SUCCESS;
  o.words = {word(dom::tag_uint64), v};
  return o;
}
// Takes the bit pattern and not a double, so a table can state -0.0 or the smallest subnormal
// exactly.
outcome double_result(uint64_t bits) {
  outcome o;
  o.error = SUCCESS;
  o.words = {word(dom::tag_double), bits};
  return o;
}
// Sets no words, since expect_same looks at the error alone when one is wanted.
outcome error_result(tarnwick::error_code e) {
  outcome o;
  o.error = e;
  return o;
}

// Each test in this fixture runs once per kernel name, and GetParam() is that name. A new kernel
// gets the whole suite through the list at the end.
class NumberParsing : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  // Looks up the entry points of the kernel under test, so the test bodies name no kernel.
  kernel_hooks k() const { return hooks(GetParam()); }

  // On an error the words already written do not matter.
  static void expect_same(const outcome& got, const outcome& want) {
    if (want.error != SUCCESS) {
      EXPECT_EQ(got.error, want.error) << describe(got);
    } else {
      EXPECT_EQ(got, want) << describe(got) << " want " << describe(want);
    }
  }
};

// One expectation serves both ways of parsing: the number inside a larger input and the number as
// the root.
struct case_t {
  std::string text;
  outcome want;
};

TEST_P(NumberParsing, Integers) {
  // The type changes at exact values: 2^63 - 1 is the last int64, 2^63 to 2^64 - 1 are uint64, and
  // anything beyond is BIGINT_ERROR. On the negative side -2^63 is the last value that fits.
  // Twenty digits can still fit, so length alone cannot decide: 19999999999999999999 wraps modulo
  // 2^64 to 1553255926290448383, which looks like an ordinary number. "-0" is the integer 0,
  // without the sign that "-0.0" keeps.
  const case_t cases[] = {
      {"0", int64_result(0)},
      {"-0", int64_result(0)},
      {"42", int64_result(42)},
      {"-42", int64_result(-42)},
      {"999999999999999999", int64_result(999999999999999999)},
      {"-999999999999999999", int64_result(-999999999999999999)},
      {"9223372036854775807", int64_result(INT64_MAX)},
      {"9223372036854775808", uint64_result(uint64_t(1) << 63)},
      {"9999999999999999999", uint64_result(9999999999999999999ull)},
      {"10000000000000000000", uint64_result(10000000000000000000ull)},
      {"18446744073709551615", uint64_result(UINT64_MAX)},
      {"18446744073709551616", error_result(BIGINT_ERROR)},
      {"19999999999999999999", error_result(BIGINT_ERROR)},
      {"20000000000000000000", error_result(BIGINT_ERROR)},
      {"99999999999999999999", error_result(BIGINT_ERROR)},
      {"-9223372036854775807", int64_result(-INT64_MAX)},
      {"-9223372036854775808", int64_result(INT64_MIN)},
      {"-1000000000000000000", int64_result(-1000000000000000000)},
      {"-9223372036854775809", error_result(BIGINT_ERROR)},
      {"-9999999999999999999", error_result(BIGINT_ERROR)},
      {"-10000000000000000000", error_result(BIGINT_ERROR)},
      {"100000000000000000000", error_result(BIGINT_ERROR)},
      {"123456789012345678901234567890", error_result(BIGINT_ERROR)},
      // Integer parts read eight digits at a time: block edges, and a leading
      // zero inside the first block.
      {"12345678", int64_result(12345678)},
      {"-123456789", int64_result(-123456789)},
      {"1234567890123456", int64_result(1234567890123456)},
      {"-12345678901234567", int64_result(-12345678901234567)},
      {"01234567", error_result(NUMBER_ERROR)},
      {"-0123456789012345678", error_result(NUMBER_ERROR)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    expect_same(parse_in_place(k(), c.text, false), c.want);
    expect_same(parse_root(k(), c.text, false), c.want);
  }
}

TEST_P(NumberParsing, BigIntegersKeptAsText) {
  // Twenty digits from 2^64 up are big like every other integer beyond 64 bits.
  const std::string texts[] = {"-9223372036854775809", "-9999999999999999999",
                               "18446744073709551616", "19999999999999999999",
                               "20000000000000000000", "99999999999999999999",
                               "100000000000000000000", "-123456789012345678901234567890",
                               std::string(300, '7')};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // Both paths must give the same text back, though they place it at different offsets.
    for (bool root : {false, true}) {
      // The last argument asks for big integers to be kept; with false the same texts give
      // BIGINT_ERROR in the Integers test.
      outcome o = root ? parse_root(k(), t, true) : parse_in_place(k(), t, true);
      // An ASSERT, because words[0] is read below and would not exist after a failed parse.
      ASSERT_EQ(o.error, SUCCESS) << describe(o);
      ASSERT_EQ(o.words.size(), 1u);
      // The tag sits in the top byte of the word. No second word follows, as the digits are kept
      // as text and not as a value.
      EXPECT_EQ(o.words[0] >> 56, uint64_t(dom::tag_big_integer));
      EXPECT_EQ(o.big_integer, t);
      EXPECT_EQ(o.payload_offset, root ? 0u : 3u);
    }
  }
  // The record is written, but the byte after the number is checked too.
  EXPECT_EQ(parse_in_place(k(), "100000000000000000000", true, 'x').error, NUMBER_ERROR);
  // In range: unaffected by the flag.
  EXPECT_EQ(parse_in_place(k(), "-9223372036854775808", true), int64_result(INT64_MIN));
}

TEST_P(NumberParsing, RandomIntegersMatchStrtoll) {
  // A fixed seed, so a failure comes back on the next run with the same text.
  rng r(0x1D7E6E25);
  const int count = 200000 / scale_divisor;
  for (int n = 0; n < count; n++) {
    // 1 to 20 digits, which reaches past both limits: INT64_MAX has 19 digits and UINT64_MAX has
    // 20.
    const size_t len = 1 + r.below(20);
    // The first digit is made non-zero because JSON does not allow leading zeros.
    std::string digits = random_digits(r, len, true);
    const bool negative = r.below(2) != 0;
    const std::string t = (negative ? "-" : "") + digits;
    outcome want;
    // The strto functions set errno on overflow but do not clear it on success, so an old ERANGE
    // would spoil the next result.
    errno = 0;
    if (negative) {
      const long long v = std::strtoll(t.c_str(), nullptr, 10);
      want = errno == ERANGE ? error_result(BIGINT_ERROR) : int64_result(v);
    } else {
      // Kept apart from the negative case because strtoull accepts a minus sign and wraps the
      // value instead of reporting an error.
      const unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
      if (errno == ERANGE) {
        want = error_result(BIGINT_ERROR);
      } else {
        // Parsed as unsigned, but a value that fits int64 is still expected under that tag.
        want = v > uint64_t(INT64_MAX) ? uint64_result(v) : int64_result(int64_t(v));
      }
    }
    // The string has eight followers and the index is 0 to 7, so its closing null byte is not
    // picked.
    const outcome got = parse_in_place(k(), t, false, "]} \t\n\r,:"[r.below(8)]);
    // The same rule as expect_same, written as a condition so that the loop can stop at the first
    // mismatch.
    if (!(want.error != SUCCESS ? got.error == want.error : got == want)) {
      ADD_FAILURE() << t << ": " << describe(got) << " want " << describe(want);
      break;
    }
  }
}

TEST_P(NumberParsing, DoubleEdgeCases) {
  const uint64_t largest = 0x7FEFFFFFFFFFFFFFull;
  // Too large is NUMBER_ERROR, because JSON has no infinity, while too small becomes a zero that
  // keeps its sign. A zero mantissa wins over any exponent, so "0e999999" is 0 and not an
  // overflow. Long exponents must be judged by value and not by length: 24 zeros and a 1 is still
  // e1.
  const case_t cases[] = {
      {"-0.0", double_result(0x8000000000000000ull)},
      {"0.0", double_result(0)},
      {"1.0", double_result(bits_of(1.0))},
      {"1e2", double_result(bits_of(100.0))},
      {"1E+2", double_result(bits_of(100.0))},
      {"1e-2", double_result(bits_of(0.01))},
      {"1e309", error_result(NUMBER_ERROR)},
      {"-1e309", error_result(NUMBER_ERROR)},
      {"1e-400", double_result(0)},
      {"-1e-400", double_result(0x8000000000000000ull)},
      {"0e999999", double_result(0)},
      {"0.000e999", double_result(0)},
      {"1.7976931348623157e308", double_result(largest)},
      {"-1.7976931348623157e308", double_result(largest | (uint64_t(1) << 63))},
      {"1.7976931348623159e308", error_result(NUMBER_ERROR)},
      {"17976931348623159e292", error_result(NUMBER_ERROR)},
      {"5e-324", double_result(1)},
      {"4.9e-324", double_result(1)},
      {"2.4703282292062328e-324", double_result(1)},
      {"2.4703282292062327e-324", double_result(0)},
      {"2.2250738585072014e-308", double_result(0x0010000000000000ull)},
      {"2.225073858507201e-308", double_result(0x000FFFFFFFFFFFFFull)},
      {"123456789012345678901234567890.0", double_result(bits_of(1.2345678901234568e29))},
      // 25 exponent digits, only the last one non-zero.
      {"1e0000000000000000000000001", double_result(bits_of(10.0))},
      // 19 significant exponent digits saturate.
      {"1e1000000000000000000", error_result(NUMBER_ERROR)},
      {"1e-1000000000000000000", double_result(0)},
      {"-1e-1000000000000000000", double_result(0x8000000000000000ull)},
      {"0e1000000000000000000", double_result(0)},
      {"1.5e-99999999999999999999999", double_result(0)},
      // Twenty significant digits behind leading zeros: the slow path.
      {"0.000000000000000000012345678901234567890", double_result(bits_of(1.234567890123456789e-20))},
      // Nineteen digits with a point: a span of 20, still exact.
      {"1.234567890123456789", double_result(bits_of(1.234567890123456789))},
      {"9007199254740993.0", double_result(bits_of(9007199254740992.0))},
      {"9007199254740993.00000000000000000001", double_result(bits_of(9007199254740994.0))},
      {"0.1", double_result(0x3FB999999999999Aull)},
      {"3.14159265358979323846264338327950288", double_result(bits_of(3.141592653589793))},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    expect_same(parse_in_place(k(), c.text, false), c.want);
    expect_same(parse_root(k(), c.text, false), c.want);
    if (c.want.error == SUCCESS) {
      // Checks the hand-written bits a second time, against the expectation that the corpus test
      // uses.
      EXPECT_EQ(parse_in_place(k(), c.text, false), expected_double(c.text));
    }
  }
}

TEST_P(NumberParsing, GrammarErrors) {
  const std::string bad[] = {"-",   "--1", "-a",  "+1",   ".5",   ",",    "a",   "01",
                             "-00", "00",  "1.",  "1.e5", "1e",   "1e+",  "1e-", "1E",
                             "12a", "1-2", "1.5x", "1.5.2", "1e5e", "0x10", "1e5.0",
                             "1.5E+-3", "- 1", "12\"", "1/", "1.5e3x"};
  for (const std::string& t : bad) {
    SCOPED_TRACE(t);
    // The follower is a space, which is allowed, so the error must come from the text itself.
    EXPECT_EQ(parse_in_place(k(), t, false, ' ').error, NUMBER_ERROR);
    EXPECT_EQ(parse_root(k(), t, false).error, NUMBER_ERROR);
  }
  // The ten bytes that may follow, and some that may not.
  for (char follower : std::string("\t\n\r ,:[]{}")) {
    // Printed as a number because several followers are control characters.
    EXPECT_EQ(parse_in_place(k(), "12", false, follower), int64_result(12)) << int(follower);
    EXPECT_EQ(parse_in_place(k(), "1.5", false, follower), double_result(bits_of(1.5)));
  }
  for (char follower : std::string("a.eE+-/\"\\x")) {
    EXPECT_EQ(parse_in_place(k(), "12", false, follower).error, NUMBER_ERROR) << follower;
  }
  // Tested on its own because a std::string built from a literal ends at the first null byte, so
  // the loop above could not include it.
  EXPECT_EQ(parse_in_place(k(), "12", false, '\0').error, NUMBER_ERROR);
}

TEST_P(NumberParsing, RootNumber) {
  // Nothing after the number: the private copy supplies the follower.
  EXPECT_EQ(parse_root(k(), "42", false), int64_result(42));
  EXPECT_EQ(parse_root(k(), "0", false), int64_result(0));
  EXPECT_EQ(parse_root(k(), "-1.25", false), double_result(bits_of(-1.25)));
  EXPECT_EQ(parse_root(k(), "42 ", false), int64_result(42));
  // A space may follow a root number, but another character may not, just as inside a document.
  EXPECT_EQ(parse_root(k(), "42x", false).error, NUMBER_ERROR);
  // Eight fraction digits right at the end of the input.
  EXPECT_EQ(parse_root(k(), "0.12345678", false), double_result(bits_of(0.12345678)));

  // A failed allocation of the copy.
  tarnwick::internal::fail_nth_allocation(1);
  // The injected failure must come back as an error code, and not as a crash or a number.
  EXPECT_EQ(parse_root(k(), "42", false).error, MEMALLOC);
  // Turned off again before the next parse, which must then succeed with the same input.
  tarnwick::internal::fail_nth_allocation(0);
  EXPECT_EQ(parse_root(k(), "42", false), int64_result(42));
}

TEST_P(NumberParsing, EightDigitBlocks) {
  const kernel_hooks kh = k();
  rng r(0xE16);
  for (int n = 0; n < 20000; n++) {
    // Sixteen digits are made but the expected value uses the first eight, so a kernel that let
    // later digits in would give a different number.
    std::string s = random_digits(r, 16, false);
    // Eight digits reach at most 99999999, which fits in 32 bits and stays clear of UINT32_MAX,
    // the value that reports a non-digit. Leading zeros are fine: "00000042" is 42.
    const uint32_t want = uint32_t(std::stoul(s.substr(0, 8)));
    EXPECT_EQ(kh.eight_digits(reinterpret_cast<const uint8_t*>(s.data())), want) << s;
    // One non-digit anywhere among the eight.
    s[r.below(8)] = "/:a. e-\x80"[r.below(8)];
    // The replacements include '/' and ':', the neighbours of the digits, and a byte with its top
    // bit set, which catches signed comparisons. One bad byte in any of the eight places must
    // reject the whole block.
    EXPECT_EQ(kh.eight_digits(reinterpret_cast<const uint8_t*>(s.data())), UINT32_MAX) << s;
  }
}

// The corpus through every kernel, against the oracle; every 32nd text as
// a root number as well (the copy path, on a buffer that ends at the text).
TEST_P(NumberParsing, DoublesMatchStrtod) {
  // Used in turn by text index, so the characters that may follow a number are spread evenly over
  // each family.
  const std::string followers = "]} \t\n\r,:";
  for (const corpus_part& part : corpus()) {
    int failures = 0;
    size_t n = 0;
    for (const std::string& t : part.texts) {
      const outcome want = expected_double(t);
      const outcome got = parse_in_place(k(), t, false, followers[n % followers.size()]);
      bool ok = want.error != SUCCESS ? got.error == want.error : got == want;
      // The root check is skipped when the first parse already failed, so one text is reported at
      // most once.
      if (ok && n % 32 == 0) {
        const outcome root = parse_root(k(), t, false);
        ok = want.error != SUCCESS ? root.error == want.error : root == want;
      }
      if (!ok) {
        // std::dec undoes the hexadecimal set for the seed before the outcomes are printed.
        ADD_FAILURE() << part.family->name << " seed " << std::hex << part.seed << std::dec
                      << ": " << t << " gives " << describe(got) << ", want " << describe(want);
        // Ends this family only; n and failures start again at 0 for the next one.
        if (++failures == 10) break;
      }
      n++;
    }
  }
}

// Significands of any length: the digits past those that can change the
// result are read and checked but not kept, and the exponent that balances
// a long run of digits still gives the exact point position. Around the
// 768 digits the slow path holds, around 655,370 (where a saturating
// exponent once broke) and far beyond; every text against the oracle, in
// place, as a root number, and through a whole parse.
TEST_P(NumberParsing, SignificandsOfAnyLength) {
  const size_t counts[] = {19, 20, 767, 768, 769, 655369, 655370, 655371, size_t{1} << 20,
                           size_t{4} << 20};
  tarnwick::parser parser(tarnwick::get_available_implementations()[GetParam()]);
  for (const size_t n : counts) {
    const std::string count = std::to_string(n);
    const std::string ones(n, '1');
    const std::string texts[] = {
        // About 1.1e9: ten integer digits.
        ones + "e-" + std::to_string(n - 10),
        "-" + ones + "E-" + std::to_string(n - 10),
        // 0.777...e+(n-3): about 777.8.
        "0." + std::string(n, '7') + "e+" + std::to_string(n - 3),
        // Leading zeros of a fraction are not significant.
        "0." + std::string(n, '0') + "123e" + std::to_string(n + 3),
        // A tie that the last of many digits breaks upwards, far past the
        // digits kept.
        "9007199254740993" + std::string(n, '0') + "1e-" + std::to_string(n + 1),
        "9007199254740993." + std::string(n, '0'),
        // Trailing zeros, balanced.
        "1" + std::string(n, '0') + "e-" + count,
        // Out of range either way.
        ones + "e-" + std::to_string(n + 400),
        ones + "e+400",
    };
    for (const std::string& t : texts) {
      SCOPED_TRACE(count + " digits: " + t.substr(0, 24) + "... " + t.substr(t.size() - 12));
      const outcome want = expected_double(t);
      expect_same(parse_in_place(k(), t, false), want);
      expect_same(parse_root(k(), t, false), want);
      const std::string array = "[" + t + "]";
      const auto doc = parser.parse(array.data(), array.size());
      if (want.error != SUCCESS) {
        EXPECT_EQ(doc.error, want.error);
      } else {
        ASSERT_EQ(doc.error, SUCCESS);
        EXPECT_EQ(bits_of(doc.value.at(0).value.as_double().value), want.words[1]);
      }
    }
    // Every digit is checked: a stray byte anywhere in the run fails.
    const size_t places[] = {1, n / 2, n - 1};
    for (size_t j = 0; j < 3; ++j) {
      const size_t at = places[j];
      std::string bad = ones + "e-" + std::to_string(n - 10);
      bad[at] = "x+-"[j];
      SCOPED_TRACE(count + " digits, stray byte at " + std::to_string(at));
      // NUMBER_ERROR, or BIGINT_ERROR where the digits before the byte are
      // a long integer.
      EXPECT_NE(parse_in_place(k(), bad, false).error, SUCCESS);
      EXPECT_NE(parse_root(k(), bad, false).error, SUCCESS);
    }
  }
  // The text of the report: 655,370 ones and e-655360.
  const std::string text = std::string(655370, '1') + "e-655360";
  const auto reported = parser.parse(text.data(), text.size());
  ASSERT_EQ(reported.error, SUCCESS);
  EXPECT_DOUBLE_EQ(reported.value.as_double().value, 1111111111.1111111);
}

// Runs the suite for each name in kernel_names(), with the kernel's name in the test name, so a
// failure shows which kernel is wrong.
INSTANTIATE_TEST_SUITE_P(Kernels, NumberParsing,
                         testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

}  // namespace
