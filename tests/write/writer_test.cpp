// The streaming writer: exact texts, every misuse with its error, the
// caller's buffer on success and on failure, strings escaped exactly as the
// compact writer escapes them, deep nesting, raw JSON and parsed elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/mapping.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_chars.h"
#include "tarnwick/to_json.h"
#include "tarnwick/writer.h"

namespace {

using tarnwick::error_code;
using tarnwick::writer;

// A writer keeps a pointer to the caller's string: no temporary string, no
// copies.
static_assert(!std::is_constructible_v<writer, std::string&&>);
// The reverse check matters too: without it the assertion above would also hold if the writer
// could not be built from a string at all.
static_assert(std::is_constructible_v<writer, std::string&>);
static_assert(!std::is_copy_constructible_v<writer>);

// Runs the calls on a fresh writer that uses its own buffer and hands back what finish() yields.
// Pass `error` whenever a failure is possible, since the returned text alone does not tell which
// code was recorded.
std::string text_of(const std::function<void(writer&)>& calls, error_code* error = nullptr) {
  writer w;
  calls(w);
  tarnwick::tarnwick_result<std::string> r = w.finish();
  if (error != nullptr) *error = r.error;
  return r.value;
}

TEST(writer, writes_every_kind_of_value_compactly) {
  const std::string text = text_of([](writer& w) {
    w.start_object();
    w.key("b").value(true).key("f").value(false).key("n").value(nullptr);
    // The smallest int64 is formed by subtraction because 9223372036854775808 does not fit a
    // signed 64-bit literal. Together with the largest uint64 this covers both ends of the integer
    // range.
    w.key("i").value(-9223372036854775807LL - 1).key("u").value(18446744073709551615ULL);
    // Character-sized integers must come out as numbers, not as text: int8_t{-128} gives -128 and
    // 'A' gives 65.
    w.key("small").start_array().value(int8_t{-128}).value(uint16_t{65535}).value('A').end_array();
    // A whole double keeps its fraction, so 100.0 is written as 100.0 and not 100, and the
    // exponent carries a sign, as in 1e+300.
    w.key("d").value(0.1).key("f1").value(1.5f).key("whole").value(100.0).key("big").value(1e300);
    w.key("s").value("text").key("sv").value(std::string_view("x\0y", 3));
    w.key("e").start_object().end_object().key("a").start_array().end_array();
    w.end_object();
  });
  EXPECT_EQ(text,
            "{\"b\":true,\"f\":false,\"n\":null,\"i\":-9223372036854775808,"
            "\"u\":18446744073709551615,\"small\":[-128,65535,65],\"d\":0.1,\"f1\":1.5,"
            "\"whole\":100.0,\"big\":1e+300,\"s\":\"text\",\"sv\":\"x\\u0000y\",\"e\":{},\"a\":[]}");
}

TEST(writer, scalar_roots_and_reuse_after_finish) {
  writer w;
  w.value(42);
  EXPECT_EQ(w.finish().value, "42");
  // The writer starts a new text after finish().
  w.value("again");
  EXPECT_EQ(w.finish().value, "\"again\"");
  w.start_array().value(1).end_array();
  // This round ends with complete() instead of finish(), so the text stays in the writer and
  // view() can read it there.
  ASSERT_EQ(w.complete(), tarnwick::SUCCESS);
  EXPECT_EQ(w.view(), "[1]");
}

// Every misuse fails the writer with its code, and nothing after it counts.
TEST(writer, misuse_table) {
  // `calls` runs twice per case, on two different writers, so a case must not keep state between
  // runs. `what` only labels a failing case in the trace.
  struct case_t {
    const char* what;
    std::function<void(writer&)> calls;
    error_code code;
  };
  // The lambdas below that use this value capture it by reference, so it has to stay in the same
  // scope as the loop that runs them.
  const double inf = std::numeric_limits<double>::infinity();
  const case_t cases[] = {
      {"key at the root", [](writer& w) { w.key("a"); }, tarnwick::TAPE_ERROR},
      {"key in an array", [](writer& w) { w.start_array().key("a").end_array(); }, tarnwick::TAPE_ERROR},
      {"key after a key", [](writer& w) { w.start_object().key("a").key("b"); }, tarnwick::TAPE_ERROR},
      {"value where a key is due", [](writer& w) { w.start_object().value(1).end_object(); },
       tarnwick::TAPE_ERROR},
      {"string where a key is due", [](writer& w) { w.start_object().value("a").end_object(); },
       tarnwick::TAPE_ERROR},
      {"container where a key is due", [](writer& w) { w.start_object().start_array(); },
       tarnwick::TAPE_ERROR},
      {"second root value", [](writer& w) { w.value(1).value(2); }, tarnwick::TAPE_ERROR},
      {"second root container", [](writer& w) { w.start_array().end_array().start_array(); },
       tarnwick::TAPE_ERROR},
      {"end_object in an array", [](writer& w) { w.start_array().end_object(); }, tarnwick::TAPE_ERROR},
      {"end_array in an object", [](writer& w) { w.start_object().end_array(); }, tarnwick::TAPE_ERROR},
      {"end_object with nothing open", [](writer& w) { w.end_object(); }, tarnwick::TAPE_ERROR},
      {"end_array after the root", [](writer& w) { w.start_array().end_array().end_array(); },
       tarnwick::TAPE_ERROR},
      {"end_object after a key", [](writer& w) { w.start_object().key("a").end_object(); },
       tarnwick::TAPE_ERROR},
      {"finish with an object open", [](writer& w) { w.start_object(); },
       tarnwick::INCOMPLETE_ARRAY_OR_OBJECT},
      {"finish with arrays open", [](writer& w) { w.start_array().start_array().end_array(); },
       tarnwick::INCOMPLETE_ARRAY_OR_OBJECT},
      {"finish after a key", [](writer& w) { w.start_object().key("a"); },
       tarnwick::INCOMPLETE_ARRAY_OR_OBJECT},
      {"finish with nothing", [](writer&) {}, tarnwick::EMPTY},
      {"infinity", [&](writer& w) { w.start_array().value(inf).end_array(); }, tarnwick::NUMBER_ERROR},
      {"negative infinity", [&](writer& w) { w.value(-inf); }, tarnwick::NUMBER_ERROR},
      {"NaN", [](writer& w) { w.value(std::nan("")); }, tarnwick::NUMBER_ERROR},
      {"float infinity", [](writer& w) { w.value(std::numeric_limits<float>::infinity()); },
       tarnwick::NUMBER_ERROR},
      {"string with a lone continuation byte", [](writer& w) { w.value("a\x80"); }, tarnwick::UTF8_ERROR},
      {"string with a surrogate", [](writer& w) { w.value("\xED\xA0\x80"); }, tarnwick::UTF8_ERROR},
      {"long string with a truncated sequence",
       [](writer& w) { w.value(std::string(100, 'a') + "\xE2\x82"); }, tarnwick::UTF8_ERROR},
      {"key with an overlong form", [](writer& w) { w.start_object().key("\xC0\xAF").value(1); },
       tarnwick::UTF8_ERROR},
      {"raw_json that does not parse", [](writer& w) { w.raw_json("[1,"); }, tarnwick::TAPE_ERROR},
      {"raw_json with two values", [](writer& w) { w.raw_json("1 2"); }, tarnwick::TAPE_ERROR},
      {"raw_json with bad UTF-8", [](writer& w) { w.raw_json("\"\xFF\""); }, tarnwick::UTF8_ERROR},
      {"raw_json where a key is due", [](writer& w) { w.start_object().raw_json("1"); },
       tarnwick::TAPE_ERROR},
      {"element that refers to no value", [](writer& w) { w.value(tarnwick::dom::element()); },
       tarnwick::INCORRECT_TYPE},
      {"element without a document", [](writer& w) { w.value(tarnwick::dom::element(nullptr, 1)); },
       tarnwick::INCORRECT_TYPE},
      {"failed result", [](writer& w) {
         // Passing a failed result records that result's own error in the writer; the 0 it carries
         // must not be written.
         w.value(tarnwick::tarnwick_result<int>{0, tarnwick::NO_SUCH_FIELD});
       }, tarnwick::NO_SUCH_FIELD},
      {"the first error counts",
       [&](writer& w) { w.start_array().value(inf).key("a").value("\xFF").end_object(); },
       tarnwick::NUMBER_ERROR},
      {"calls after a fault change nothing",
       [](writer& w) { w.start_object().end_array().end_object(); }, tarnwick::TAPE_ERROR},
  };
  // Each case goes through both kinds of buffer: a caller's string ended with complete(), then the
  // writer's own buffer ended with finish(). Both must report the same code.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting with text in the string reveals both kinds of damage: a failed writer that clears
    // it and one that leaves partial output behind.
    std::string out = "kept";
    {
      // The inner scope destroys the writer before `out` is compared, because the string is only
      // certain to be back in its final state once the writer is gone.
      writer w(out);
      c.calls(w);
      EXPECT_EQ(w.complete(), c.code);
    }
    // The caller's string is as it was: no partial text.
    EXPECT_EQ(out, "kept");
    // No case expects SUCCESS, so a code that was never filled in shows up as a mismatch below.
    error_code code = tarnwick::SUCCESS;
    EXPECT_EQ(text_of(c.calls, &code), "");
    EXPECT_EQ(code, c.code);
  }
}

TEST(writer, error_is_visible_before_finish_and_fail_keeps_the_first) {
  writer w;
  w.start_array();
  EXPECT_EQ(w.error(), tarnwick::SUCCESS);
  // The depth counts containers still open, so a single start_array() gives 1.
  EXPECT_EQ(w.depth(), 1u);
  w.end_object();
  EXPECT_EQ(w.error(), tarnwick::TAPE_ERROR);
  // MEMALLOC differs from the error already recorded, so an overwrite would be seen in the next
  // check.
  w.fail(tarnwick::MEMALLOC);
  EXPECT_EQ(w.error(), tarnwick::TAPE_ERROR);
  EXPECT_EQ(w.finish().error, tarnwick::TAPE_ERROR);
  // After finish() the writer is fresh again.
  EXPECT_EQ(w.error(), tarnwick::SUCCESS);
  w.value(true);
  EXPECT_EQ(w.finish().value, "true");
}

TEST(writer, appends_to_the_callers_string_and_gives_it_back_when_dropped) {
  std::string out = "[";
  {
    writer w(out);
    w.start_array().value(1).end_array();
    // Completing the text is what permits another root value; without this call value(2) would be
    // a second root in the same text and fail with TAPE_ERROR.
    ASSERT_EQ(w.complete(), tarnwick::SUCCESS);
    EXPECT_EQ(w.view(), "[1]");
    // A second text goes after the first.
    w.value(2);
    ASSERT_EQ(w.complete(), tarnwick::SUCCESS);
    // The view covers only the latest text, although the string now holds the opening bracket, [1]
    // and 2.
    EXPECT_EQ(w.view(), "2");
  }
  EXPECT_EQ(out, "[[1]2");
  {
    writer w(out);
    w.start_object().key("unfinished");
    // Destroyed without complete(): the work space goes.
  }
  EXPECT_EQ(out, "[[1]2");
  {
    writer w(out);
    w.start_array().value("x");
    // Drops the open array and its "x" but not the text that was in the string beforehand. The 3
    // that follows is then a root value of its own, and the string grows from [[1]2 to [[1]23.
    w.reset();
    w.value(3);
    EXPECT_EQ(w.finish().value, "3");
  }
  EXPECT_EQ(out, "[[1]23");
}

// Strings and keys are escaped exactly as to_json escapes them: every byte
// value, in runs long and short, at every position of an eight-byte word.
TEST(writer, strings_escape_as_to_json_does) {
  std::vector<std::string> strings;
  std::string every;
  // Only ASCII can be added byte by byte. Bytes from 0x80 up are invalid alone and would fail with
  // UTF8_ERROR, so the next line adds them as complete sequences of two, three and four bytes.
  for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
  every += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F";
  strings.push_back(every);
  std::mt19937_64 rng(21);
  // Bytes that need escaping are mixed with plain ones so that runs of both kinds start and stop
  // at varying offsets. The array has no terminating NUL, so its sizeof is exactly the number of
  // choices.
  const char alphabet[] = {'a', '"', '\\', '\n', '\x01', '\x1f', ' ', '/', 'z', '\t'};
  for (int k = 0; k < 300; ++k) {
    std::string s;
    // Lengths run from 0 to 39, so empty keys and values can occur as well.
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
    strings.push_back(s);
  }
  tarnwick::parser p;
  for (const std::string& s : strings) {
    writer w;
    w.start_object().key(s).value(s).end_object();
    const std::string text = w.finish().value;
    auto doc = p.parse(text.data(), text.size());
    ASSERT_EQ(doc.error, tarnwick::SUCCESS) << text;
    // Parsing the text and serialising it again must reproduce it byte for byte, which ties the
    // two escaping routines together; the lookup below then proves that the key and the value
    // decode to the original string.
    EXPECT_EQ(tarnwick::to_json(doc.value), text);
    auto back = doc[s].get<std::string_view>();
    ASSERT_EQ(back.error, tarnwick::SUCCESS);
    EXPECT_EQ(back.value, s);
  }
}

// Doubles: the text of to_chars, so they read back as the very same double.
TEST(writer, doubles_round_trip) {
  std::mt19937_64 rng(7);
  tarnwick::parser p;
  for (int k = 0; k < 2000; ++k) {
    // Random bit patterns reach all exponents, including very small and very large magnitudes,
    // which drawing from a numeric range would hardly do.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Patterns with all exponent bits set are infinities or NaN, which the writer refuses with
    // NUMBER_ERROR.
    if (!std::isfinite(d)) continue;
    writer w;
    w.value(d);
    const std::string text = w.finish().value;
    char expected[32];
    // to_chars returns the end of the text, and the string is built from that range, so no
    // terminator is relied on.
    char* end = tarnwick::internal::to_chars(expected, expected + sizeof expected, d);
    EXPECT_EQ(text, std::string(expected, end));
    auto back = p.parse(text.data(), text.size()).get<double>();
    ASSERT_EQ(back.error, tarnwick::SUCCESS) << text;
    // Comparing the bytes is stricter than ==, which would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::memcmp(&back.value, &d, sizeof d), 0) << text;
  }
}

// No recursion and no depth limit: a million levels, mixed.
TEST(writer, nests_as_deep_as_memory_allows) {
  const size_t depth = 1000000;
  writer w;
  for (size_t i = 0; i < depth; ++i) {
    if (i % 3 == 0) {
      w.start_object().key("k");
    } else {
      w.start_array();
    }
  }
  EXPECT_EQ(w.depth(), depth);
  w.value(0);
  // Closes from the innermost level outwards, with the same i % 3 rule as the opening loop, so
  // each close matches its container. Testing before the decrement lets the unsigned index reach 0
  // without wrapping.
  for (size_t i = depth; i-- > 0;) {
    if (i % 3 == 0) {
      w.end_object();
    } else {
      w.end_array();
    }
  }
  auto r = w.finish();
  ASSERT_EQ(r.error, tarnwick::SUCCESS);
  // Levels 0, 3, 6 and so on are objects, so the count is rounded up: 1000002 / 3 = 333334.
  const size_t objects = (depth + 2) / 3;
  // An object opens with the five bytes {"k": and an array with one; each level closes with one
  // byte, and the innermost 0 adds the last. That is 1666670 + 666666 + 1000000 + 1 = 3333337.
  ASSERT_EQ(r.value.size(), objects * 5 + (depth - objects) + depth + 1);
  EXPECT_EQ(r.value.substr(0, 9), "{\"k\":[[{\"");
  const size_t opens = objects * 5 + (depth - objects);
  // The innermost level, 999999, is divisible by 3 and so an object; the level around it is an
  // array. Five bytes before the end of the opening part, the text therefore reads {"k":0}].
  EXPECT_EQ(r.value.substr(opens - 5, 8), "{\"k\":0}]");
  EXPECT_EQ(r.value.substr(r.value.size() - 3), "]]}");
  // A close of the wrong kind deep down is still caught.
  writer bad;
  for (size_t i = 0; i < 200; ++i) bad.start_array();
  bad.start_object().end_object();
  // This leaves 100 of the 200 arrays open, so the end_object() below meets an array. TAPE_ERROR
  // is expected rather than INCOMPLETE_ARRAY_OR_OBJECT because the wrong close is recorded before
  // finish() sees the open levels.
  for (size_t i = 0; i < 100; ++i) bad.end_array();
  bad.end_object();
  EXPECT_EQ(bad.finish().error, tarnwick::TAPE_ERROR);
}

TEST(writer, elements_are_written_as_to_json_writes_them) {
  // The input is already compact and its numbers are in the form the writer uses, so it can be
  // expected unchanged inside the output.
  const std::string json = R"({"a":[1,-2,3.5,"x\ny",true,null,{}],"b":{"c":18446744073709551615}})";
  tarnwick::parser p;
  auto doc = p.parse(json.data(), json.size());
  ASSERT_EQ(doc.error, tarnwick::SUCCESS);
  writer w;
  // Mixes bare elements with doc["b"], which is passed as a result without being unpacked; a
  // successful result is written as its value. The plain 1 checks that commas stay right between
  // elements and ordinary values.
  w.start_array().value(doc.value).value(doc["a"].value).value(1).value(doc["b"]).end_array();
  EXPECT_EQ(w.finish().value, "[" + json + "," + tarnwick::to_json(doc["a"]) + ",1," +
                                  tarnwick::to_json(doc["b"]) + "]");
}

TEST(writer, raw_json_is_validated_and_appended_without_whitespace) {
  writer w;
  w.start_object();
  // Whitespace between tokens goes, but the space inside "a b" stays. Numbers keep their spelling:
  // 2.50e3 is not turned into another form of 2500.
  w.key("raw").raw_json(" [ 1 , 2.50e3 , \"a b\" , { \"k\" : null } ] ");
  // Thirty digits exceed any 64-bit integer, yet they must pass through unchanged.
  w.key("big").raw_json("123456789012345678901234567890");
  // A leading byte order mark is accepted but not copied, since it would otherwise land in the
  // middle of the text.
  w.key("bom").raw_json("\xEF\xBB\xBF" "true");
  w.end_object();
  EXPECT_EQ(w.finish().value,
            "{\"raw\":[1,2.50e3,\"a b\",{\"k\":null}],\"big\":123456789012345678901234567890,"
            "\"bom\":true}");
}

}  // namespace
