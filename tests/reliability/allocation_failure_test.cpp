// Allocation failure at every allocation point of a parse, a stream, the
// parser object's setters, the C interface and a format. Each operation must
// report MEMALLOC (the formatter: throw std::bad_alloc), leak nothing (the
// sanitizer build checks), and leave its object able to parse a document
// correctly right afterwards.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "reliability/failing_allocator.h"
#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"
#include "tarnwick/stage1.h"

namespace {

using tarnwick::error_code;
using tarnwick::MEMALLOC;
using tarnwick::SUCCESS;
using tarnwick_reliability::arm_failure;
using tarnwick_reliability::disarm_failure;

// A document that touches strings with escapes, keys, every number kind, a
// big integer and nesting.
const char* const sample_document =
    R"({"name":"caf\u00e9 \"x\"","values":[1,-2,3.5,18446744073709551615,1e-300,)"
    R"(123456789012345678901234567890],"nested":{"a":[{"b":null},{"b":true}],"c":false},)"
    R"("rows":[{"x":1,"y":2},{"x":3,"y":4},{"x":5,"y":6}]})";

// Each test below loops n = 1, 2, ... with the n-th allocation failing,
// until the operation no longer reaches n: that covers every allocation
// point the operation has for that input.

struct snapshot {
  std::vector<uint64_t> tape;
  std::string strings;
  bool operator==(const snapshot& o) const { return tape == o.tape && strings == o.strings; }
};

// The tape and the string bytes up to the end of the last record.
snapshot take(const tarnwick::dom::document& doc) {
  snapshot s;
  const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
  s.tape.assign(doc.tape_words, doc.tape_words + total);
  size_t used = 0;
  for (uint64_t k = 1; k + 1 < total; k++) {
    const char tag = static_cast<char>(s.tape[k] >> 56);
    if (tag == 'l' || tag == 'u' || tag == 'd') {
      k++;
    } else if (tag == '"' || tag == 'Z') {
      const size_t off = s.tape[k] & tarnwick::dom::payload_mask;
      uint32_t len;
      std::memcpy(&len, doc.string_bytes + off, 4);
      used = std::max(used, off + 5 + len);
    }
  }
  s.strings.assign(reinterpret_cast<const char*>(doc.string_bytes), used);
  return s;
}

class allocation_failure : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_KERNEL(GetParam());
    kernel_ = tarnwick_test::kernel(GetParam());
    // Warm the process-wide objects so they are not counted.
    (void)tarnwick::get_active_implementation().load()->name();
  }

  // What a parser that never saw a failure makes of `text`.
  snapshot expected(const std::string& text) {
    tarnwick::parser clean(kernel_);
    clean.set_keep_big_integers(true);
    const auto r = clean.parse(text.data(), text.size());
    EXPECT_EQ(r.error, SUCCESS);
    return take(clean.current_document());
  }

  // The parser parses `text` correctly now.
  void expect_recovered(tarnwick::parser& parser, const std::string& text, const snapshot& want) {
    const tarnwick::padded_string input(text);
    const auto r = parser.parse(input);
    ASSERT_EQ(r.error, SUCCESS);
    EXPECT_TRUE(take(parser.current_document()) == want);
  }

  const tarnwick::implementation* kernel_{nullptr};
};

TEST_P(allocation_failure, parse_with_a_fresh_parser) {
  struct case_t {
    const char* name;
    std::string text;
  };
  const case_t cases[] = {
      {"document", sample_document},
      {"root number", "  -12345.678e3"},  // the root number's private copy
      {"root big integer", "123456789012345678901234567890"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const snapshot want = expected(c.text);
    const tarnwick::padded_string input(c.text);
    uint64_t n = 1;
    for (; n < 1000; n++) {
      tarnwick::parser p(kernel_);
      p.set_keep_big_integers(true);
      arm_failure(n);
      const auto r = p.parse(input);
      if (!disarm_failure()) {
        EXPECT_EQ(r.error, SUCCESS);
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
      EXPECT_EQ(r.error, MEMALLOC);
      EXPECT_EQ(p.error_offset(), 0u);
      expect_recovered(p, c.text, want);
    }
    EXPECT_GE(n, 4u) << "a fresh parse allocates the parser object, its index and depth arrays "
                        "and the document";
  }
}

TEST_P(allocation_failure, parse_that_grows_every_buffer) {
  const std::string small = "[1]";
  const std::string large = sample_document;
  const snapshot want = expected(large);
  const tarnwick::padded_string input(large);
  uint64_t n = 1;
  for (; n < 1000; n++) {
    tarnwick::parser p(kernel_);
    p.set_keep_big_integers(true);
    ASSERT_EQ(p.parse(small.data(), small.size()).error, SUCCESS);
    arm_failure(n);
    const auto r = p.parse(large.data(), large.size());  // the padded copy grows too
    if (!disarm_failure()) {
      EXPECT_EQ(r.error, SUCCESS);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
    EXPECT_EQ(r.error, MEMALLOC);
    expect_recovered(p, large, want);
    // And the small one still parses, through the copying entry point.
    EXPECT_EQ(p.parse(small.data(), small.size()).error, SUCCESS);
  }
  EXPECT_GE(n, 3u);
}

TEST_P(allocation_failure, stream) {
  // Small batches make the stream index several batches and grow its batch
  // for the long document.
  std::string text = "1 [2] {\"a\":\"b\"} ";
  text += sample_document;
  text += " \"tail\" 7";
  const tarnwick::padded_string input(text);
  std::vector<snapshot> want;
  {
    tarnwick::parser clean(kernel_);
    clean.set_keep_big_integers(true);
    for (auto doc : clean.parse_stream(input, 16)) {
      ASSERT_EQ(doc.error, SUCCESS);
      want.push_back(take(clean.current_document()));
    }
    ASSERT_EQ(want.size(), 6u);
  }
  uint64_t n = 1;
  for (; n < 1000; n++) {
    tarnwick::parser p(kernel_);
    p.set_keep_big_integers(true);
    std::array<error_code, 16> results{};
    size_t count = 0;
    arm_failure(n);
    {
      auto stream = p.parse_stream(input, 16);
      for (auto doc : stream) {
        if (count < results.size()) results[count] = doc.error;
        count++;
      }
    }
    if (!disarm_failure()) {
      EXPECT_EQ(count, want.size());
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
    // Every document before the failure, then MEMALLOC, then the end.
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, want.size());
    for (size_t k = 0; k + 1 < count; k++) EXPECT_EQ(results[k], SUCCESS) << k;
    EXPECT_EQ(results[count - 1], MEMALLOC);
    // The same parser streams the whole input again.
    size_t k = 0;
    for (auto doc : p.parse_stream(input, 16)) {
      ASSERT_EQ(doc.error, SUCCESS);
      ASSERT_LT(k, want.size());
      EXPECT_TRUE(take(p.current_document()) == want[k]) << k;
      k++;
    }
    EXPECT_EQ(k, want.size());
  }
  EXPECT_GE(n, 4u);
}

// Stage 1 then stage 2 on the raw parser object, with a document of its own.
error_code parse_with(tarnwick::internal::dom_parser_implementation& impl, const std::string& text,
                      tarnwick::dom::document& doc) {
  const tarnwick::padded_string input(text);
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(input.data());
  impl.keep_big_integers = true;
  error_code e = impl.stage1(buf, input.size(), tarnwick::whole_input);
  if (e != SUCCESS) return e;
  e = doc.allocate(input.size(), impl.structural_count);
  if (e != SUCCESS) return e;
  return impl.stage2(doc);
}

TEST_P(allocation_failure, factory_and_setters) {
  const std::string text = sample_document;
  // The factory: object, index array, two depth arrays.
  uint64_t n = 1;
  for (; n < 100; n++) {
    std::unique_ptr<tarnwick::internal::dom_parser_implementation> dst =
        tarnwick_test::make_parser(GetParam(), 16, 8);
    ASSERT_TRUE(dst);
    arm_failure(n);
    const error_code e = kernel_->create_dom_parser_implementation(text.size(), 64, dst);
    if (!disarm_failure()) {
      EXPECT_EQ(e, SUCCESS);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
    EXPECT_EQ(e, MEMALLOC);
    if (n == 1) {
      EXPECT_FALSE(dst) << "the old object goes even when the new one cannot be made";
      continue;
    }
    ASSERT_TRUE(dst);
    if (dst->byte_capacity == 0) {
      EXPECT_EQ(dst->structural_positions, nullptr);
    } else {
      EXPECT_EQ(dst->depth_limit, 0u);
    }
    ASSERT_EQ(dst->set_capacity(text.size()), SUCCESS);
    ASSERT_EQ(dst->set_max_depth(64), SUCCESS);
    tarnwick::dom::document doc;
    EXPECT_EQ(parse_with(*dst, text, doc), SUCCESS);
  }
  EXPECT_EQ(n, 5u) << "object, index array, two depth arrays";

  auto impl = tarnwick_test::make_parser(GetParam(), 16, 8);
  ASSERT_TRUE(impl);
  tarnwick::dom::document doc;
  // set_capacity: no index array, capacity 0, then CAPACITY until regrown.
  arm_failure(1);
  EXPECT_EQ(impl->set_capacity(text.size()), MEMALLOC);
  EXPECT_TRUE(disarm_failure());
  EXPECT_EQ(impl->byte_capacity, 0u);
  EXPECT_EQ(impl->structural_positions, nullptr);
  EXPECT_EQ(parse_with(*impl, text, doc), tarnwick::CAPACITY);
  EXPECT_EQ(impl->stage1(reinterpret_cast<const uint8_t*>(""), 0, tarnwick::whole_input),
            tarnwick::EMPTY);
  ASSERT_EQ(impl->set_capacity(text.size()), SUCCESS);
  ASSERT_EQ(impl->set_max_depth(64), SUCCESS);
  EXPECT_EQ(parse_with(*impl, text, doc), SUCCESS);

  // set_max_depth: either array may fail; depth 0 then, and no stage 2 may
  // reach into the missing stack.
  for (uint64_t k = 1; k <= 2; k++) {
    SCOPED_TRACE("depth array " + std::to_string(k) + " failed");
    arm_failure(k);
    EXPECT_EQ(impl->set_max_depth(64), MEMALLOC);
    EXPECT_TRUE(disarm_failure());
    EXPECT_EQ(impl->depth_limit, 0u);
    EXPECT_NE(parse_with(*impl, text, doc), SUCCESS);
    EXPECT_NE(parse_with(*impl, "[1]", doc), SUCCESS);
    ASSERT_EQ(impl->set_max_depth(64), SUCCESS);
    EXPECT_EQ(parse_with(*impl, text, doc), SUCCESS);
  }
}

TEST_P(allocation_failure, document_keeps_its_buffers) {
  auto impl = tarnwick_test::make_parser(GetParam(), 4096, 64);
  ASSERT_TRUE(impl);
  tarnwick::dom::document doc;
  ASSERT_EQ(parse_with(*impl, "[\"kept\",1]", doc), SUCCESS);
  const snapshot before = take(doc);
  const uint64_t* tape = doc.tape_words;
  for (uint64_t k = 1; k <= 2; k++) {
    arm_failure(k);
    EXPECT_EQ(doc.allocate(1 << 20, 1 << 16), MEMALLOC);
    EXPECT_TRUE(disarm_failure());
    EXPECT_EQ(doc.tape_words, tape);
    EXPECT_TRUE(take(doc) == before);
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, allocation_failure,
                         testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

TEST(allocation_failure_c_interface, create_and_growth) {
  (void)tarnwick::get_active_implementation().load()->name();
  // create: the cell, then the parser object and its arrays.
  uint64_t n = 1;
  for (; n < 100; n++) {
    arm_failure(n);
    tarnwick_stage1_context* ctx = tarnwick_stage1_create(64);
    if (!disarm_failure()) {
      ASSERT_NE(ctx, nullptr);
      tarnwick_stage1_destroy(ctx);
      break;
    }
    EXPECT_EQ(ctx, nullptr) << "allocation " << n;
    tarnwick_stage1_destroy(ctx);
  }
  EXPECT_GE(n, 5u);

  // run: growing the capacity fails, the context stays usable.
  const std::string text = "[1, 2, {\"a\": [true]}]";
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  ASSERT_NE(ctx, nullptr);
  std::vector<uint32_t> out(text.size(), 0xEEEEEEEE);
  uint32_t count = 0xEEEEEEEE;
  arm_failure(1);
  const int32_t rc = tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>(text.data()), 0,
                                         static_cast<uint32_t>(text.size()), out.data(),
                                         static_cast<uint32_t>(out.size()), &count);
  EXPECT_TRUE(disarm_failure());
  EXPECT_EQ(rc, MEMALLOC);
  EXPECT_EQ(count, 0xEEEEEEEEu) << "nothing is written on failure";
  EXPECT_EQ(out[0], 0xEEEEEEEEu);
  EXPECT_EQ(tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>(text.data()), 0,
                                static_cast<uint32_t>(text.size()), out.data(),
                                static_cast<uint32_t>(out.size()), &count),
            0);
  EXPECT_EQ(count, 13u);
  tarnwick_stage1_destroy(ctx);
}

TEST(allocation_failure_formatter, every_allocation_throws_bad_alloc) {
  tarnwick::parser parser;
  parser.set_keep_big_integers(true);
  const std::string text = sample_document;
  auto r = parser.parse(text.data(), text.size());
  ASSERT_EQ(r.error, SUCCESS);
  tarnwick::fractured_json_options narrow;
  narrow.line_length_limit = 30;
  narrow.inline_length_limit = 20;
  struct case_t {
    const char* name;
    tarnwick::fractured_json_options options;
  };
  const case_t cases[] = {{"defaults", tarnwick::fractured_json_options()}, {"narrow", narrow}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = tarnwick::fractured_json(r.value, c.options);
    uint64_t n = 1;
    for (; n < 100000; n++) {
      bool threw = false;
      std::string got;
      arm_failure(n);
      try {
        got = tarnwick::fractured_json(r.value, c.options);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      if (!disarm_failure()) {
        EXPECT_FALSE(threw);
        EXPECT_EQ(got, want);
        break;
      }
      ASSERT_TRUE(threw) << "allocation " << n << " failed but the formatter returned";
      // The document is only read: formatting again gives the same text.
      ASSERT_EQ(tarnwick::fractured_json(r.value, c.options), want) << "allocation " << n;
    }
    EXPECT_GE(n, 2u);
  }
  // And the parser that produced the document still parses.
  r = parser.parse(text.data(), text.size());
  EXPECT_EQ(r.error, SUCCESS);
}

TEST(allocation_failure_padded_string, throws_bad_alloc) {
  arm_failure(1);
  bool threw = false;
  try {
    tarnwick::padded_string s(std::string_view("[1,2,3]"));
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  EXPECT_TRUE(disarm_failure());
  EXPECT_TRUE(threw);
}

// The library's own hook, used by hosts' tests: the n-th allocation made
// through the parser core's allocation functions fails.
TEST(allocation_failure_library_hook, counts_core_allocations) {
  auto impl = tarnwick_test::make_parser("fallback", 64, 8);
  ASSERT_TRUE(impl);
  tarnwick::internal::fail_nth_allocation(2);
  EXPECT_EQ(impl->set_capacity(128), SUCCESS);
  EXPECT_EQ(impl->set_max_depth(16), MEMALLOC);
  // Both depth arrays are asked for even when the first fails.
  EXPECT_EQ(tarnwick::internal::allocations_since_armed(), 3u);
  tarnwick::internal::fail_nth_allocation(0);
  EXPECT_EQ(impl->set_max_depth(16), SUCCESS);
  EXPECT_EQ(impl->depth_limit, 16u);
}

}  // namespace
