// The host API: padded strings, parser (both parse forms, capacity limit,
// big integers, chosen kernels, error offsets) and document streams.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// A canonical text of an element, for comparing documents by value.
void render(const dom::element& e, std::string& out) {
  // Kinds are kept apart by a prefix: u for uint64, d for double, Z for a big integer, none for
  // int64. A number stored as the wrong kind therefore compares unequal even when its value is
  // right. Strings and keys are written unescaped, so the result is for comparison and need not be
  // valid JSON.
  switch (e.kind()) {
    case dom::kind_array: {
      out += '[';
      bool first = true;
      for (dom::element child : e.as_array().value) {
        if (!first) out += ',';
        first = false;
        render(child, out);
      }
      out += ']';
      break;
    }
    case dom::kind_object: {
      out += '{';
      bool first = true;
      for (dom::member field : e.as_object().value) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += field.key;
        out += "\":";
        render(field.value, out);
      }
      out += '}';
      break;
    }
    case dom::kind_string:
      out += '"';
      out += e.as_string().value;
      out += '"';
      break;
    case dom::kind_int64:
      out += std::to_string(e.as_int64().value);
      break;
    case dom::kind_uint64:
      out += "u" + std::to_string(e.as_uint64().value);
      break;
    case dom::kind_double: {
      const double d = e.as_double().value;
      uint64_t bits;
      // The double is written as its bit pattern, which avoids decimal rounding and tells -0.0
      // from 0.0.
      std::memcpy(&bits, &d, 8);
      out += "d" + std::to_string(bits);
      break;
    }
    case dom::kind_bool:
      out += e.as_bool().value ? "true" : "false";
      break;
    case dom::kind_null:
      out += "null";
      break;
    case dom::kind_big_integer:
      out += "Z";
      out += e.as_big_integer().value;
      break;
  }
}

std::string render(const dom::element& e) {
  std::string out;
  render(e, out);
  return out;
}

// What parsing a text alone gives: its rendering or its error.
std::string alone(parser& p, std::string_view text) {
  // The padded copy lives only for this call and callers go on to reuse p, so the outcome is
  // handed back as a string and not as an element.
  const padded_string input(text);
  auto r = p.parse(input);
  if (r.error != SUCCESS) return std::string("error ") + error_message(r.error);
  return render(r.value);
}

// Errors take the same form as in alone(), so entries of the two can be compared directly. The
// loop does not stop at an error itself: if the stream went on after one, the extra entries would
// show up in the comparison.
std::vector<std::string> streamed(parser& p, const padded_string& input, size_t batch) {
  std::vector<std::string> out;
  for (tarnwick_result<dom::element> doc : p.parse_stream(input, batch)) {
    if (doc.error != SUCCESS) {
      out.push_back(std::string("error ") + error_message(doc.error));
    } else {
      out.push_back(render(doc.value));
    }
  }
  return out;
}

// ---- padded_string ----

TEST(padded_string, copies_and_pads_with_zeros) {
  const std::string text = "[1,2,3]";
  padded_string s(text);
  ASSERT_EQ(s.size(), text.size());
  EXPECT_EQ(s.view(), text);
  // The padding lies past size() but must be readable, and zero.
  for (size_t i = 0; i < TARNWICK_PADDING; ++i) EXPECT_EQ(s.data()[text.size() + i], '\0');
  // The explicit length wins over the literal's own: only two of the three characters are taken.
  padded_string t("abc", 2);
  EXPECT_EQ(t.view(), "ab");
  // An empty text still owns a buffer, for its padding, while a default-constructed string has
  // none and its data() is null.
  padded_string empty_text(std::string_view(""));
  EXPECT_EQ(empty_text.size(), 0u);
  EXPECT_NE(empty_text.data(), nullptr);
  padded_string none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

TEST(padded_string, moves) {
  padded_string a(std::string_view("xyz"));
  const char* data = a.data();
  padded_string b(std::move(a));
  // The same pointer shows that the buffer changed hands without a copy. The moved-from string is
  // then inspected on purpose: it must be left null and empty.
  EXPECT_EQ(b.data(), data);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  padded_string c;
  c = std::move(b);
  EXPECT_EQ(c.view(), "xyz");
  EXPECT_EQ(b.size(), 0u);
}

TEST(padded_string, blank_of_a_length_is_zeroed_and_fillable) {
  // The size_t argument selects the constructor that takes a length and no text.
  padded_string blank(size_t{5});
  ASSERT_EQ(blank.size(), 5u);
  for (size_t i = 0; i < 5 + TARNWICK_PADDING; i++) EXPECT_EQ(blank.data()[i], 0) << i;
  // Exactly five bytes are copied, without a terminator, so the zero padding behind them stays as
  // it was.
  std::memcpy(blank.data(), "[1,2]", 5);
  tarnwick::parser p;
  EXPECT_EQ(p.parse(blank).error, SUCCESS);
}

TEST(padded_string, allocation_failure_throws_like_std_string) {
  // The failure is armed anew for each construction and switched off with 0 before the SIZE_MAX
  // cases, whose bad_alloc has to come from the size itself.
  internal::fail_nth_allocation(1);
  EXPECT_THROW(padded_string(std::string_view("abc")), std::bad_alloc);
  internal::fail_nth_allocation(1);
  EXPECT_THROW(padded_string(size_t{16}), std::bad_alloc);
  internal::fail_nth_allocation(0);
  // Adding the padding to SIZE_MAX would wrap around to a small size, and the literal has only its
  // terminator to read, so the length must be refused before anything is copied.
  EXPECT_THROW(padded_string("", SIZE_MAX), std::bad_alloc);
  EXPECT_THROW(padded_string(SIZE_MAX), std::bad_alloc);
}

// ---- parser ----

class host_parser_test : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const implementation* kernel_ptr() const { return tarnwick_test::kernel(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(kernels, host_parser_test,
                         testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

TEST_P(host_parser_test, both_parse_forms_agree) {
  parser p(kernel_ptr());
  EXPECT_EQ(p.kernel(), kernel_ptr());
  const std::string text = "{\"a\":[1,2.5,\"x\\n\"],\"b\":null,\"c\":true}";
  // 0x4004000000000000 is the bit pattern of 2.5, which render() writes in decimal after the d.
  // The escaped \n of the input appears here as a real line feed.
  const std::string want = "{\"a\":[1,d" + std::to_string(0x4004000000000000ull) +
                           ",\"x\n\"],\"b\":null,\"c\":true}";
  EXPECT_EQ(alone(p, text), want);
  // The caller's buffer ends right before an inaccessible page: the parser
  // copies it and reads nothing past it.
  tarnwick_test::guarded_buffer buf(text, 0);
  auto r = p.parse(reinterpret_cast<const char*>(buf.data()), text.size());
  ASSERT_EQ(r.error, SUCCESS);
  EXPECT_EQ(render(r.value), want);
  // The copy buffer is reused for a shorter text and grown for a longer one.
  EXPECT_EQ(render(p.parse("[7]", 3).value), "[7]");
  const std::string longer = "[" + std::string(5000, ' ') + "8]";
  EXPECT_EQ(render(p.parse(longer.data(), longer.size()).value), "[8]");
  EXPECT_EQ(p.parse("", 0).error, EMPTY);
  // With length 0 a null pointer counts as an empty text.
  EXPECT_EQ(p.parse(nullptr, 0).error, EMPTY);
}

TEST_P(host_parser_test, capacity_limit) {
  parser p(kernel_ptr(), 10);
  EXPECT_EQ(p.max_capacity(), 10u);
  // The limit is inclusive and counts bytes: the first text has exactly 10, the second 11.
  const padded_string fits("[1,2,3,44]"), too_long("[1,2,3,444]");
  EXPECT_EQ(p.parse(fits).error, SUCCESS);
  EXPECT_EQ(p.parse(too_long).error, CAPACITY);
  EXPECT_EQ(p.parse("[1,2,3,444]", 11).error, CAPACITY);
  // Beyond 32-bit indexes: refused before the buffer is read or copied.
  parser big(kernel_ptr());
  EXPECT_EQ(big.max_capacity(), 0xFFFFFFFFu);
  char one = '1';
  // 2^32 is one more than the largest capacity, and only a single byte really stands behind the
  // pointer.
  EXPECT_EQ(big.parse(&one, size_t{1} << 32).error, CAPACITY);
  parser clamped(kernel_ptr(), SIZE_MAX);
  EXPECT_EQ(clamped.max_capacity(), 0xFFFFFFFFu);
  // The parser grows on demand, within its limit.
  parser growing(kernel_ptr(), 1 << 20);
  // The last size is small again, so a parser that has grown is also tried on a short text.
  for (size_t n : {10, 1000, 100000, 10}) {
    const std::string text = "[" + std::string(n, ' ') + "1]";
    EXPECT_EQ(alone(growing, text), "[1]");
  }
}

TEST_P(host_parser_test, big_integer_switch) {
  parser p(kernel_ptr());
  EXPECT_FALSE(p.keep_big_integers());
  const std::string text = "[123456789012345678901234567890]";
  EXPECT_EQ(p.parse(text.data(), text.size()).error, BIGINT_ERROR);
  p.set_keep_big_integers(true);
  auto r = p.parse(text.data(), text.size());
  ASSERT_EQ(r.error, SUCCESS);
  // A kept big integer is given back as its digits, none of them lost.
  EXPECT_EQ(render(r.value), "[Z123456789012345678901234567890]");
  // Twenty digits from 2^64 up are big integers too; below 2^64 they fit.
  const std::string twenty = "[18446744073709551615,18446744073709551616,99999999999999999999]";
  EXPECT_EQ(alone(p, twenty), "[u18446744073709551615,Z18446744073709551616,Z99999999999999999999]");
  p.set_keep_big_integers(false);
  // The switch works in both directions on one parser and applies from the next parse on.
  EXPECT_EQ(p.parse(twenty.data(), twenty.size()).error, BIGINT_ERROR);
  // The same refusal when the number is the whole document and not an array element.
  EXPECT_EQ(p.parse("18446744073709551616", 20).error, BIGINT_ERROR);
}

TEST_P(host_parser_test, depth_limit) {
  // With a limit of 3, two nested arrays pass and a third is refused. The error offset 2 is that
  // of the third opening bracket.
  parser p(kernel_ptr(), 1000, 3);
  EXPECT_EQ(p.max_depth(), 3u);
  EXPECT_EQ(alone(p, "[[1]]"), "[[1]]");
  EXPECT_EQ(p.parse("[[[1]]]", 7).error, DEPTH_ERROR);
  EXPECT_EQ(p.error_offset(), 2u);
}

TEST_P(host_parser_test, error_offsets) {
  struct case_t {
    const char* json;
    error_code code;
    size_t offset;
  };
  const case_t cases[] = {
      {"[1,2,{\"a\":tru}]", T_ATOM_ERROR, 10},
      {"[1,]", TAPE_ERROR, 3},
      {"[1 2]", TAPE_ERROR, 3},
      {"{\"a\" 1}", TAPE_ERROR, 5},
      {"{\"a\":1,}", TAPE_ERROR, 7},
      {"[1] 2", TAPE_ERROR, 4},
      {"[1] [2]", TAPE_ERROR, 4},
      {"[[1]", TAPE_ERROR, 4},
      // Cut off: the input's length, not the last structural character.
      {"{\"a\": 1", TAPE_ERROR, 7},
      {"[1,2", TAPE_ERROR, 4},
      {"[", TAPE_ERROR, 1},
      {"{\"a\"", TAPE_ERROR, 4},
      {"[{\"a\":[1,{", TAPE_ERROR, 10},
      {"  [1,\n", TAPE_ERROR, 6},
      // Unbalanced but not cut off: where the structure breaks.
      {"[1}", TAPE_ERROR, 2},
      {"{\"a\":1 ]", TAPE_ERROR, 7},
      {"{\"a\" 1, 2", TAPE_ERROR, 5},
      {"[1]]]", TAPE_ERROR, 3},
      {"{}{", TAPE_ERROR, 2},
      {"[+1]", NUMBER_ERROR, 1},
      {"[1, \"\\x\"]", STRING_ERROR, 4},
      {"  x", TAPE_ERROR, 2},
      {"[\"abc", UNCLOSED_STRING, 1},
      {"[\"a\", \"b\", \"c]", UNCLOSED_STRING, 11},
      {"[1, \"a\x01" "b\"]", UNESCAPED_CHARS, 6},
      {"[\"ok\", \"\xff\"]", UTF8_ERROR, 8},
      {"[\"\xc3\xa9\", \"\xe0\x80\x80\"]", UTF8_ERROR, 8},
      {"[1]", SUCCESS, 0},
  };
  // One parser serves all the cases, so the final valid text also shows that a success resets the
  // offset left by the failures before it.
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = p.parse(c.json, std::strlen(c.json));
    EXPECT_EQ(r.error, c.code);
    // Offsets count bytes from 0 and name the start of the faulty token: in the first case `tru`
    // begins at byte 10.
    EXPECT_EQ(p.error_offset(), c.offset);
  }
}

TEST_P(host_parser_test, error_locations) {
  struct case_t {
    std::string json;
    error_code code;
    size_t line;
    size_t column;
  };
  // Lines and columns start at 1, and a success reports 1, 1. In the third case the fault is at
  // byte 9 and its line starts at byte 2, so the column is 9 - 2 + 1 = 8.
  const case_t cases[] = {
      {"[1]", SUCCESS, 1, 1},
      {"[1,]", TAPE_ERROR, 1, 4},
      {"{\n  \"a\": tru\n}", T_ATOM_ERROR, 2, 8},
      {"[\n1,\n2,\n", TAPE_ERROR, 4, 1},
      {"{\"a\":\n 1", TAPE_ERROR, 2, 3},
      // Columns count bytes, carriage returns included.
      {"[\"\xc3\xa9\",\r\n \"\xff\"]", UTF8_ERROR, 2, 3},
      // A byte-order mark counts as the three bytes it is.
      {"\xef\xbb\xbf[1 2]", TAPE_ERROR, 1, 7},
      {"\xef\xbb\xbf\n\n[1,", TAPE_ERROR, 3, 4},
  };
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(p.parse(c.json.data(), c.json.size()).error, c.code);
    text_location at = p.error_location();
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
    // The padded form must lead to the same place as the pointer and length form.
    const padded_string input(c.json);
    EXPECT_EQ(p.parse(input).error, c.code);
    at = p.error_location();
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
  // A stream: the location in the whole buffer.
  const padded_string lines(std::string_view("{\"id\": 1}\n{\"id\": 2,}\n"));
  size_t documents = 0;
  for (auto doc : p.parse_stream(lines)) {
    // The location is read after the loop, so it has to outlive the iteration. The second line
    // starts at byte 10 and its stray brace is the tenth byte of it.
    if (doc.error != SUCCESS) break;
    ++documents;
  }
  EXPECT_EQ(documents, 1u);
  EXPECT_EQ(p.error_location().line, 2u);
  EXPECT_EQ(p.error_location().column, 10u);
}

TEST(error_location, locate_counts_line_feeds_and_bytes) {
  struct case_t {
    std::string_view text;
    size_t offset;
    size_t line;
    size_t column;
  };
  // An offset past the end is treated as the end, so 99 in "abc" gives column 4 just as 3 does. A
  // line feed belongs to the line it closes; the byte after it is column 1 of the next.
  const case_t cases[] = {
      {"", 0, 1, 1},
      {"", 5, 1, 1},
      {"abc", 0, 1, 1},
      {"abc", 2, 1, 3},
      {"abc", 3, 1, 4},
      {"abc", 99, 1, 4},
      {"\n", 0, 1, 1},
      {"\n", 1, 2, 1},
      {"ab\ncd", 4, 2, 2},
      {"a\r\nb", 1, 1, 2},
      {"a\r\nb", 3, 2, 1},
      {"\n\n\nx", 3, 4, 1},
      {"\xc3\xa9\xc3\xa9x", 4, 1, 5},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset));
    const text_location at = locate(c.text.data(), c.text.size(), c.offset);
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
  // A null text of size 0 is accepted and gives the first line.
  EXPECT_EQ(locate(nullptr, 0, 0).line, 1u);
}

TEST_P(host_parser_test, byte_order_mark_is_skipped) {
  const std::string mark = "\xef\xbb\xbf";
  struct case_t {
    std::string json;
    error_code code;
    size_t offset;
  };
  // Offsets include the mark: the bracket at byte 3 of "[1,]" is reported at 6. EMPTY and SUCCESS
  // still report 0, not 3.
  const case_t cases[] = {
      {mark + "{\"a\":[1,2]}", SUCCESS, 0},
      {mark + "  7", SUCCESS, 0},
      {mark + "\"text\"", SUCCESS, 0},
      {mark, EMPTY, 0},
      {mark + " \n", EMPTY, 0},
      {mark + "[1,]", TAPE_ERROR, 6},
      {mark + "x", TAPE_ERROR, 3},
      {mark + "[\"a", UNCLOSED_STRING, 4},
      {mark + "[\"\xff\"]", UTF8_ERROR, 5},
      // Only one mark, and only a whole one, at the very start.
      {mark + mark + "[1]", TAPE_ERROR, 3},
      {"[1]" + mark, TAPE_ERROR, 3},
      {" " + mark + "[1]", TAPE_ERROR, 1},
  };
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = p.parse(c.json.data(), c.json.size());
    EXPECT_EQ(r.error, c.code) << error_message(r.error);
    EXPECT_EQ(p.error_offset(), c.offset);
    if (c.code == SUCCESS) {
      // substr(3) drops the mark, so the document must render the same with and without it.
      EXPECT_EQ(alone(p, c.json), alone(p, c.json.substr(3)));
    }
    const padded_string input(c.json);
    EXPECT_EQ(p.parse(input).error, c.code);
    EXPECT_EQ(p.error_offset(), c.offset);
  }
  // Streams skip it before their first document; offsets count it.
  const padded_string lines(mark + "{\"id\": 1}\n{\"id\": 2}\n[3,]");
  std::vector<size_t> offsets;
  std::vector<error_code> errors;
  // Seven bytes is less than either of the first two documents, so the mark must be skipped once
  // and the offsets stay right while documents span batches.
  auto stream = p.parse_stream(lines, 7);
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    // The offset is recorded for the faulty document too: 23 is where "[3,]" starts, whereas
    // error_offset() below names the bracket inside it, 23 + 3 = 26.
    offsets.push_back(it.current_offset());
    errors.push_back((*it).error);
  }
  EXPECT_EQ(offsets, (std::vector<size_t>{3, 13, 23}));
  EXPECT_EQ(errors, (std::vector<error_code>{SUCCESS, SUCCESS, TAPE_ERROR}));
  EXPECT_EQ(p.error_offset(), 26u);
  const padded_string only_mark(mark);
  size_t documents = 0;
  // An error would add 100, so a sum of 0 means that the stream gave neither a document nor an
  // error.
  for (auto doc : p.parse_stream(only_mark)) documents += doc.error == SUCCESS ? 1 : 100;
  EXPECT_EQ(documents, 0u);
}

TEST(host_parser, unrunnable_kernels_are_refused) {
  for (const std::string& name : tarnwick_test::kernel_names()) {
    // Only kernels this machine cannot run are tested here; where it can run them all, the loop
    // checks nothing. Constructing the parser is allowed, and the refusal comes from parse().
    if (tarnwick_test::kernel_runnable(name)) continue;
    SCOPED_TRACE(name);
    parser p(tarnwick_test::kernel(name));
    EXPECT_EQ(p.parse("[1]", 3).error, UNSUPPORTED_ARCHITECTURE);
  }
  // Without a kernel argument the parser picks one itself, and that one must be runnable.
  parser active;
  EXPECT_EQ(active.parse("[1]", 3).error, SUCCESS);
  EXPECT_NE(active.kernel(), nullptr);
}

TEST(host_parser, memory_failures_leave_a_usable_parser) {
  const std::string text = "{\"a\":[1,2,3],\"b\":\"text\"}";
  // Each allocation of a first parse in turn: the index array, the depth
  // arrays, the document's buffers, the copy.
  for (uint64_t nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    // A new parser for each round, because one that has already parsed would hold its buffers and
    // might not reach the nth allocation.
    parser p;
    internal::fail_nth_allocation(nth);
    auto r = p.parse(text.data(), text.size());
    // Switched off before the second parse: a failure that has not struck yet would otherwise hit
    // that one.
    internal::fail_nth_allocation(0);
    // Both outcomes are accepted because the parse may make fewer than nth allocations, in which
    // case nothing fails.
    EXPECT_TRUE(r.error == SUCCESS || r.error == MEMALLOC) << error_message(r.error);
    auto again = p.parse(text.data(), text.size());
    ASSERT_EQ(again.error, SUCCESS);
    EXPECT_EQ(render(again.value), "{\"a\":[1,2,3],\"b\":\"text\"}");
  }
}

// ---- Streams ----

class stream_test : public host_parser_test {};

// The parameters given to host_parser_test do not carry over to a derived fixture, so this suite
// needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(kernels, stream_test, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// The documents of a stream against each parsed alone, for every batch size
// from 1 to the whole input.
void expect_stream_equals_alone(parser& p, const std::vector<std::string>& docs,
                                const std::string& separator, bool trailing) {
  std::string text;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (i) text += separator;
    text += docs[i];
  }
  if (trailing) text += separator;
  std::vector<std::string> want;
  // Expected results are collected as strings before the streaming starts, since both use the same
  // parser.
  for (const std::string& d : docs) want.push_back(alone(p, d));
  const padded_string input(text);
  // The smallest batches cut inside tokens, strings and multi-byte characters; the last is larger
  // than the whole input.
  for (size_t batch = 1; batch <= text.size() + 1; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch) + " of " + text);
    ASSERT_EQ(streamed(p, input, batch), want);
  }
}

TEST_P(stream_test, documents_as_if_parsed_alone) {
  parser p(kernel_ptr());
  // Chosen for awkward cuts: multi-byte characters, an escaped quote, a string that ends in an
  // escaped backslash, and scalars, whose end shows only in what follows them.
  const std::vector<std::string> docs = {
      "{\"a\":1,\"b\":[true,false,null]}", "[1,2,3]", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"",
      "12345", "-0.125", "true", "{}", "[]", "null", "{\"k\\\"q\":\"v\\\\\"}",
      "[\"\xe2\x82\xac\xe2\x82\xac\",{\"\xc3\xa9\":[[]]}]", "18446744073709551615",
  };
  for (const char* sep : {" ", "\n", "\r\n\t ", ""}) {
    SCOPED_TRACE(std::string("separator '") + sep + "'");
    // Scalars run together without a separator; keep those apart.
    std::vector<std::string> use = docs;
    if (std::string(sep).empty()) {
      use = {"{\"a\":1}", "[1,2]", "\"x\"", "{}", "[\"\xc3\xa9\"]", "\"\\u00e9\""};
    }
    expect_stream_equals_alone(p, use, sep, false);
    expect_stream_equals_alone(p, use, sep, true);
  }
}

TEST_P(stream_test, scalars_cut_by_a_batch_stay_whole) {
  parser p(kernel_ptr());
  // A number cut in two can still be valid: "23" split after the 2 would come out as 2 and 3
  // without any error, so only the comparison with alone() reveals it.
  expect_stream_equals_alone(p, {"1", "23", "456", "-7890", "true", "false", "null", "1.5e10"},
                             " ", false);
}

TEST_P(stream_test, generated_documents) {
  parser p(kernel_ptr());
  std::vector<std::string> docs;
  for (uint64_t seed = 100; seed < 108; ++seed) docs.push_back(tarnwick_test::random_json(seed, 150));
  std::string text;
  std::vector<std::string> want;
  for (const std::string& d : docs) {
    text += d + "\n";
    want.push_back(alone(p, d));
  }
  const padded_string input(text);
  for (size_t batch : {1, 7, 50, 64, 100, 151, 333, 1000, 1 << 20}) {
    SCOPED_TRACE(batch);
    EXPECT_EQ(streamed(p, input, batch), want);
  }
}

TEST_P(stream_test, corpus_documents_cut_by_batches) {
  TARNWICK_REQUIRE_DATA();
  parser p(kernel_ptr());
  std::string text;
  std::vector<std::string> want;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json", "twitter.json"}) {
    auto doc = tarnwick_test::read_file(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(doc.has_value());
    // Nothing is put between the files, so each document follows directly on whatever the previous
    // file ends with. The first file comes again at the end, at a different offset.
    text += *doc;
    want.push_back(alone(p, *doc));
  }
  const padded_string input(text);
  for (size_t batch : {4093, 65536, 1 << 20}) {
    SCOPED_TRACE(batch);
    EXPECT_EQ(streamed(p, input, batch), want);
  }
}

TEST_P(stream_test, errors_end_the_stream) {
  parser p(kernel_ptr());
  struct case_t {
    const char* text;
    // The error must be the last entry: a "[3]" after the fault is never yielded.
    std::vector<std::string> want;
    size_t error_offset;
  };
  // Some rows call alone() to get their expected text, so p has to exist before the table. They
  // keep strings, which later parses with p cannot change.
  const case_t cases[] = {
      {"[1] [2,] [3]", {"[1]", "error " + std::string(error_message(TAPE_ERROR))}, 7},
      {"[1] {\"a\" 2} [3]", {"[1]", "error " + std::string(error_message(TAPE_ERROR))}, 9},
      {"1 tru 3", {"1", "error " + std::string(error_message(T_ATOM_ERROR))}, 2},
      // Cut off by the end of the input: the error of that text alone, at
      // the input's end.
      {"[1] [2", {"[1]", alone(p, "[2")}, 6},
      {"[1] \"ab", {"[1]", alone(p, "\"ab")}, 4},
      {"{\"a\":1} {\"b\"", {"{\"a\":1}", alone(p, "{\"b\"")}, 12},
      // Faults that stage 1 finds: the documents before them still come.
      {"[1] [2] [\"\xff\"] [3]", {"[1]", "[2]", "error " + std::string(error_message(UTF8_ERROR))}, 10},
      {"[1] \"a\x01\" [3]", {"[1]", "error " + std::string(error_message(UNESCAPED_CHARS))}, 6},
      {"[1][\"\xff\"]", {"[1]", "error " + std::string(error_message(UTF8_ERROR))}, 5},
  };
  for (const case_t& c : cases) {
    const padded_string input{std::string_view(c.text)};
    for (size_t batch : {1, 2, 3, 5, 8, 100}) {
      SCOPED_TRACE(std::string(c.text) + " batch " + std::to_string(batch));
      EXPECT_EQ(streamed(p, input, batch), c.want);
      // Offsets are relative to the whole input, not to the batch in which the fault was found, so
      // one value holds for all batch sizes.
      EXPECT_EQ(p.error_offset(), c.error_offset);
    }
  }
}

TEST_P(stream_test, empty_and_blank_inputs_yield_nothing) {
  parser p(kernel_ptr());
  for (const char* text : {"", " ", "\n\n\t  \r\n"}) {
    SCOPED_TRACE(text);
    // The braces are needed: with parentheses this line would declare a function that takes a
    // string_view named text.
    const padded_string input{std::string_view(text)};
    for (size_t batch : {1, 2, 1 << 20}) EXPECT_TRUE(streamed(p, input, batch).empty());
  }
  // A default-constructed string has a null data pointer, and streaming it must simply yield
  // nothing.
  padded_string none;
  EXPECT_TRUE(streamed(p, none, 10).empty());
}

TEST_P(stream_test, batches_grow_for_large_documents) {
  parser p(kernel_ptr());
  // This document is 8004 bytes long, against a starting batch of 16.
  const std::string big = "[" + std::string(3000, ' ') + "\"" + std::string(5000, 'x') + "\"]";
  const padded_string input(big + " [1] " + big);
  auto stream = p.parse_stream(input, 16);
  std::vector<std::string> got;
  for (auto doc : stream) got.push_back(doc.error == SUCCESS ? render(doc.value) : "error");
  const std::string want_big = "[\"" + std::string(5000, 'x') + "\"]";
  EXPECT_EQ(got, (std::vector<std::string>{want_big, "[1]", want_big}));
  // Read after the loop, when the batch must have grown to hold the large document.
  EXPECT_GE(stream.batch_size(), big.size());
}

TEST_P(stream_test, capacity_limit_applies_to_documents) {
  parser p(kernel_ptr(), 20);
  const padded_string input(std::string_view("[1] [2] [\"0123456789abcdefghij\"] [3]"));
  // The limit of 20 applies to each document, not to the 36 bytes of the whole input. The third
  // document has 24 bytes, so it gives CAPACITY and ends the stream before "[3]".
  EXPECT_EQ(streamed(p, input, 8), (std::vector<std::string>{"[1]", "[2]", "error " + std::string(error_message(CAPACITY))}));
}

TEST_P(stream_test, offsets_and_iterator_protocol) {
  parser p(kernel_ptr());
  const padded_string input(std::string_view("  [1]\n{\"a\":2}  3"));
  auto stream = p.parse_stream(input, 4);
  std::vector<size_t> offsets;
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    EXPECT_EQ((*it).error, SUCCESS);
    offsets.push_back(it.current_offset());
  }
  // Each offset is that of the document's first byte, with the white space before it skipped: the
  // array starts at 2 after two blanks, and the 3 stands at 15.
  EXPECT_EQ(offsets, (std::vector<size_t>{2, 6, 15}));
  // A finished stream stays finished.
  EXPECT_TRUE(stream.begin() == stream.end());
}

}  // namespace
