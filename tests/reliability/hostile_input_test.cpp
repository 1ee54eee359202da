// Hostile input: texts that end right before an inaccessible page, nesting
// at and beyond the depth limit, lengths at and beyond the reach of 32-bit
// indexes, strings made only of escapes, a million elements, and keys that
// repeat. Nothing may crash, read outside the input and its promised
// padding, or report a failure as success.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reliability/failing_allocator.h"
#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/numbers.h"
#include "tarnwick/parser.h"
#include "tarnwick/stage1.h"

namespace {

using tarnwick::error_code;
using tarnwick::SUCCESS;

// Texts whose last bytes invite a read past the end: open strings, cut
// UTF-8, backslashes, escapes and scalars that run to the end.
std::vector<std::string> edge_texts() {
  std::vector<std::string> texts = {
      "\"",           "\"abc",        "\"abc\\",      "\"\\u12",       "\"\\uD83D\\u",
      "\"\\uD83D\"",  "\"\\u0041\"",  "[\"\\\\\"]",   "\xC3",          "\"\xE2\x82",
      "[1,2,3",       "123",          "-",            "1.5e",          "1.2345678901234567",
      "true",         "tru",          "fals",         "null",          "nul",
      "[true",        "{\"a\":",      "{\"a\"",       "[]",            "{}",
      "\"x\"",        "\x0C",         "  ",           "\\",            "[\"a\\\"]",
  };
  // The same endings at every offset around the block sizes.
  const std::vector<std::string> endings = {"\"abc\\", "\"\\u00", "[1.25", "true", "\"\\\\\"",
                                            "\"ok\"", "\xF0\x9F\x98"};
  for (size_t pad : {30, 31, 32, 62, 63, 64, 126, 127, 128}) {
    for (const std::string& e : endings) {
      texts.push_back("[" + std::string(pad, ' ') + "\"" + std::string(pad % 7, 'x') + "\"," + e);
      texts.push_back("\"" + std::string(pad, 'y') + e);
    }
  }
  for (uint64_t seed = 1; seed <= 6; seed++) {
    const std::string doc = tarnwick_test::random_json(seed, 200 * seed);
    texts.push_back(doc);
    texts.push_back(doc.substr(0, doc.size() / 2));
    texts.push_back(doc.substr(0, doc.size() - 1));
  }
  return texts;
}

class hostile_input : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
};

TEST_P(hostile_input, stage1_and_minify_read_nothing_past_the_end) {
  const tarnwick::implementation* kernel = tarnwick_test::kernel(GetParam());
  for (const std::string& text : edge_texts()) {
    SCOPED_TRACE(testing::PrintToString(text));
    tarnwick_test::guarded_buffer input(text, 0);
    ASSERT_NE(input.data(), nullptr);
    auto parser = tarnwick_test::make_parser(GetParam(), text.size(), 64);
    ASSERT_TRUE(parser);
    for (tarnwick::stage1_mode mode :
         {tarnwick::whole_input, tarnwick::stream_batch, tarnwick::stream_last_batch}) {
      const error_code e = parser->stage1(input.data(), input.size(), mode);
      if (e == SUCCESS) {
        EXPECT_LE(parser->structural_count, text.size());
      }
    }
    std::vector<uint8_t> out(text.size() + 1);
    size_t out_len = 0;
    (void)kernel->minify(input.data(), input.size(), out.data(), out_len);
    EXPECT_LE(out_len, text.size());
    (void)kernel->validate_utf8(reinterpret_cast<const char*>(input.data()), input.size());
  }
}

TEST_P(hostile_input, parse_reads_at_most_the_padding) {
  for (const std::string& text : edge_texts()) {
    SCOPED_TRACE(testing::PrintToString(text));
    // Exactly the padding a parse may read, then the guard page. The
    // padding holds bytes that look like content, so reading it as such
    // would show.
    tarnwick_test::guarded_buffer input(text.size() + TARNWICK_PADDING, 0);
    ASSERT_NE(input.data(), nullptr);
    std::memcpy(input.data(), text.data(), text.size());
    std::memset(input.data() + text.size(), '1', TARNWICK_PADDING);
    auto parser = tarnwick_test::make_parser(GetParam(), text.size(), 64);
    ASSERT_TRUE(parser);
    tarnwick::dom::document doc;
    ASSERT_EQ(doc.allocate(text.size(), text.size()), SUCCESS);
    const error_code padded = parser->parse(input.data(), text.size(), doc);

    // The same text with zero padding gives the same result.
    const tarnwick::padded_string zeroed(text);
    auto other = tarnwick_test::make_parser(GetParam(), text.size(), 64);
    tarnwick::dom::document doc2;
    ASSERT_EQ(doc2.allocate(text.size(), text.size()), SUCCESS);
    EXPECT_EQ(other->parse(reinterpret_cast<const uint8_t*>(zeroed.data()), text.size(), doc2),
              padded);
  }
}

TEST_P(hostile_input, copying_entry_point_needs_no_padding) {
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  for (const std::string& text : edge_texts()) {
    SCOPED_TRACE(testing::PrintToString(text));
    tarnwick_test::guarded_buffer input(text, 0);
    const auto r = parser.parse(reinterpret_cast<const char*>(input.data()), input.size());
    if (r.error != SUCCESS) {
      EXPECT_LE(parser.error_offset(), text.size());
    }
  }
}

TEST_P(hostile_input, nesting_at_and_beyond_the_depth_limit) {
  for (size_t limit : {1u, 2u, 64u, 1024u}) {
    SCOPED_TRACE("depth limit " + std::to_string(limit));
    tarnwick::parser parser(tarnwick_test::kernel(GetParam()), 0xFFFFFFFF, limit);
    struct case_t {
      std::string open, inner, close;
    };
    // The innermost container may be empty: it is a level all the same.
    const case_t shapes[] = {{"[", "1", "]"}, {"{\"k\":", "1", "}"}, {"[{\"k\":", "1", "}]"},
                             {"[", "[]", "]"}, {"{\"k\":", "{}", "}"}};
    for (const case_t& s : shapes) {
      // Up to limit - 1 levels fit; one more fails.
      const size_t reps = s.open[0] == '[' && s.open.size() > 1 ? 2 : 1;  // levels per repetition
      const size_t inner = s.inner.size() == 2 ? 1 : 0;  // levels of the innermost value
      for (size_t levels : {limit - 1, limit}) {
        if (levels <= inner || (levels - inner) % reps != 0) continue;
        std::string text;
        for (size_t k = 0; k < (levels - inner) / reps; k++) text += s.open;
        text += s.inner;
        for (size_t k = 0; k < (levels - inner) / reps; k++) text += s.close;
        const auto r = parser.parse(text.data(), text.size());
        SCOPED_TRACE(std::to_string(levels) + " levels of " + s.open);
        EXPECT_EQ(r.error, levels < limit ? SUCCESS : tarnwick::DEPTH_ERROR);
      }
    }
    // An empty container is a level too.
    EXPECT_EQ(parser.parse("[]", 2).error, limit >= 2 ? SUCCESS : tarnwick::DEPTH_ERROR);
    EXPECT_EQ(parser.parse("[[]]", 4).error, limit >= 3 ? SUCCESS : tarnwick::DEPTH_ERROR);
  }
  // A limit beyond what memory could hold costs only what the inputs need:
  // the depth arrays grow with the input, never past the limit.
  tarnwick::parser unbounded(tarnwick_test::kernel(GetParam()), 0xFFFFFFFF, SIZE_MAX);
  EXPECT_EQ(unbounded.parse("[[]]", 4).error, SUCCESS);
  const std::string far = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(unbounded.parse(far.data(), far.size()).error, SUCCESS);
  EXPECT_EQ(unbounded.parse("[1]", 3).error, SUCCESS);
  tarnwick::parser narrow(tarnwick_test::kernel(GetParam()), 0xFFFFFFFF, 3);
  EXPECT_EQ(narrow.parse(far.data(), far.size()).error, tarnwick::DEPTH_ERROR);
  EXPECT_EQ(narrow.parse("[[]]", 4).error, SUCCESS);
  // Far beyond any limit, closed and unclosed.
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(parser.parse(deep.data(), deep.size()).error, tarnwick::DEPTH_ERROR);
  const std::string open(200000, '{');
  EXPECT_NE(parser.parse(open.data(), open.size()).error, SUCCESS);
  const std::string unbalanced = std::string(1000, '[') + std::string(999, ']');
  EXPECT_NE(parser.parse(unbalanced.data(), unbalanced.size()).error, SUCCESS);
  const std::string extra = std::string(10, '[') + std::string(12, ']');
  EXPECT_EQ(parser.parse(extra.data(), extra.size()).error, tarnwick::TAPE_ERROR);
}

TEST_P(hostile_input, parser_object_without_depth_arrays) {
  // A depth limit of 0 leaves no scope stack to write into: every parse
  // must be refused or be one that needs no level, without touching it.
  auto parser = tarnwick_test::make_parser(GetParam(), 64, 0);
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->depth_limit, 0u);
  for (const char* text : {"[1]", "{\"a\":1}", "1", "\"s\"", "[]", "true"}) {
    SCOPED_TRACE(text);
    const tarnwick::padded_string input{std::string_view(text)};
    tarnwick::dom::document doc;
    ASSERT_EQ(doc.allocate(input.size(), input.size()), SUCCESS);
    const error_code e =
        parser->parse(reinterpret_cast<const uint8_t*>(input.data()), input.size(), doc);
    if (text[0] == '[' && text[1] != ']') {
      EXPECT_NE(e, SUCCESS);
    }
    if (text[0] == '{') {
      EXPECT_NE(e, SUCCESS);
    }
  }
}

TEST_P(hostile_input, strings_of_only_escapes) {
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  struct case_t {
    const char* escape;
    std::string content;
  };
  const case_t escapes[] = {
      {"\\\\", "\\"},         {"\\\"", "\""},       {"\\/", "/"},
      {"\\n", "\n"},          {"\\u0000", std::string(1, '\0')},
      {"\\u00e9", "\xC3\xA9"}, {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
  };
  for (const case_t& c : escapes) {
    for (size_t count : {1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 100000u}) {
      SCOPED_TRACE(std::string(c.escape) + " x " + std::to_string(count));
      std::string body, want;
      for (size_t k = 0; k < count; k++) {
        body += c.escape;
        want += c.content;
      }
      for (const std::string& text :
           {"\"" + body + "\"", "[\"" + body + "\"]", "{\"" + body + "\":\"" + body + "\"}"}) {
        tarnwick_test::guarded_buffer input(text.size() + TARNWICK_PADDING, 0);
        std::memcpy(input.data(), text.data(), text.size());
        std::memset(input.data() + text.size(), '\\', TARNWICK_PADDING);
        const tarnwick::padded_string copy(text);
        const auto r = parser.parse(copy);
        ASSERT_EQ(r.error, SUCCESS);
        tarnwick::dom::element e = r.value;
        if (text[0] == '[') e = *r.value.as_array().value.begin();
        if (text[0] == '{') {
          const auto m = *r.value.as_object().value.begin();
          EXPECT_TRUE(m.key == want);
          e = m.value;
        }
        const auto s = e.as_string();
        ASSERT_EQ(s.error, SUCCESS);
        EXPECT_TRUE(s.value == want);
      }
    }
  }
  // Invalid escapes in long runs still fail.
  for (const char* bad : {"\\x", "\\uDE00", "\\uD83D", "\\u12G4"}) {
    const std::string text = "[\"" + std::string(300, '\\') + bad + "\"]";
    EXPECT_EQ(parser.parse(text.data(), text.size()).error, tarnwick::STRING_ERROR) << bad;
  }
}

TEST_P(hostile_input, a_million_elements) {
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  std::string text = "[";
  for (size_t k = 0; k < 1000000; k++) text += k ? ",[]" : "[]";
  text += "]";
  auto r = parser.parse(text.data(), text.size());
  ASSERT_EQ(r.error, SUCCESS);
  auto a = r.value.as_array().value;
  EXPECT_EQ(a.stored_count(), 1000000u);
  size_t seen = 0;
  for (auto e : a) seen += e.is_array();
  EXPECT_EQ(seen, 1000000u);

  // Past the saturation of the stored count.
  const size_t many = 16777216 + 3;
  std::string ints;
  ints.reserve(2 * many + 2);
  ints += '[';
  for (size_t k = 0; k < many; k++) {
    ints += '7';
    ints += ',';
  }
  ints.back() = ']';
  r = parser.parse(ints.data(), ints.size());
  ASSERT_EQ(r.error, SUCCESS);
  a = r.value.as_array().value;
  EXPECT_EQ(a.stored_count(), 0xFFFFFFu);
  EXPECT_EQ(a.size(), many);
  EXPECT_EQ(a.at(many - 1).value.as_int64().value, 7);
  EXPECT_EQ(a.at(many).error, tarnwick::INDEX_OUT_OF_BOUNDS);
}

TEST_P(hostile_input, keys_that_repeat) {
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  std::string text = "{";
  const size_t n = 100000;
  for (size_t k = 0; k < n; k++) {
    text += k ? ",\"a\":" : "\"a\":";
    text += std::to_string(k);
  }
  text += ",\"b\":true}";
  const auto r = parser.parse(text.data(), text.size());
  ASSERT_EQ(r.error, SUCCESS);
  const auto o = r.value.as_object().value;
  EXPECT_EQ(o.stored_count(), n + 1);
  EXPECT_EQ(o.find_field("a").value.as_int64().value, 0) << "the first occurrence wins";
  EXPECT_EQ(o.find_field("b").value.as_bool().value, true);
  EXPECT_EQ(o.find_field("c").error, tarnwick::NO_SUCH_FIELD);
  size_t k = 0;
  for (auto m : o) {
    if (k < n) {
      EXPECT_TRUE(m.key == "a");
      ASSERT_EQ(m.value.as_int64().value, static_cast<int64_t>(k));
    }
    k++;
  }
  EXPECT_EQ(k, n + 1);
  // Rows with duplicate keys through the formatter: the text is JSON again.
  const std::string rows = "[{\"a\":1,\"a\":2},{\"a\":3,\"a\":4},{\"a\":5,\"a\":6},{\"a\":7}]";
  const auto rr = parser.parse(rows.data(), rows.size());
  ASSERT_EQ(rr.error, SUCCESS);
  const std::string formatted = tarnwick::fractured_json(rr.value);
  tarnwick::parser again;
  EXPECT_EQ(again.parse(formatted.data(), formatted.size()).error, SUCCESS) << formatted;
}

// A stream of many small root numbers: each number's private copy (the
// room its parser may read ahead in) must cover the number, not the whole
// rest of the batch, or the work grows with the square of the input. The
// bytes the stream asks of the allocator measure that without timing
// anything: a stream of n bytes may allocate a fixed multiple of n. (Before
// the copy was bounded, a 1 MiB batch of "1 1 1 ..." copied about 250 GB.)
TEST_P(hostile_input, stream_of_root_numbers_copies_little) {
  TARNWICK_REQUIRE_KERNEL(GetParam());
  tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
  std::string text;
  for (int k = 0; k < 20000; k++) text += "1 ";
  const tarnwick::padded_string input(text);
  size_t docs = 0;
  tarnwick_reliability::start_counting();
  for (auto doc : parser.parse_stream(input)) {
    if (doc.error != SUCCESS) break;
    docs++;
  }
  tarnwick_reliability::stop_counting();
  const uint64_t bytes = tarnwick_reliability::bytes_counted();
  EXPECT_EQ(docs, 20000u);
  EXPECT_LT(bytes, 200 * text.size()) << bytes << " bytes allocated for " << text.size()
                                      << " bytes of input";
}

// The bounded copy still holds the byte after the number, so what may follow
// a number is checked as before, in a stream as in a single document.
TEST_P(hostile_input, stream_root_numbers_keep_the_following_byte_check) {
  TARNWICK_REQUIRE_KERNEL(GetParam());
  struct stream_case {
    const char* text;
    std::vector<std::string> values;  // the documents before the stream ends
    bool ends_in_error;
  };
  const stream_case cases[] = {
      {"1 2 3", {"1", "2", "3"}, false},
      {"12[1] 3.5e1", {"12", "[ 1 ]", "35.0"}, false},
      {"1x 2", {}, true},
      {"-7\n-8\n", {"-7", "-8"}, false},
      {"42", {"42"}, false},
      {"0.1234567890123456789 7", {"0.12345678901234568", "7"}, false},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.text);
    tarnwick::parser parser(tarnwick_test::kernel(GetParam()));
    const tarnwick::padded_string input{std::string_view(c.text)};
    std::vector<std::string> values;
    bool error = false;
    for (auto doc : parser.parse_stream(input)) {
      if (doc.error != SUCCESS) {
        error = true;
        break;
      }
      values.push_back(tarnwick::fractured_json(doc.value));
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(error, c.ends_in_error);
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, hostile_input, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// ---- Lengths at the reach of 32-bit indexes ----

TEST(hostile_lengths, beyond_32_bits_is_refused_cleanly) {
  auto impl = tarnwick_test::make_parser("fallback", 64, 8);
  ASSERT_TRUE(impl);
  const uint32_t* before = impl->structural_positions;
  EXPECT_EQ(impl->set_capacity(0x100000000ull), tarnwick::CAPACITY);
  EXPECT_EQ(impl->structural_positions, before);
  EXPECT_EQ(impl->byte_capacity, 64u);
  // Stage 1 refuses before reading anything: a null buffer is never touched.
  EXPECT_EQ(impl->stage1(nullptr, 65, tarnwick::whole_input), tarnwick::CAPACITY);
  EXPECT_EQ(impl->stage1(nullptr, SIZE_MAX, tarnwick::stream_batch), tarnwick::CAPACITY);

  tarnwick::parser parser(SIZE_MAX, 64);
  EXPECT_EQ(parser.max_capacity(), 0xFFFFFFFFu) << "clamped to the reach of 32-bit indexes";
  EXPECT_EQ(parser.parse(nullptr, 0x100000000ull).error, tarnwick::CAPACITY);
  EXPECT_EQ(parser.parse(nullptr, SIZE_MAX).error, tarnwick::CAPACITY);
  tarnwick::parser small(100, 64);
  const std::string text(101, ' ');
  EXPECT_EQ(small.parse(text.data(), text.size()).error, tarnwick::CAPACITY);
  EXPECT_EQ(small.parse(text.data(), 100).error, tarnwick::EMPTY);

  tarnwick::dom::document doc;
  EXPECT_EQ(doc.allocate(SIZE_MAX, SIZE_MAX), tarnwick::MEMALLOC);
  EXPECT_EQ(doc.allocate(SIZE_MAX / 2, 1), tarnwick::MEMALLOC);
  EXPECT_EQ(doc.tape_words, nullptr);
}

// 4 GiB minus one bytes through the C interface, from a sparse mapping. The
// index array for that capacity is 16 GiB of address space of which only a
// few entries are touched; where the system refuses it, creation or the run
// must fail with MEMALLOC instead.
TEST(hostile_lengths, c_interface_at_four_gib_minus_one) {
  const size_t len = 0xFFFFFFFFull;
  void* map = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  const uint8_t* buf = static_cast<const uint8_t*>(map);
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  ASSERT_NE(ctx, nullptr);
  uint32_t out[4] = {0, 0, 0, 0};
  uint32_t count = 0;
  const int32_t rc = tarnwick_stage1_run(ctx, buf, 0, 0xFFFFFFFFu, out, 4, &count);
  if (rc == tarnwick::MEMALLOC) {
    // The context stays usable.
    EXPECT_EQ(tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>("[1]"), 0, 3, out, 4, &count), 0);
    EXPECT_EQ(count, 3u);
  } else {
    // Zero bytes outside strings form one scalar that starts at byte 0.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(out[0], 0u);
  }
  tarnwick_stage1_destroy(ctx);
  ::munmap(map, len);
}

TEST(hostile_lengths, c_interface_windows_at_a_guard_page) {
  const std::string text = "{\"k\": [1, \"two\", null]}";
  tarnwick_test::guarded_buffer buffer(text, 0);
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  ASSERT_NE(ctx, nullptr);
  std::vector<uint32_t> out(text.size());
  for (uint32_t offset = 0; offset < text.size(); offset++) {
    uint32_t count = 0;
    const int32_t rc = tarnwick_stage1_run(ctx, buffer.data(), offset,
                                           static_cast<uint32_t>(text.size() - offset), out.data(),
                                           static_cast<uint32_t>(out.size()), &count);
    if (rc == 0) {
      for (uint32_t k = 0; k < count; k++) {
        EXPECT_GE(out[k], offset);
        EXPECT_LT(out[k], text.size());
      }
    }
  }
  tarnwick_stage1_destroy(ctx);
}

// A host that names a kernel this processor cannot execute gets an error,
// not an illegal instruction.
TEST(hostile_kernels, a_kernel_the_processor_lacks_is_refused) {
  size_t refused = 0;
  for (const std::string& name : tarnwick_test::kernel_names()) {
    if (tarnwick_test::kernel_runnable(name)) continue;
    tarnwick::parser parser(tarnwick_test::kernel(name));
    EXPECT_EQ(parser.parse("[1]", 3).error, tarnwick::UNSUPPORTED_ARCHITECTURE) << name;
    const tarnwick::padded_string input(std::string_view("[1] [2]"));
    for (auto doc : parser.parse_stream(input)) {
      EXPECT_EQ(doc.error, tarnwick::UNSUPPORTED_ARCHITECTURE) << name;
    }
    refused++;
  }
  if (refused == 0) GTEST_SKIP() << "every kernel runs here";
}

TEST(hostile_lengths, from_chars_stops_at_its_end) {
  for (const std::string& text : {std::string("1"), std::string("1.5e"), std::string("-"),
                                  std::string("123456789012345678901234567890"),
                                  std::string("1e") + std::string(40, '9'), std::string(".")}) {
    tarnwick_test::guarded_buffer input(text, 0);
    const char* first = reinterpret_cast<const char*>(input.data());
    (void)tarnwick::internal::from_chars(first, first + text.size());
  }
}

}  // namespace
