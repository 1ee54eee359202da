// The formatter must not run out of stack however deep the parser let a
// document nest. Each case parses 100,000 levels on the main thread and then
// analyses and writes them on a thread whose stack is 256 KiB, where a walk
// that recursed once per level would overflow many times over. Every layout
// takes part: expanded, one-line, compact rows, a table cell, and the same
// through the record tree.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>

#include "fractured/fractured_string_builder.h"
#include "fractured/structure_analyzer.h"
#include "fractured_test_helpers.h"

namespace {

using tarnwick::fractured_json;
using tarnwick::fractured_json_options;

constexpr size_t levels = 100000;
constexpr size_t small_stack = 256 * 1024;

// Runs `job` on a fresh thread with a small stack and waits for it.
void on_small_stack(const std::function<void()>& job) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, small_stack), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run,
                           const_cast<std::function<void()>*>(&job)),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

std::string repeat(const std::string& text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A parse that accepts the depth (the test helper's parser stops at 1024).
struct deep_document {
  explicit deep_document(const std::string& json)
      : owner(std::make_unique<tarnwick::parser>(0xFFFFFFFF, levels + 8)) {
    const auto parsed = owner->parse(json.data(), json.size());
    EXPECT_EQ(parsed.error, tarnwick::SUCCESS);
    root = parsed.value;
  }
  std::unique_ptr<tarnwick::parser> owner;
  tarnwick::dom::element root;
};

std::string nested_arrays(size_t depth) { return repeat("[", depth) + repeat("]", depth); }

std::string format_on_small_stack(const deep_document& doc, const fractured_json_options& options) {
  std::string text;
  on_small_stack([&] { text = fractured_json(doc.root, options); });
  return text;
}

TEST(FracturedDeepNesting, ExpandedArraysAndObjects) {
  // Without indentation the text stays small; the line breaks remain. The
  // two innermost levels fit on one line, every other level is expanded.
  fractured_json_options options;
  options.indent_width = 0;
  {
    const deep_document doc(nested_arrays(levels));
    const std::string expected =
        repeat("[\n", levels - 2) + "[ [] ]" + repeat("\n]", levels - 2);
    EXPECT_TRUE(format_on_small_stack(doc, options) == expected);
  }
  {
    const deep_document doc(repeat("{\"a\":", levels - 1) + "{}" + repeat("}", levels - 1));
    const std::string expected = repeat("{\n\"a\": ", levels - 2) + "{ \"a\": {} }" +
                                 repeat("\n}", levels - 2);
    EXPECT_TRUE(format_on_small_stack(doc, options) == expected);
  }
}

TEST(FracturedDeepNesting, OneLineAndCompactRows) {
  const deep_document doc(nested_arrays(levels));
  {
    // Everything fits: one line, padded brackets.
    fractured_json_options options;
    options.inline_depth_limit = UINT64_MAX;
    options.inline_length_limit = UINT64_MAX;
    const std::string expected = repeat("[ ", levels - 1) + "[]" + repeat(" ]", levels - 1);
    EXPECT_TRUE(format_on_small_stack(doc, options) == expected);
  }
  {
    // Nothing fits, every level may be compact: the root breaks its line,
    // everything inside it is written in the one-line context.
    fractured_json_options options;
    options.inline_length_limit = 0;
    options.compact_element_depth_limit = UINT64_MAX;
    const std::string expected =
        "[\n    " + repeat("[", levels - 2) + "[]" + repeat("]", levels - 2) + "\n]";
    EXPECT_TRUE(format_on_small_stack(doc, options) == expected);
  }
}

TEST(FracturedDeepNesting, TableCell) {
  // The deep value sits in a cell of a table, where it is written on its
  // row's line: expanded levels there write their brackets only.
  const deep_document doc("[{\"a\":1,\"b\":" + nested_arrays(levels - 2) +
                          "},{\"a\":2,\"b\":3},{\"a\":3,\"b\":4}]");
  const std::string deep = repeat("[", levels - 4) + "[ [] ]" + repeat("]", levels - 4);
  const std::string expected = "[\n    { \"a\": 1, \"b\": " + deep +
                               " },\n    { \"a\": 2, \"b\": 3 },\n    { \"a\": 3, \"b\": 4 }\n]";
  EXPECT_TRUE(format_on_small_stack(doc, {}) == expected);
}

TEST(FracturedDeepNesting, RecordTree) {
  // The record tree of the analysis, the writer driven by it, and the
  // tree's destruction, all on the small stack; the text equals the plan's.
  fractured_json_options options;
  options.indent_width = 0;
  const deep_document doc(nested_arrays(levels));
  const std::string expected = fractured_json(doc.root, options);
  std::string text;
  uint64_t depth = 0;
  on_small_stack([&] {
    tarnwick::internal::fractured_string_builder builder(options);
    {
      tarnwick::internal::element_metrics record = builder.analyzer.analyze_element(doc.root, 0);
      depth = record.nesting_depth;
      builder.format_element(doc.root, record, 0);
      // Moved whole, then both records are destroyed.
      const tarnwick::internal::element_metrics moved = std::move(record);
      EXPECT_EQ(moved.children.size(), 1u);
    }
    text = std::string(builder.text());
  });
  EXPECT_EQ(depth, levels);
  EXPECT_TRUE(text == expected);
}

}  // namespace
