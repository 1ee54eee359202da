// The string writer, scalar output, width measures, the output buffer and the
// entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "fractured/fractured_string_builder.h"
#include "fractured/table_rows.h"
#include "fractured_test_helpers.h"

namespace {

using fractured_test::format_json;
using fractured_test::parse_json;
using tarnwick::fractured_json;
using tarnwick::fractured_json_options;
using tarnwick::tarnwick_result;
using tarnwick::dom::array;
using tarnwick::dom::element;
using tarnwick::dom::object;
using namespace tarnwick::internal;

std::string written_string(std::string_view text) {
  const fractured_json_options options;
  fractured_string_builder builder(options);
  builder.string(text);
  return std::string(builder.text());
}

// The escape rule, one byte at a time.
std::string reference_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

TEST(FracturedWriter, StringEscapes) {
  struct case_t {
    std::string text;
    std::string expected;
  };
  const case_t cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"\"\\\t", "\"\\\"\\\\\\t\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x0b\x1f", "\"\\u000b\\u001f\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x7f\xc3\xa9/", "\"\x7f\xc3\xa9/\""},  // copied unchanged, solidus too
      {std::string(100, 'p') + "\n", "\"" + std::string(100, 'p') + "\\n\""},
      {"\nabcdefghij\"", "\"\\nabcdefghij\\\"\""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written_string(c.text), c.expected);
  }
}

TEST(FracturedWriter, StringEscapesMatchTheByteRule) {
  // Every byte value in every position of the 16- and 8-byte scans and of
  // the overlapping windows that finish a text.
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'q');
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(written_string(text), reference_string(text)) << byte << " " << length << " " << at;
      }
    }
  }
  // Two escapes in one text: the scan resumes after the first, where the
  // window that finishes the text overlaps bytes already written.
  for (size_t length = 2; length <= 24; ++length) {
    for (size_t first = 0; first < length; ++first) {
      for (size_t second = first + 1; second < length; ++second) {
        std::string text(length, 'q');
        text[first] = '"';
        text[second] = '\n';
        ASSERT_EQ(written_string(text), reference_string(text)) << length << " " << first << " "
                                                                << second;
      }
    }
  }
  std::mt19937_64 rng(3);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 200, '\0');
    for (char& c : text) c = static_cast<char>(rng() % 3 == 0 ? rng() % 0x24 + 0x1E : rng());
    ASSERT_EQ(written_string(text), reference_string(text)) << "round " << round;
  }
}

// A text as a JSON string literal in the input: every byte the writer must
// escape written as an escape, so the parsed text is `text` itself.
std::string json_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

TEST(FracturedWriter, DocumentStringsMatchTheByteRule) {
  // Strings and keys are written straight from the parsed document's
  // storage, sixteen bytes a step. The only string of a document is its
  // last record, so these also cover the end of that storage.
  const unsigned char bytes[] = {0x00, 0x01, 0x0a, 0x1f, 0x20, '"', '\\', 0x7f, 'q'};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (unsigned char byte : bytes) {
        std::string text(length, 'q');
        if (at < length) text[at] = static_cast<char>(byte);
        // A second escape 16 bytes on: the scan resumes after the first.
        if (at + 16 < length) text[at + 16] = '\t';
        const std::string expected = reference_string(text);
        ASSERT_EQ(format_json("[" + json_literal(text) + "]"), "[ " + expected + " ]")
            << length << " " << at << " " << int{byte};
        ASSERT_EQ(format_json("{" + json_literal(text) + ":1}"), "{ " + expected + ": 1 }")
            << length << " " << at << " " << int{byte};
        if (at == length) break;
      }
    }
  }
  // Without the space after the colon, a key's tail is the colon alone.
  fractured_json_options tight;
  tight.space_after_colon = false;
  EXPECT_EQ(format_json("{\"a\\nb\":[true]}", tight), "{ \"a\\nb\":[ true ] }");
}

TEST(FracturedWriter, IntegersAroundEveryDigitCount) {
  // Both sides of every power of ten (where the digit count and the split
  // into groups of eight and pairs change), and random values of every
  // length, against the standard library's text.
  std::vector<uint64_t> values = {0, 1, 9, UINT64_MAX, UINT64_MAX - 1};
  for (uint64_t p = 10; p <= 10000000000000000000ull; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1, p + 99, p * 2 - 1});
    if (p > UINT64_MAX / 10) break;
  }
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
  std::string json = "[", expected = "[\n";
  for (size_t i = 0; i < values.size(); ++i) {
    const uint64_t v = values[i];
    const std::string plain = std::to_string(v);
    // Values up to 2^63 also negated (the most negative one included).
    const bool negate = v != 0 && v <= (uint64_t{1} << 63);
    const std::string text = negate && i % 2 == 0 ? "-" + plain : plain;
    json += (i != 0 ? "," : "") + text;
    expected += "    " + text + (i + 1 < values.size() ? ",\n" : "\n");
  }
  fractured_json_options options;
  options.use_compact_arrays = false;
  EXPECT_EQ(format_json(json + "]", options), expected + "]");
}

TEST(FracturedWriter, DocumentStorageWithoutSlack) {
  // A document whose tape and strings someone else keeps, the strings cut
  // exactly after the last record: nothing may be read past them (the
  // sanitizer build reports any overread), and the text is the same.
  const std::string json =
      R"({"key":"value","k2":["a","bb\n",""],"last":"0123456789abcdefghij\"tail"})";
  const auto doc = parse_json(json);
  ASSERT_NE(doc.root.document_ptr, nullptr);
  const tarnwick::dom::document& parsed = *doc.root.document_ptr;
  const uint64_t words = parsed.tape_length();
  size_t used = 0;
  for (uint64_t k = 0; k < words; ++k) {
    const uint64_t word = parsed.tape_words[k];
    if (static_cast<uint8_t>(word >> 56) != tarnwick::dom::tag_string) continue;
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
  const std::string expected = fractured_json(doc.root);
  for (const auto& set : fractured_test::option_sets()) {
    EXPECT_EQ(fractured_json(element(&view, doc.root.tape_index), set.options),
              fractured_json(doc.root, set.options))
        << set.name;
  }
  EXPECT_EQ(fractured_json(element(&view, doc.root.tape_index)), expected);
  // The view borrows the storage: it must not free it.
  view.tape_words = nullptr;
  view.string_bytes = nullptr;
}

TEST(FracturedWriter, Scalars) {
  struct case_t {
    const char* json;
    const char* text;
  };
  const case_t cases[] = {
      {"-1", "-1"},
      {"0", "0"},
      {"-0", "0"},
      {"42", "42"},
      {"18446744073709551615", "18446744073709551615"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"0.1", "0.1"},
      {"100.0", "100.0"},
      {"1e2", "100.0"},
      {"-0.0", "-0.0"},
      {"1e22", "1e+22"},
      {"2.5e-7", "2.5e-07"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      // Integers beyond 64 bits keep their characters exactly.
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-98765432109876543210", "-98765432109876543210"},
      {"[123456789012345678901234567890,-98765432109876543210]",
       "[ 123456789012345678901234567890, -98765432109876543210 ]"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(format_json(c.json), c.text);
  }
}

TEST(FracturedWriter, MeasureValueLength) {
  struct case_t {
    const char* json;
    uint64_t width;
  };
  const case_t cases[] = {
      {"false", 5},
      {"true", 4},
      {"null", 4},
      {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
       "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50]",
       4},
      {"{\"a\":\"long long long\"}", 4},
      {"\"a\\nb\"", 6},
      {"0.1", 19},
      {"0.25", 4},
      {"3", 1},
      {"-12", 3},
      {"-9223372036854775808", 20},
      {"18446744073709551615", 20},
      {"123456789012345678901234567890", 4},
  };
  const fractured_json_options options;
  const fractured_string_builder builder(options);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    const auto doc = parse_json(c.json);
    EXPECT_EQ(builder.measure_value_length(doc.root), c.width);
  }
}

TEST(FracturedWriter, ColumnWidths) {
  const fractured_json_options options;
  const fractured_string_builder builder(options);
  const auto doc = parse_json(
      "[{\"v\":0.1,\"n\":\"alpha\"},{\"v\":0.25,\"n\":\"be\",\"n\":\"a much longer duplicate\"},"
      "{\"v\":3},7]");
  const array rows(doc.root.document_ptr, doc.root.tape_index);
  EXPECT_EQ(builder.calculate_column_widths(rows, {"n", "v", "w"}),
            (std::vector<uint64_t>{7, 19, 0}));
}

TEST(FracturedWriter, RowLookupEqualsFirstMatchSearch) {
  // Rows in repeated and changing key orders, with duplicates and keys the
  // columns lack: every cell must be the first member of its key, as a
  // linear find_field gives it.
  std::mt19937_64 rng(5);
  const char* const pool[] = {"a", "b", "ab", "", "\u00e9", "zz", "b2"};
  for (int round = 0; round < 200; ++round) {
    std::string json = "[";
    std::string previous_row;
    const size_t rows = 1 + rng() % 6;
    for (size_t r = 0; r < rows; ++r) {
      std::string row = "{";
      if (r != 0 && rng() % 2 == 0) {
        row = previous_row;  // the same key order again
      } else {
        const size_t members = rng() % 6;
        for (size_t m = 0; m < members; ++m) {
          if (m) row += ",";
          row += "\"" + std::string(pool[rng() % 7]) + "\":" + std::to_string(rng() % 100);
        }
        row += "}";
      }
      previous_row = row;
      json += (r ? "," : "") + row;
    }
    json += "]";
    SCOPED_TRACE(json);
    const auto doc = parse_json(json);
    const std::vector<std::string> columns = {"", "a", "ab", "b", "zz", "\xc3\xa9"};
    table_row_lookup lookup(columns);
    for (element item : array(doc.root.document_ptr, doc.root.tape_index)) {
      const object row(item.document_ptr, item.tape_index);
      lookup.look_up(row);
      for (size_t c = 0; c < columns.size(); ++c) {
        const auto expected = row.find_field(columns[c]);
        const table_cell cell = lookup.cell(c);
        ASSERT_EQ(cell.found, expected.error == tarnwick::SUCCESS) << columns[c];
        if (!cell.found) continue;
        ASSERT_EQ(cell.value.tape_index, expected.value.tape_index) << columns[c];
        // The position names the member the value belongs to.
        size_t position = 0;
        for (tarnwick::dom::member field : row) {
          if (field.value.tape_index == cell.value.tape_index) break;
          ++position;
        }
        ASSERT_EQ(cell.position, position);
      }
    }
  }
}

TEST(FracturedWriter, RowLookupReusedAcrossTables) {
  // One lookup reset from table to table with other (sorted) columns, as
  // the writer reuses it: what it learnt of one table's key order must
  // never place a cell of the next.
  std::mt19937_64 rng(9);
  const char* const pool[] = {"", "a", "ab", "b", "b2", "c", "zz"};
  table_row_lookup lookup;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> columns;
    for (const char* key : pool) {
      if (rng() % 2 == 0) columns.push_back(key);
    }
    std::string json = "[";
    const size_t rows = 1 + rng() % 5;
    for (size_t r = 0; r < rows; ++r) {
      json += r ? ",{" : "{";
      const size_t members = rng() % 7;
      for (size_t m = 0; m < members; ++m) {
        json += (m ? ",\"" : "\"") + std::string(pool[rng() % 7]) + "\":" + std::to_string(m);
      }
      json += "}";
    }
    json += "]";
    SCOPED_TRACE(json);
    const auto doc = parse_json(json);
    lookup.reset(columns);
    for (element item : array(doc.root.document_ptr, doc.root.tape_index)) {
      const object row(item.document_ptr, item.tape_index);
      lookup.look_up(row);
      for (size_t c = 0; c < columns.size(); ++c) {
        const auto expected = row.find_field(columns[c]);
        const table_cell cell = lookup.cell(c);
        ASSERT_EQ(cell.found, expected.error == tarnwick::SUCCESS) << columns[c];
        if (cell.found) {
          ASSERT_EQ(cell.value.tape_index, expected.value.tape_index) << columns[c];
        }
      }
    }
  }
}

TEST(FracturedWriter, KeyOrderIsUnsignedByteOrder) {
  // Keys sharing prefixes of every length, differing in bytes on both
  // sides of 0x80 at every position of the eight-byte steps, and proper
  // prefixes of each other.
  std::mt19937_64 rng(13);
  const char alphabet[] = {'a', 'b', '\x7f', '\x80', '\xff', '\0'};
  for (int round = 0; round < 20000; ++round) {
    std::string a(rng() % 20, 'a');
    for (char& c : a) c = alphabet[rng() % 6];
    std::string b = a.substr(0, rng() % (a.size() + 1));
    const size_t extra = rng() % 4;
    for (size_t i = 0; i < extra; ++i) b += alphabet[rng() % 6];
    if (!b.empty() && rng() % 2 == 0) b[rng() % b.size()] = alphabet[rng() % 6];
    const int expected = std::string_view(a).compare(b);
    const int sign = (expected > 0) - (expected < 0);
    ASSERT_EQ(keys_compare(a, b), sign) << round;
    ASSERT_EQ(keys_less(a, b), sign < 0) << round;
  }
}

TEST(FracturedBuffer, GrowthRule) {
  using buffer_type = base_formatter<fractured_formatter>::vector_with_small_buffer;
  buffer_type buffer;
  EXPECT_EQ(buffer.capacity, 64u);
  EXPECT_EQ(buffer.data, buffer.inline_storage);
  std::vector<size_t> capacities;
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    buffer.push_back(c);
    expected += c;
    if (capacities.empty() || capacities.back() != buffer.capacity) {
      capacities.push_back(buffer.capacity);
    }
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{64, 128, 256, 512, 1024}));
  EXPECT_EQ(std::string(buffer.data, buffer.size), expected);
  // Doubling not enough: exactly what is needed.
  const std::string big(5000, 'z');
  buffer.append(big);
  EXPECT_EQ(buffer.capacity, 600u + 5000u);
  EXPECT_EQ(std::string(buffer.data, buffer.size), expected + big);
  // Doubling enough: doubled.
  buffer.append("x", 1);
  EXPECT_EQ(buffer.capacity, 2u * 5600u);
}

TEST(FracturedBuffer, SixtyFourBytesStayInline) {
  using buffer_type = base_formatter<fractured_formatter>::vector_with_small_buffer;
  buffer_type buffer;
  buffer.append(std::string(64, 'x'));
  EXPECT_EQ(buffer.data, buffer.inline_storage);
  buffer.push_back('y');
  EXPECT_NE(buffer.data, buffer.inline_storage);
  EXPECT_EQ(buffer.capacity, 128u);
  EXPECT_EQ(std::string(buffer.data, buffer.size), std::string(64, 'x') + "y");
}

TEST(FracturedEntry, RootsAndOverloads) {
  EXPECT_EQ(format_json("true"), "true");
  EXPECT_EQ(format_json("[]"), "[]");
  EXPECT_EQ(format_json("{}"), "{}");
  EXPECT_EQ(format_json("\"x\""), "\"x\"");

  const std::string json = "{\"list\":[1,2,3],\"rows\":[{\"a\":1},{\"a\":2},{\"a\":3}],"
                           "\"text\":\"" + std::string(80, 't') + "\"}";
  const auto doc = parse_json(json);
  const std::string by_element = fractured_json(doc.root);
  EXPECT_EQ(fractured_json(doc.root, fractured_json_options()), by_element);
  EXPECT_EQ(fractured_json(object(doc.root.document_ptr, doc.root.tape_index)), by_element);
  EXPECT_EQ(fractured_json(object(doc.root.document_ptr, doc.root.tape_index),
                           fractured_json_options()),
            by_element);
  EXPECT_EQ(fractured_json(tarnwick_result<element>{doc.root, tarnwick::SUCCESS}), by_element);
  fractured_json_options two;
  two.indent_width = 2;
  EXPECT_EQ(fractured_json(tarnwick_result<element>{doc.root, tarnwick::SUCCESS}, two),
            fractured_json(doc.root, two));

  const auto list = parse_json("[1,[2,3],{\"a\":4}]");
  EXPECT_EQ(fractured_json(array(list.root.document_ptr, list.root.tape_index)),
            fractured_json(list.root));
  EXPECT_EQ(fractured_json(list.root), "[ 1, [ 2, 3 ], { \"a\": 4 } ]");
}

TEST(FracturedEntry, ErrorResultsThrow) {
  const auto doc = parse_json("{\"a\":1}");
  const object root(doc.root.document_ptr, doc.root.tape_index);
  const tarnwick_result<element> missing = root.find_field("b");
  ASSERT_EQ(missing.error, tarnwick::NO_SUCH_FIELD);
  try {
    (void)fractured_json(missing);
    FAIL() << "no exception";
  } catch (const tarnwick::tarnwick_error& error) {
    EXPECT_EQ(error.error(), tarnwick::NO_SUCH_FIELD);
  }
  EXPECT_THROW((void)fractured_json(missing, fractured_json_options()), tarnwick::tarnwick_error);
  EXPECT_EQ(fractured_json(root.find_field("a")), "1");
}

TEST(FracturedEntry, LongOutputIsComplete) {
  // Forty numbers: far beyond the 64 inline bytes.
  std::string json = "[";
  std::string expected = "[\n    ";
  for (int i = 0; i < 40; ++i) {
    json += (i ? "," : "") + std::to_string(1000 + i);
    if (i) expected += (i % 10 == 0) ? ",\n    " : ", ";
    expected += std::to_string(1000 + i);
  }
  json += "]";
  expected += "\n]";
  EXPECT_EQ(format_json(json), expected);
}

TEST(FracturedEntry, MissingRecordsActAsExpandedDefaults) {
  // A record tree shorter than the value: the missing records are default
  // records, so the array is expanded and its children written as scalars.
  const auto doc = parse_json("[1,\"two\",[3]]");
  const fractured_json_options options;
  fractured_string_builder builder(options);
  const element_metrics empty;
  builder.format_element(doc.root, empty, 0);
  EXPECT_EQ(builder.text(), "[\n    1,\n    \"two\",\n    [\n        3\n    ]\n]");
  // A table record whose column list is empty falls back to expanded.
  fractured_string_builder fallback(options);
  element_metrics table;
  table.layout = table_layout;
  const auto rows = parse_json("[{\"a\":1},{\"a\":2}]");
  fallback.format_element(rows.root, table, 0);
  EXPECT_EQ(fallback.text(),
            "[\n    {\n        \"a\": 1\n    },\n    {\n        \"a\": 2\n    }\n]");
  // Expanded writers on empty containers write just the brackets.
  fractured_string_builder empties(options);
  const auto nothing = parse_json("[[],{}]");
  element_metrics outer;
  outer.layout = expanded_layout;
  outer.children.resize(2);
  empties.format_element(nothing.root, outer, 0);
  EXPECT_EQ(empties.text(), "[\n    [],\n    {}\n]");
}

}  // namespace
