#ifndef TARNWICK_TESTS_FRACTURED_HELPERS_H
#define TARNWICK_TESTS_FRACTURED_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"

namespace fractured_test {

// The option sets the round-trip and digest tests run under. Their names key
// the committed digests: add sets at the end, never rename one.
struct named_options {
  const char* name;
  tarnwick::fractured_json_options options;
};

inline std::vector<named_options> option_sets() {
  std::vector<named_options> sets;
  sets.push_back({"defaults", {}});
  tarnwick::fractured_json_options o;
  o.use_tables = false;
  sets.push_back({"no_tables", o});
  o = {};
  o.use_tables = false;
  o.use_compact_arrays = false;
  o.pad_brackets = false;
  o.space_after_colon = false;
  o.space_after_comma = false;
  sets.push_back({"flags_off", o});
  o = {};
  o.indent_width = 0;
  o.inline_length_limit = 20;
  o.line_length_limit = 40;
  o.compact_items_per_row = 3;
  sets.push_back({"narrow", o});
  o = {};
  o.indent_width = 2;
  o.inline_length_limit = 200;
  o.inline_depth_limit = 4;
  o.compact_element_depth_limit = 3;
  o.line_length_limit = 300;
  sets.push_back({"wide", o});
  o = {};
  o.table_min_rows = 1;
  o.table_key_similarity = 0.3;
  o.inline_length_limit = 30;
  o.compact_items_per_row = 1;
  sets.push_back({"loose_tables", o});
  o = {};
  o.inline_length_limit = 0;
  o.inline_depth_limit = 0;
  o.compact_items_per_row = 0;
  sets.push_back({"nothing_inline", o});
  o = {};
  o.inline_length_limit = 0;
  o.table_min_rows = 2;
  o.table_key_similarity = 1.0;
  o.pad_brackets = false;
  o.space_after_comma = false;
  sets.push_back({"strict_tables", o});
  o = {};
  o.line_length_limit = 20;
  o.compact_element_depth_limit = 2;
  o.compact_items_per_row = 25;
  o.space_after_colon = false;
  sets.push_back({"short_lines", o});
  return sets;
}

// A parsed document that stays alive as long as this object: the parser owns
// the document the element points into.
struct parsed_json {
  std::unique_ptr<tarnwick::parser> owner;
  tarnwick::dom::element root;
};

// Parses with big integers kept as text; fails the test on a parse error.
inline parsed_json parse_json(std::string_view json) {
  parsed_json result{std::make_unique<tarnwick::parser>(), tarnwick::dom::element()};
  result.owner->set_keep_big_integers(true);
  const auto parsed = result.owner->parse(json.data(), json.size());
  EXPECT_EQ(parsed.error, tarnwick::SUCCESS)
      << "does not parse (offset " << result.owner->error_offset() << "): "
      << json.substr(0, 200);
  result.root = parsed.value;
  return result;
}

inline std::string format_json(std::string_view json,
                               const tarnwick::fractured_json_options& options = {}) {
  const parsed_json doc = parse_json(json);
  if (doc.root.document_ptr == nullptr) return "<parse failed>";
  return tarnwick::fractured_json(doc.root, options);
}

// JSON with many arrays of similar objects (the table layout's material):
// keys from a small pool, some rows missing keys, some repeating a key, and
// scalars of every kind including doubles, long integers beyond 64 bits and
// strings that need escapes.
class table_json_generator {
 public:
  explicit table_json_generator(uint64_t seed) : rng_(seed) {}

  std::string document(size_t target) {
    out_.clear();
    target_ = target;
    value(0);
    return out_;
  }

 private:
  uint64_t pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  void scalar() {
    static const char* const texts[] = {
        "0",      "-1",         "7",       "123456789",    "-9223372036854775808",
        "18446744073709551615", "123456789012345678901234567890", "-98765432109876543210",
        "0.1",    "0.25",       "1e22",    "-2.5e-7",      "100.0",
        "1.5",    "true",       "false",   "null",         "\"\"",
        "\"x\"",  "\"alpha\"",  "\"a\\\"b\"", "\"tab\\there\"", "\"\\u0001\\u001f\"",
        "\"caf\\u00e9 \xe2\x82\xac\"", "\"line\\nbreak\"", "\"back\\\\slash\""};
    out_ += texts[pick(sizeof texts / sizeof texts[0])];
  }

  void key() {
    static const char* const keys[] = {"\"id\"", "\"name\"", "\"score\"", "\"tags\"",
                                       "\"a\"",  "\"b\"",    "\"\"",      "\"k\\n\""};
    out_ += keys[pick(sizeof keys / sizeof keys[0])];
  }

  void object_row(int depth, uint64_t shape) {
    // Rows share a base shape so that many arrays pass the key test.
    out_ += '{';
    static const char* const base[] = {"\"id\"", "\"name\"", "\"score\""};
    bool first = true;
    for (int i = 0; i < 3; ++i) {
      if (shape == 1 && pick(4) == 0) continue;  // a missing key
      if (!first) out_ += ',';
      first = false;
      out_ += base[i];
      out_ += ':';
      value(depth + 1);
    }
    const uint64_t extra = pick(3);
    for (uint64_t i = 0; i < extra; ++i) {
      if (!first) out_ += ',';
      first = false;
      if (pick(5) == 0) {
        out_ += base[pick(3)];  // a duplicate of a base key
      } else {
        key();
      }
      out_ += ':';
      value(depth + 1);
    }
    out_ += '}';
  }

  void value(int depth) {
    const uint64_t k = (depth > 6 || out_.size() > target_) ? pick(5) : pick(10);
    if (k < 5) {
      scalar();
      return;
    }
    if (k < 7) {
      out_ += '[';
      const uint64_t n = pick(30);
      for (uint64_t i = 0; i < n; ++i) {
        if (i) out_ += ',';
        value(depth + 1);
      }
      out_ += ']';
      return;
    }
    if (k < 9) {
      out_ += '[';
      const uint64_t n = pick(8);
      const uint64_t shape = pick(3);
      for (uint64_t i = 0; i < n; ++i) {
        if (i) out_ += ',';
        if (shape == 2 && pick(6) == 0) {
          scalar();
        } else {
          object_row(depth + 1, shape);
        }
      }
      out_ += ']';
      return;
    }
    out_ += '{';
    const uint64_t n = pick(6);
    for (uint64_t i = 0; i < n; ++i) {
      if (i) out_ += ',';
      key();
      out_ += ':';
      value(depth + 1);
    }
    out_ += '}';
  }

  std::mt19937_64 rng_;
  std::string out_;
  size_t target_{0};
};

}  // namespace fractured_test

#endif
