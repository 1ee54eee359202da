// Stage 2 in every kernel: grammar checks and their codes, tape shapes, root
// scalars at the end of the input, depth limits, the resume position and
// stage2_next.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parse_helpers.h"
#include "tarnwick/dom.h"
#include "support/test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dom;
using parse_test::kernel_run;

// The parameter is a kernel name, so a TEST_P body here runs once for a given name and passes it
// to make_parser or kernel_run through GetParam(). The expected codes, tapes and stop offsets
// carry no kernel-specific variants: the kernels must agree exactly.
class stage2_test : public testing::TestWithParam<std::string> {
 protected:
  // SetUp comes before the test body, so the kernel requirement is dealt with before a parser
  // object is built for that name.
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
};

// The names come from kernel_names() at run time rather than from a list here, so a kernel added
// there gets this whole suite without a change to this file.
INSTANTIATE_TEST_SUITE_P(kernels, stage2_test, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// `json` is a C string, so a case ends at its first 0 byte; an input that needs a raw 0 byte
// cannot be written in these tables.
struct case_t {
  const char* json;
  error_code code;
};

// Runs the texts through both stages with big integers not kept, which is why
// 100000000000000000000, above the uint64 maximum of 18446744073709551615, expects BIGINT_ERROR.
TEST_P(stage2_test, error_codes) {
  // Where a value is due, its first byte decides the code: 't' leads to T_ATOM_ERROR, '-' or a
  // digit to NUMBER_ERROR, 'x' to TAPE_ERROR. Inside an array a ',' in that place counts as a bad
  // number, as in "[,1]" and "[1,,2]", but ']' after a comma, as in "[1,]", is TAPE_ERROR, and so
  // is a lone "," at the root. Keep these distinctions when reordering checks in a kernel.
  const case_t cases[] = {
      {"[]", SUCCESS},
      {"{}", SUCCESS},
      {"true", SUCCESS},
      {"false", SUCCESS},
      {"null", SUCCESS},
      {" true ", SUCCESS},
      {"tru", T_ATOM_ERROR},
      {"truex", T_ATOM_ERROR},
      {"true1", T_ATOM_ERROR},
      {"fals", F_ATOM_ERROR},
      {"falsey", F_ATOM_ERROR},
      {"nul", N_ATOM_ERROR},
      {"nulll", N_ATOM_ERROR},
      {"[true,x]", TAPE_ERROR},
      {"[truex]", T_ATOM_ERROR},
      {"[fals]", F_ATOM_ERROR},
      {"[nulx]", N_ATOM_ERROR},
      {"[true]", SUCCESS},
      {"[false,null,true]", SUCCESS},
      {"[1 2]", TAPE_ERROR},
      {"[1,]", TAPE_ERROR},
      {"[+1]", NUMBER_ERROR},
      {"[.5]", NUMBER_ERROR},
      {"[,1]", NUMBER_ERROR},
      {"[1,,2]", NUMBER_ERROR},
      {"{\"a\" 1}", TAPE_ERROR},
      {"{\"a\":1,}", TAPE_ERROR},
      {"{1:2}", TAPE_ERROR},
      {"{\"a\":1 \"b\":2}", TAPE_ERROR},
      {"{\"a\":1,2:3}", TAPE_ERROR},
      {"{\"a\"}", TAPE_ERROR},
      {"[1] 2", TAPE_ERROR},
      {"[1] [2]", TAPE_ERROR},
      {"1 2", TAPE_ERROR},
      {"[1}", TAPE_ERROR},
      {"{\"a\":1]", TAPE_ERROR},
      {"[[1]", TAPE_ERROR},
      {"[1]]", TAPE_ERROR},
      {"[[]]]", TAPE_ERROR},
      {"]", TAPE_ERROR},
      {"}", TAPE_ERROR},
      {":", TAPE_ERROR},
      {",", TAPE_ERROR},
      {"x", TAPE_ERROR},
      {"[x]", TAPE_ERROR},
      {"[\"a\\x\"]", STRING_ERROR},
      {"[\"\\udc00\"]", STRING_ERROR},
      {"\"\\ud800\"", STRING_ERROR},
      {"{\"\\q\":1}", STRING_ERROR},
      {"-", NUMBER_ERROR},
      {"01", NUMBER_ERROR},
      {"[-]", NUMBER_ERROR},
      {"1.5e", NUMBER_ERROR},
      {"[100000000000000000000]", BIGINT_ERROR},
      {"-100000000000000000000", BIGINT_ERROR},
      {"[1,{\"a\":[{}]},[[]],\"x\"]", SUCCESS},
      // Runs of numbers, ended by every kind of byte.
      {"[1,2,x]", TAPE_ERROR},
      {"[1,2 3]", TAPE_ERROR},
      {"[1,2}", TAPE_ERROR},
      {"[1,2,]", TAPE_ERROR},
      {"[1,-]", NUMBER_ERROR},
      {"[-1,-2,tru]", T_ATOM_ERROR},
      {"[1,[2],3,\"a\",4,{},5]", SUCCESS},
      {"{\"a\":[1,2],\"b\":3}", SUCCESS},
      // Arrays of numbers inside arrays, and those that turn out to hold
      // something else after a comma.
      {"[[1,2],[3,4],[5]]", SUCCESS},
      {"[[1,\"a\"],[2]]", SUCCESS},
      {"[[1,[2]],3]", SUCCESS},
      {"[[1,{}],[2,[]]]", SUCCESS},
      {"[[1 2]]", TAPE_ERROR},
      {"[[1,]]", TAPE_ERROR},
      {"[[1,2}]", TAPE_ERROR},
      {"[[1,x]]", TAPE_ERROR},
      {"[[1,2]", TAPE_ERROR},
      {"[[-]]", NUMBER_ERROR},
      {"[[1,-]]", NUMBER_ERROR},
      {"[[1],tru]", T_ATOM_ERROR},
      {"[[1,tru]]", T_ATOM_ERROR},
      // The same as a member's value.
      {"{\"a\":[1,2],\"b\":[3,\"x\"],\"c\":[4]}", SUCCESS},
      {"{\"a\":[1,[2]],\"b\":{}}", SUCCESS},
      {"{\"a\":[1 2]}", TAPE_ERROR},
      {"{\"a\":[1,]}", TAPE_ERROR},
      {"{\"a\":[1,2}", TAPE_ERROR},
      {"{\"a\":[1,2]", TAPE_ERROR},
      {"{\"a\":[-]}", NUMBER_ERROR},
      {"   ", EMPTY},
      {"", EMPTY},
  };
  // One parser and one document serve the whole table, so a case also shows that an earlier
  // failure left nothing behind that changes the next verdict.
  kernel_run run(GetParam());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(run.parse(c.json), c.code);
  }
}

// Compares whole tapes word by word. A container's opening word links to the index just past its
// closing word, and the closing word links back to the opening one: in "[]" the opening word at 1
// holds 3 and the closing word at 2 holds 1. The first root word holds the tape length, here 4.
TEST_P(stage2_test, tape_shapes) {
  // `strings` is the expected string buffer: a 4-byte length with the low byte first, the bytes,
  // then a 0 byte. Expectations that contain 0 bytes need the explicit length argument, as a plain
  // literal would end at the first one; three one-letter strings take 3 * (4 + 1 + 1) = 18 bytes.
  struct shape_t {
    const char* json;
    std::vector<uint64_t> tape;
    std::string strings;
  };
  // Payload of an opening word: the element count sits above bit 32 and the link below it, so s(2,
  // 11) is 0x20000000B. An object counts its members, not keys and values separately. Empty
  // containers have count 0 and are therefore written as the bare link.
  auto s = [](uint64_t count, uint64_t link) { return (count << 32) | link; };
  const shape_t shapes[] = {
      {"{\"a\":[1,true],\"b\":\"x\"}",
       {tape_word(tag_root, 12), tape_word(tag_object_open, s(2, 11)), tape_word(tag_string, 0),
        tape_word(tag_array_open, s(2, 8)), tape_word(tag_int64), 1, tape_word(tag_true),
        tape_word(tag_array_close, 3), tape_word(tag_string, 6), tape_word(tag_string, 12),
        tape_word(tag_object_close, 1), tape_word(tag_root, 0)},
       std::string("\1\0\0\0a\0\1\0\0\0b\0\1\0\0\0x\0", 18)},
      {"[]",
       {tape_word(tag_root, 4), tape_word(tag_array_open, 3), tape_word(tag_array_close, 1),
        tape_word(tag_root, 0)},
       ""},
      {" { } ",
       {tape_word(tag_root, 4), tape_word(tag_object_open, 3), tape_word(tag_object_close, 1),
        tape_word(tag_root, 0)},
       ""},
      {"\"\"", {tape_word(tag_root, 3), tape_word(tag_string, 0), tape_word(tag_root, 0)},
       std::string("\0\0\0\0\0", 5)},
      {"[[],{}]",
       {tape_word(tag_root, 8), tape_word(tag_array_open, s(2, 7)), tape_word(tag_array_open, 4),
        tape_word(tag_array_close, 2), tape_word(tag_object_open, 6),
        tape_word(tag_object_close, 4), tape_word(tag_array_close, 1), tape_word(tag_root, 0)},
       ""},
      {"\"a\\u0000b\"", {tape_word(tag_root, 3), tape_word(tag_string, 0), tape_word(tag_root, 0)},
       std::string("\3\0\0\0a\0b\0", 8)},
      {"[-1,9223372036854775808,null,false]",
       {tape_word(tag_root, 10), tape_word(tag_array_open, s(4, 9)), tape_word(tag_int64),
        static_cast<uint64_t>(-1), tape_word(tag_uint64), 9223372036854775808ull,
        tape_word(tag_null), tape_word(tag_false), tape_word(tag_array_close, 1),
        tape_word(tag_root, 0)},
       ""},
      // A run of numbers broken by containers and strings keeps one count.
      {"[1,[2,3],\"x\",4]",
       {tape_word(tag_root, 15), tape_word(tag_array_open, s(4, 14)), tape_word(tag_int64), 1,
        tape_word(tag_array_open, s(2, 10)), tape_word(tag_int64), 2, tape_word(tag_int64), 3,
        tape_word(tag_array_close, 4), tape_word(tag_string, 0), tape_word(tag_int64), 4,
        tape_word(tag_array_close, 1), tape_word(tag_root, 0)},
       std::string("\1\0\0\0x\0", 6)},
      // Inner arrays of numbers, the second one broken by a string.
      {"[[1,2],[3,\"x\"]]",
       {tape_word(tag_root, 15), tape_word(tag_array_open, s(2, 14)),
        tape_word(tag_array_open, s(2, 8)), tape_word(tag_int64), 1, tape_word(tag_int64), 2,
        tape_word(tag_array_close, 2), tape_word(tag_array_open, s(2, 13)), tape_word(tag_int64),
        3, tape_word(tag_string, 0), tape_word(tag_array_close, 8), tape_word(tag_array_close, 1),
        tape_word(tag_root, 0)},
       std::string("\1\0\0\0x\0", 6)},
      {"{\"a\":[1,\"x\"]}",
       {tape_word(tag_root, 10), tape_word(tag_object_open, s(1, 9)), tape_word(tag_string, 0),
        tape_word(tag_array_open, s(2, 8)), tape_word(tag_int64), 1, tape_word(tag_string, 6),
        tape_word(tag_array_close, 3), tape_word(tag_object_close, 1), tape_word(tag_root, 0)},
       std::string("\1\0\0\0a\0\1\0\0\0x\0", 12)},
  };
  kernel_run run(GetParam());
  for (const shape_t& shape : shapes) {
    SCOPED_TRACE(shape.json);
    // Must be fatal: tape() and strings() take their length from the finished tape, so after a
    // failed parse there would be nothing meaningful to compare.
    ASSERT_EQ(run.parse(shape.json), SUCCESS);
    EXPECT_EQ(run.tape(), shape.tape);
    // strings() finds the end of the buffer by walking the tape, so this check relies on the tape
    // being right and comes after it.
    EXPECT_EQ(run.strings(), shape.strings);
  }
}

// Covers the three places a big integer can stand: in a plain array, at the root, and in rows of
// numbers inside an array. The flag is handed to the parser again by each parse() call, so the
// same text can pass and then fail on one parser.
TEST_P(stage2_test, big_integers_are_kept_as_text_when_asked) {
  kernel_run run(GetParam());
  ASSERT_EQ(run.parse("[-123456789012345678901234567890,1]", true), SUCCESS);
  // The second argument is a tape index. Word 0 is the root and word 1 the opening bracket, so the
  // first element is at 2. A kept big integer takes a single word that points into the string
  // buffer, unlike an int64 with its extra value word, so the next element is at 3.
  const element big(&run.doc, 2);
  EXPECT_EQ(big.kind(), kind_big_integer);
  EXPECT_EQ(big.as_big_integer().value, "-123456789012345678901234567890");
  EXPECT_EQ(element(&run.doc, 3).as_int64().value, 1);
  EXPECT_EQ(run.parse("[-123456789012345678901234567890,1]", false), BIGINT_ERROR);
  ASSERT_EQ(run.parse("123456789012345678901234567890", true), SUCCESS);
  EXPECT_EQ(run.doc.root().as_big_integer().value, "123456789012345678901234567890");
  // In rows of numbers, and a string after them: the string buffer moves on
  // past the kept texts.
  ASSERT_EQ(run.parse("[[1,2],[-123456789012345678901,3],[98765432109876543210],\"x\"]", true),
            SUCCESS);
  // Index 9 follows from the words before it: root 0, outer bracket 1, first row 2 to 7 (two
  // brackets and two numbers of two words), second row's bracket 8. The 3 then fills 10 and 11,
  // the brackets 12 and 13, which puts the next big integer at 14 and the string at 16.
  EXPECT_EQ(element(&run.doc, 9).as_big_integer().value, "-123456789012345678901");
  EXPECT_EQ(element(&run.doc, 14).as_big_integer().value, "98765432109876543210");
  // Read after the whole parse, together with both kept texts: if a kept text did not advance the
  // write position, the following record would overwrite it and one of these three comparisons
  // would fail.
  EXPECT_EQ(element(&run.doc, 16).as_string().value, "x");
  EXPECT_EQ(run.parse("[[1,2],[-123456789012345678901,3]]", false), BIGINT_ERROR);
}

// Root scalars never read past the input, so their verdict cannot depend on
// what the read-ahead area holds.
TEST_P(stage2_test, root_scalars_ignore_the_padding) {
  // The texts are chosen to change meaning when bytes follow them: "tru" is one 'e' short of an
  // atom, and "1" or "1e5" grows with more digits.
  const case_t cases[] = {
      {"true", SUCCESS}, {"false", SUCCESS}, {"null", SUCCESS}, {"tru", T_ATOM_ERROR},
      {"fals", F_ATOM_ERROR}, {"nul", N_ATOM_ERROR}, {"1", SUCCESS}, {"-0.5", SUCCESS},
      {"123", SUCCESS}, {"1e5", SUCCESS}, {"t", T_ATOM_ERROR},
  };
  // Different pads catch different overreads: 'e' would complete "tru" and "fals", '1' would
  // extend a number, 'x' would spoil a complete atom, while ' ' and ']' look like a proper end of
  // a value.
  for (char pad : {'\0', ' ', '1', 'e', 'x', '"', ']'}) {
    kernel_run run(GetParam());
    for (const case_t& c : cases) {
      SCOPED_TRACE(std::string(c.json) + " padded with '" + pad + "'");
      EXPECT_EQ(run.parse(c.json, false, pad), c.code);
    }
    ASSERT_EQ(run.parse("123", false, pad), SUCCESS);
    EXPECT_EQ(run.doc.root().as_int64().value, 123);
    // The code alone is not enough here: "-0.5" followed by '1' bytes is still a valid number, so
    // an overread could return SUCCESS with -0.5111 and show up in the value.
    ASSERT_EQ(run.parse("-0.5", false, pad), SUCCESS);
    EXPECT_EQ(run.doc.root().as_double().value, -0.5);
  }
  // The same with the input right before an inaccessible page: no read at
  // or beyond the end. The padding itself is readable (a full parse needs
  // it) and filled with digits to catch any use of it.
  for (const char* text : {"true", "null", "false", "42", "-7.25e-1"}) {
    SCOPED_TRACE(text);
    tarnwick_test::guarded_buffer buf(std::string(text) + std::string(TARNWICK_PADDING, '7'),
                                      0);
    auto parser = tarnwick_test::make_parser(GetParam(), 64);
    document doc;
    ASSERT_EQ(doc.allocate(64, 64), SUCCESS);
    // The length passed is that of the text without the sevens. An atom check that took them as
    // input would see "true7", which is refused just as "true1" is in error_codes.
    EXPECT_EQ(parser->parse(buf.data(), std::strlen(text), doc), SUCCESS);
  }
}

// The document itself uses up one level, so a limit of n admits n - 1 nested containers: at limit
// 2 "[1]" passes and "[[1]]" fails, and at limit 1 a root scalar is still accepted.
TEST_P(stage2_test, depth_limits) {
  struct depth_case_t {
    size_t limit;
    const char* json;
    error_code code;
  };
  // Several cases differ just in what comes before the deepest container, such as "[[[1,2]]]" and
  // "[[1,[]]]" at limit 3, because a container can be reached as a first element, after a comma or
  // as a member's value, and the limit must hold on each of these ways.
  const depth_case_t cases[] = {
      // An empty container is a level like any other.
      {2, "[]", SUCCESS},       {2, "[1]", SUCCESS},        {2, "[[1]]", DEPTH_ERROR},
      {2, "[[]]", DEPTH_ERROR}, {2, "{\"a\":{}}", DEPTH_ERROR}, {2, "{\"a\":{\"b\":1}}", DEPTH_ERROR},
      {2, "[1,[]]", DEPTH_ERROR}, {2, "{\"a\":1,\"b\":[]}", DEPTH_ERROR}, {2, "{}", SUCCESS},
      {3, "[[]]", SUCCESS},     {3, "[{}]", SUCCESS},       {3, "{\"a\":[]}", SUCCESS},
      {3, "[[[]]]", DEPTH_ERROR}, {3, "[[1,{}]]", DEPTH_ERROR}, {3, "[[1]]", SUCCESS},
      {1, "[1]", DEPTH_ERROR},  {1, "{\"a\":1}", DEPTH_ERROR}, {1, "[]", DEPTH_ERROR},
      {1, "{}", DEPTH_ERROR},   {1, "1", SUCCESS},          {1, "\"s\"", SUCCESS},
      {3, "[[1,2]]", SUCCESS},  {2, "[[1,2]]", DEPTH_ERROR}, {3, "[[[1,2]]]", DEPTH_ERROR},
      {3, "{\"a\":[1]}", SUCCESS}, {2, "{\"a\":[1]}", DEPTH_ERROR}, {3, "[[1,[]]]", DEPTH_ERROR},
      // Without depth arrays the walk refuses every input.
      {0, "1", DEPTH_ERROR},    {0, "[]", DEPTH_ERROR},     {0, "[1]", DEPTH_ERROR},
  };
  for (const depth_case_t& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " at depth limit " + std::to_string(c.limit));
    // The limit is fixed when the parser is made, so a case needs its own kernel_run.
    kernel_run run(GetParam(), c.limit);
    // Confirms that the parser took the limit as given, 0 included; otherwise the codes below
    // would be measured against another limit.
    ASSERT_EQ(run.parser->depth_limit, c.limit);
    EXPECT_EQ(run.parse(c.json), c.code);
  }
  // The default limit of the tests: 1023 levels pass, 1024 do not, whether
  // the innermost container holds a scalar or nothing.
  kernel_run run(GetParam(), 1024);
  // `levels` counts just the outer brackets; a container in `inner` adds its own level, so
  // nested(1022, "[]") is 1023 deep and nested(1023, "[]") is 1024.
  auto nested = [](size_t levels, const char* inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  EXPECT_EQ(run.parse(nested(1023, "1")), SUCCESS);
  EXPECT_EQ(run.parse(nested(1024, "1")), DEPTH_ERROR);
  EXPECT_EQ(run.parse(nested(1022, "[]")), SUCCESS);
  EXPECT_EQ(run.parse(nested(1023, "[]")), DEPTH_ERROR);
  EXPECT_EQ(run.parse(nested(1022, "{}")), SUCCESS);
  EXPECT_EQ(run.parse(nested(1023, "{}")), DEPTH_ERROR);
  EXPECT_EQ(run.parse(nested(1023, "")), SUCCESS);
  EXPECT_EQ(run.parse(nested(1024, "")), DEPTH_ERROR);
}

// Separates two kinds of TAPE_ERROR: one raised before anything is written, and one raised after a
// complete first document, whose tape stays readable. resume_position tells them apart, being 0 in
// the first case.
TEST_P(stage2_test, trailing_content_and_resume_position) {
  kernel_run run(GetParam());
  // The last index is not a closing bracket: nothing written.
  run.doc.allocate(64, 64);
  // A marker in the first tape word. parse() calls allocate() again with the 5 bytes of the text,
  // so the check below also depends on that smaller request leaving these words in place.
  run.doc.tape_words[0] = 0x1234;
  EXPECT_EQ(run.parse("[1] 2"), TAPE_ERROR);
  EXPECT_EQ(run.doc.tape_words[0], 0x1234u);
  EXPECT_EQ(run.parser->resume_position, 0u);
  // A complete first document, then TAPE_ERROR with the tape finished.
  EXPECT_EQ(run.parse("[1] [2]"), TAPE_ERROR);
  // The position right after "[1]", from which the second document would be read.
  EXPECT_EQ(run.parser->resume_position, 3u);
  EXPECT_EQ(run.tape(), (std::vector<uint64_t>{tape_word(tag_root, 6),
                                               tape_word(tag_array_open, (1ull << 32) | 5),
                                               tape_word(tag_int64), 1,
                                               tape_word(tag_array_close, 1),
                                               tape_word(tag_root, 0)}));
  // A root scalar is not subject to the closing bracket condition: "1 2" ends in a number just
  // like "[1] 2", yet its first document is written and can be read in spite of the error.
  EXPECT_EQ(run.parse("1 2"), TAPE_ERROR);
  EXPECT_EQ(run.parser->resume_position, 1u);
  EXPECT_EQ(run.doc.root().as_int64().value, 1);
}

TEST_P(stage2_test, empty_input_writes_nothing) {
  kernel_run run(GetParam());
  ASSERT_EQ(run.parse("[1]"), SUCCESS);
  // The parse before this leaves an allocated tape to put the marker in. The stages are then
  // called directly, so parse() and its allocate() play no part in whether the marker survives.
  run.doc.tape_words[0] = 0x77;
  // Only whitespace: stage 1 gives EMPTY with count 0; stage 2 too.
  std::string blank = "   ";
  blank.append(TARNWICK_PADDING, '\0');
  EXPECT_EQ(run.parser->stage1(reinterpret_cast<const uint8_t*>(blank.data()), 3, whole_input),
            EMPTY);
  // The earlier "[1]" left a count above 0 in the same parser, so this shows that stage 1 resets
  // it even when it finds nothing. Stage 2 has no other sign that the input was empty.
  EXPECT_EQ(run.parser->structural_count, 0u);
  EXPECT_EQ(run.parser->stage2(run.doc), EMPTY);
  EXPECT_EQ(run.parser->stage2_next(run.doc), EMPTY);
  EXPECT_EQ(run.doc.tape_words[0], 0x77u);
}

TEST_P(stage2_test, parse_leaves_document_alone_when_stage1_fails) {
  kernel_run run(GetParam());
  ASSERT_EQ(run.parse("[1]"), SUCCESS);
  const std::vector<uint64_t> before = run.tape();
  dom::document other;
  other.allocate(64, 64);
  // Called directly because kernel_run::parse() would target run.doc, while this test needs a
  // second document on the same parser.
  auto* impl = run.parser.get();
  std::string bad = "[\"abc";
  bad.append(TARNWICK_PADDING, '\0');
  // Stage 1 fails: the other document is neither written nor targeted.
  EXPECT_EQ(impl->parse(reinterpret_cast<const uint8_t*>(bad.data()), 5, other),
            UNCLOSED_STRING);
  // run.doc was the target of the parser's last successful parse, so an unchanged tape shows that
  // the failed call did not write through to that earlier document.
  EXPECT_EQ(run.tape(), before);
}

// Stage 1 runs once over the whole text, and repeated stage2_next calls then take one document
// each from its indexes, every call going on where the last success ended.
TEST_P(stage2_test, stage2_next_walks_documents_one_by_one) {
  struct stream_case_t {
    const char* json;
    // One-letter strings made from the tag byte of the root: "l" is an int64, "d" a double, and
    // containers and strings show their opening character.
    std::vector<std::string> kinds;  // kind of each root, in order
  };
  const stream_case_t cases[] = {
      {"1 2", {"l", "l"}},
      {"[1][2]{}", {"[", "[", "{"}},
      {"\"a\"\"b\" true", {"\"", "\"", "t"}},
      {"{\"a\":1}\n[]\nnull\n-1.5", {"{", "[", "n", "d"}},
  };
  for (const stream_case_t& c : cases) {
    SCOPED_TRACE(c.json);
    kernel_run run(GetParam());
    std::string text = c.json;
    // The text is kept in the run because stage2_next receives just the document: the bytes given
    // to stage 1 must stay in place and unchanged until the last step.
    run.padded = text + std::string(TARNWICK_PADDING, '\0');
    run.doc.allocate(text.size(), text.size());
    ASSERT_EQ(run.parser->stage1(reinterpret_cast<const uint8_t*>(run.padded.data()), text.size(),
                                 stream_last_batch),
              SUCCESS);
    std::vector<std::string> kinds;
    error_code e;
    // The steps share one document, so a root must be looked at before the next call replaces it.
    while ((e = run.parser->stage2_next(run.doc)) == SUCCESS) {
      kinds.push_back(std::string(1, static_cast<char>(run.doc.root().kind())));
    }
    // EMPTY is the normal end of the stream; another code would mean that the loop stopped on a
    // broken document.
    EXPECT_EQ(e, EMPTY);
    EXPECT_EQ(kinds, c.kinds);
    // Asking again after the end must stay harmless and give the same answer.
    EXPECT_EQ(run.parser->stage2_next(run.doc), EMPTY);
  }
}

// A failed step does not move past the broken document, so resume_position still marks the end of
// the last good one, while stage2_stop_entry tells where the walk gave up.
TEST_P(stage2_test, failed_stage2_next_keeps_resume_position) {
  kernel_run run(GetParam());
  std::string text = "[1] [2,] [3]";
  run.padded = text + std::string(TARNWICK_PADDING, '\0');
  run.doc.allocate(text.size(), text.size());
  ASSERT_EQ(run.parser->stage1(reinterpret_cast<const uint8_t*>(run.padded.data()), text.size(),
                               stream_last_batch),
            SUCCESS);
  EXPECT_EQ(run.parser->stage2_next(run.doc), SUCCESS);
  EXPECT_EQ(run.parser->resume_position, 3u);
  EXPECT_EQ(run.parser->stage2_next(run.doc), TAPE_ERROR);
  EXPECT_EQ(run.parser->resume_position, 3u);
  // The walk stopped at the ']' in a value position.
  EXPECT_EQ(run.parser->structural_positions[run.parser->stage2_stop_entry], 7u);
}

// Arrays of numbers inside an array, several in a row: the tape links and
// counts, where a failure stops (the byte of the stop entry), and rows at
// the end of one document of a stream followed by another.
TEST_P(stage2_test, rows_of_numbers) {
  auto s = [](uint64_t count, uint64_t link) { return (count << 32) | link; };
  {
    kernel_run run(GetParam());
    ASSERT_EQ(run.parse("[[1,2],[3],4,[5,6.5],[]]"), SUCCESS);
    uint64_t half;
    const double d = 6.5;
    // A double's value word holds its raw bits, so the expected word is copied from the object
    // representation; a cast to uint64_t would give 6 instead.
    std::memcpy(&half, &d, sizeof(half));
    const std::vector<uint64_t> tape = {
        tape_word(tag_root, 24), tape_word(tag_array_open, s(5, 23)),
        tape_word(tag_array_open, s(2, 8)), tape_word(tag_int64), 1, tape_word(tag_int64), 2,
        tape_word(tag_array_close, 2), tape_word(tag_array_open, s(1, 12)), tape_word(tag_int64),
        3, tape_word(tag_array_close, 8), tape_word(tag_int64), 4,
        tape_word(tag_array_open, s(2, 20)), tape_word(tag_int64), 5, tape_word(tag_double), half,
        tape_word(tag_array_close, 14), tape_word(tag_array_open, 22),
        tape_word(tag_array_close, 20), tape_word(tag_array_close, 1), tape_word(tag_root, 0)};
    EXPECT_EQ(run.tape(), tape);
  }
  struct stop_case_t {
    const char* json;
    error_code code;
    // For a string or number this is where the value begins, not where the bad byte is: "a\q"
    // stops at its quote, byte 16, and -1.5e999, too large for a double, at its '-', byte 8.
    uint32_t stop;  // offset of the byte whose index the walk stopped at
  };
  // The rows "[1,2]" take bytes 1 to 5 and the second row starts at 7, so its first number is at 8
  // and what follows the comma or space at 10. The cases stop inside a row, at its end, and at the
  // element after it.
  const stop_case_t cases[] = {
      {"[[1,2],[3,x]]", TAPE_ERROR, 10},
      {"[[1,2],[3,-]]", NUMBER_ERROR, 10},
      {"[[1,2],[3 4]]", TAPE_ERROR, 10},
      {"[[1,2],[3,4}]", TAPE_ERROR, 11},
      {"[[1,2],[3,4],x]", TAPE_ERROR, 13},
      {"[[1,2],[3,4] 5]", TAPE_ERROR, 13},
      {"[[1,2],[3,4],[5,\"a\\q\"]]", STRING_ERROR, 16},
      {"[[1,2],[-1.5e999]]", NUMBER_ERROR, 8},
      {"[[1,2],[3,4],tru]", T_ATOM_ERROR, 13},
  };
  for (const stop_case_t& c : cases) {
    SCOPED_TRACE(c.json);
    // A fresh parser, so the stop entry read below can come from this parse alone.
    kernel_run run(GetParam());
    ASSERT_EQ(run.parse(c.json), c.code);
    EXPECT_EQ(run.parser->structural_positions[run.parser->stage2_stop_entry], c.stop);
  }
  {
    kernel_run run(GetParam());
    // Both joints look like the middle of rows of numbers: "]] [[" lacks a comma, and "]],[[" has
    // one but at the root. The walk must notice that the outer array is closed and end the
    // document there instead of taking the next '[' as another row.
    std::string text = "[[1,2],[3,4]] [[5,6]],[[7]]";
    run.padded = text + std::string(TARNWICK_PADDING, '\0');
    run.doc.allocate(text.size(), text.size());
    ASSERT_EQ(run.parser->stage1(reinterpret_cast<const uint8_t*>(run.padded.data()), text.size(),
                                 stream_last_batch),
              SUCCESS);
    ASSERT_EQ(run.parser->stage2_next(run.doc), SUCCESS);
    EXPECT_EQ(run.doc.root().kind(), '[');
    // The second document is complete in itself, so the stray comma must not spoil this step.
    EXPECT_EQ(run.parser->stage2_next(run.doc), SUCCESS);
    // The comma after the second document is where the third would start.
    EXPECT_EQ(run.parser->stage2_next(run.doc), TAPE_ERROR);
  }
}

// 2^24 elements: the stored count saturates one below, iteration sees all.
TEST_P(stage2_test, saturated_counts) {
  if (GetParam() != "fallback" && GetParam() != "haswell" && GetParam() != "neon") {
    GTEST_SKIP() << "large input: run for the scalar kernel and one vector kernel";
  }
  // The count field has 24 bits, between the 32-bit link and the tag byte, so its maximum is
  // 0xFFFFFF = 16777215, one less than this n of 16777216.
  const size_t n = size_t{1} << 24;
  std::string text;
  text.reserve(2 * n + 2);
  text += '[';
  for (size_t i = 0; i < n; ++i) text += "0,";
  // Overwrites the comma after the last zero, which makes the text 2 * n + 1 bytes long with
  // exactly n elements.
  text.back() = ']';
  // Made before the padding is appended, so that the capacity is the length of the JSON text
  // itself; the parse call below subtracts the padding again for the same reason.
  auto parser = tarnwick_test::make_parser(GetParam(), text.size());
  text.append(TARNWICK_PADDING, '\0');
  document doc;
  ASSERT_EQ(doc.allocate(text.size(), text.size()), SUCCESS);
  ASSERT_EQ(parser->parse(reinterpret_cast<const uint8_t*>(text.data()),
                          text.size() - TARNWICK_PADDING, doc),
            SUCCESS);
  auto arr = doc.root().as_array().value;
  EXPECT_EQ(arr.stored_count(), 0xFFFFFFu);
  // The stored count falls one short here, so size() has to give the true number by other means
  // than returning that field.
  EXPECT_EQ(arr.size(), n);
  size_t visited = 0;
  // Adds up just the elements that read as 0, so a skipped element or a wrong value would lower
  // the sum.
  for (element e : arr) visited += e.as_int64().value == 0 ? 1 : 0;
  EXPECT_EQ(visited, n);
  // One below the saturation, the count is exact.
  std::string smaller = "[";
  // n - 2 zeros with commas and a final one make n - 1 elements, the largest number the field can
  // hold. The text is 2 * n - 1 bytes, so the parser and the document made for the larger input
  // are big enough for it.
  for (size_t i = 0; i < n - 2; ++i) smaller += "0,";
  smaller += "0]";
  smaller.append(TARNWICK_PADDING, '\0');
  ASSERT_EQ(parser->parse(reinterpret_cast<const uint8_t*>(smaller.data()),
                          smaller.size() - TARNWICK_PADDING, doc),
            SUCCESS);
  // This is the same 0xFFFFFF as above, now as an exact count: the stored value by itself does not
  // tell a full field from a saturated one.
  EXPECT_EQ(doc.root().as_array().value.stored_count(), n - 1);
}

}  // namespace
