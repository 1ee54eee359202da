// Tables whose rows all list one key sequence are decided and measured by a
// walk of their own; the record tree decides every table by the general
// test and measures it while writing. Both must give the same text.
#include <gtest/gtest.h>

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

}  // namespace
