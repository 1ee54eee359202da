// Tables whose rows all list one key sequence are decided and measured by a
// walk of their own; the record tree decides every table by the general
// test and measures it while writing. Both must give the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fractured/fractured_string_builder.h"
#include "fractured_test_helpers.h"

namespace {

using fractured_test::option_sets;
using fractured_test::parse_json;
using tarnwick::fractured_json;
using tarnwick::fractured_json_options;

std::string by_record_tree(const tarnwick::dom::element& root,
                           const fractured_json_options& options) {
  tarnwick::internal::fractured_string_builder builder(options);
  const tarnwick::internal::element_metrics record = builder.analyzer.analyze_element(root, 0);
  builder.format_element(root, record, 0);
  return std::string(builder.text());
}

void expect_same_text(const std::string& json) {
  const auto doc = parse_json(json);
  ASSERT_NE(doc.root.document_ptr, nullptr) << json;
  for (const auto& set : option_sets()) {
    ASSERT_EQ(fractured_json(doc.root, set.options), by_record_tree(doc.root, set.options))
        << set.name << "\n"
        << json;
  }
  fractured_json_options strict;
  strict.table_key_similarity = 1.5;  // above every similarity
  ASSERT_EQ(fractured_json(doc.root, strict), by_record_tree(doc.root, strict)) << json;
}

TEST(FracturedTablePlan, RowsOfOneKeySequence) {
  const char* cases[] = {
      // Sorted keys, unsorted keys, a duplicate key (its first value is
      // the cell), a single column, containers and strings in cells.
      R"([{"a":1,"b":"xx"},{"a":22,"b":"y"},{"a":333,"b":""}])",
      R"([{"zeta":1,"alpha":[1,2],"mid":null},{"zeta":-5,"alpha":[],"mid":true},
          {"zeta":1e300,"alpha":[3],"mid":false}])",
      R"([{"k":1,"j":2,"k":3},{"k":44,"j":5,"k":666666},{"k":7,"j":8,"k":9}])",
      R"([{"id":123456789},{"id":1},{"id":-42},{"id":18446744073709551615}])",
      R"([{"a":{"x":[1,2,{"y":3}]},"b":"\n\"q\""},{"a":{"x":[]},"b":"\u0001"},
          {"a":{"x":[4]},"b":"long long long long long long long long long"}])",
      // One row, then rows that differ from the first only at the end: an
      // extra key, a missing key, another key, a row that is not an object.
      R"([{"a":1,"b":2}])",
      R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6,"c":7}])",
      R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5}])",
      R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"c":6}])",
      R"([{"a":1,"b":2},{"a":3,"b":4},[5,6]])",
      R"([{},{},{}])",
      // Tables nested in cells of tables.
      R"([{"r":[{"p":1,"q":2},{"p":3,"q":4}],"s":1},{"r":[{"p":5,"q":6},{"p":7,"q":8}],"s":2},
          {"r":[{"q":9,"p":10}],"s":3}])",
  };
  for (const char* json : cases) expect_same_text(json);
}

TEST(FracturedTablePlan, GeneratedRows) {
  // Many rows of one sequence (some with a duplicate key, some unsorted),
  // optionally broken at one row, with values of every kind and width.
  std::mt19937_64 rng(11);
  const char* pool[] = {"id", "name", "a", "zz", "value", "b"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> keys;
    const size_t columns = 1 + rng() % 5;
    for (size_t c = 0; c < columns; ++c) keys.push_back(pool[rng() % 6]);
    const size_t rows = 1 + rng() % 12;
    const size_t broken = rng() % 3 == 0 ? rng() % rows : rows;
    std::string json = "[";
    for (size_t r = 0; r < rows; ++r) {
      if (r != 0) json += ",";
      json += "{";
      const size_t count = r == broken ? columns - rng() % columns : columns;
      for (size_t c = 0; c < count; ++c) {
        if (c != 0) json += ",";
        json += "\"" + (r == broken && c + 1 == count ? std::string("other") : keys[c]) + "\":";
        switch (rng() % 6) {
          case 0: json += std::to_string(rng() % 100000); break;
          case 1: json += "\"" + std::string(rng() % 30, 's') + "\""; break;
          case 2: json += "[1,2]"; break;
          case 3: json += "0.1"; break;
          case 4: json += "null"; break;
          default: json += "{\"n\":[" + std::to_string(rng() % 7) + "]}"; break;
        }
      }
      json += "}";
    }
    json += "]";
    expect_same_text(json);
  }
}

// The same document over storage that keeps nothing past its last string
// record (no slack to read wide), as a caller's own storage may be.
std::string without_slack(const tarnwick::dom::element& root,
                          const fractured_json_options& options) {
  const tarnwick::dom::document& parsed = *root.document_ptr;
  const uint64_t words = parsed.tape_length();
  size_t used = 0;
  for (uint64_t k = 0; k < words; ++k) {
    const uint64_t word = parsed.tape_words[k];
    const uint8_t tag = static_cast<uint8_t>(word >> 56);
    // Strings and the text of big integers are records of the same form.
    if (tag != tarnwick::dom::tag_string && tag != tarnwick::dom::tag_big_integer) continue;
    const uint64_t offset = word & tarnwick::dom::payload_mask;
    uint32_t length;
    std::memcpy(&length, parsed.string_bytes + offset, 4);
    used = std::max<size_t>(used, offset + 4 + length);
  }
  std::vector<uint64_t> tape(parsed.tape_words, parsed.tape_words + words);
  std::vector<uint8_t> strings(parsed.string_bytes, parsed.string_bytes + used);
  tarnwick::dom::document view;
  view.tape_words = tape.data();
  view.string_bytes = strings.data();
  const std::string text =
      fractured_json(tarnwick::dom::element(&view, root.tape_index), options);
  // The view borrows the storage: it must not free it.
  view.tape_words = nullptr;
  view.string_bytes = nullptr;
  return text;
}

TEST(FracturedTablePlan, TablesOfKeysInOrderOneAfterAnother) {
  // Tables whose rows list their keys in ascending order are written from
  // the rows' members in place, and a table reuses the key text of the one
  // before it when the keys are the same. Runs of such tables (same keys,
  // other keys, an unsorted one between), one-line and expanded, with
  // cells of every kind: escapes that the width counts short, padding
  // wider than a block, doubles and big integers between plain cells,
  // empty and non-empty containers, strings too long for the row's single
  // reservation.
  std::mt19937_64 rng(29);
  const char* key_sets[][3] = {{"a", "b", "c"}, {"id", "name", "x"}, {"c", "b", "a"}};
  auto cell = [&rng]() -> std::string {
    switch (rng() % 13) {
      case 0: return std::to_string(static_cast<int64_t>(rng() % 2000000000) - 1000000000);
      case 1: return "\"" + std::string(rng() % 50, 'w') + "\"";
      case 2: return "\"q\\\"\\\\\\n\\u0001\\u001f\"";
      case 3: return "true";
      case 4: return "false";
      case 5: return "null";
      case 6: return "[]";
      case 7: return "{}";
      case 8: return "0.25";
      case 9: return "123456789012345678901234567890";
      case 10: return "[1,{\"z\":2}]";
      // Wider than a row's single reservation takes in.
      case 11: return "\"" + std::string(1000 + rng() % 100, 'v') + "\\u0002\"";
      default: return std::to_string(rng() % 1000);
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::string json = "[";
    const size_t tables = 1 + rng() % 6;
    for (size_t t = 0; t < tables; ++t) {
      if (t != 0) json += ",";
      const auto& keys = key_sets[rng() % 3];
      const size_t columns = 1 + rng() % 3;
      const size_t rows = 3 + rng() % 8;
      const bool plain = rng() % 2 == 0;
      // Some tables are a member's value: the object around them is
      // expanded, so they are too.
      const bool member = rng() % 3 == 0;
      json += member ? "{\"t\":[" : "[";
      for (size_t r = 0; r < rows; ++r) {
        if (r != 0) json += ",";
        json += "{";
        for (size_t c = 0; c < columns; ++c) {
          if (c != 0) json += ",";
          json += "\"" + std::string(keys[c]) + "\":" + (plain ? std::to_string(rng() % 99) : cell());
        }
        json += "}";
      }
      json += member ? "]}" : "]";
    }
    json += "]";
    const auto doc = parse_json(json);
    ASSERT_NE(doc.root.document_ptr, nullptr) << json;
    for (const auto& set : option_sets()) {
      const std::string text = fractured_json(doc.root, set.options);
      ASSERT_EQ(text, by_record_tree(doc.root, set.options)) << set.name << "\n" << json;
      ASSERT_EQ(without_slack(doc.root, set.options), text) << set.name << "\n" << json;
    }
  }
}

}  // namespace
