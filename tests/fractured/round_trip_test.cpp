// The output parses back, keeps every value (or changes rows only as the
// table layout does), settles after one round, never leaves a space at a line
// end, never changes the document, and is the same from several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fractured/structure_analyzer.h"
#include "fractured_test_helpers.h"
#include "support/test_support.h"

namespace {

using fractured_test::parse_json;
using fractured_test::parsed_json;
using tarnwick::fractured_json;
using tarnwick::fractured_json_options;
using tarnwick::dom::array;
using tarnwick::dom::element;
using tarnwick::dom::member;
using tarnwick::dom::object;
using namespace tarnwick::internal;

using fractured_test::named_options;

// The shared sets, and one with nothing inline and no tables, where every
// container is expanded or in rows and values must come back in order.
std::vector<named_options> round_trip_option_sets() {
  // The shared sets come first and the extra one goes last, so every test here also runs whatever
  // the digest and table plan tests run.
  std::vector<named_options> sets = fractured_test::option_sets();
  fractured_json_options o;
  o.inline_length_limit = 0;
  o.inline_depth_limit = 0;
  o.compact_items_per_row = 0;
  o.use_compact_arrays = true;
  // This sends the set down the exact branch of check_round_trip, where the second text must equal
  // the first.
  o.use_tables = false;
  sets.push_back({"nothing inline, no tables", o});
  return sets;
}

// ---- Value comparison ----

// Compares two scalars or containers exactly: kinds, numbers bit for bit,
// strings byte for byte, members in order with their keys, duplicates too.
::testing::AssertionResult same_value(const element& a, const element& b);

::testing::AssertionResult same_scalar(const element& a, const element& b) {
  // Once the kinds agree, the switch on a's kind holds for b too, so the typed accessors below fit
  // both sides. It also keeps an integer 1 apart from a double 1.0.
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure() << "kinds " << char(a.kind()) << " / " << char(b.kind());
  }
  const uint64_t* ta = a.document_ptr->tape_words;
  const uint64_t* tb = b.document_ptr->tape_words;
  switch (a.kind()) {
    // A string's tape word holds an offset into its own document's string storage. Two equal
    // strings can sit at different offsets, so the characters are compared and not the words.
    case tarnwick::dom::kind_string:
      if (a.as_string().value != b.as_string().value) {
        return ::testing::AssertionFailure() << "strings differ: " << a.as_string().value;
      }
      return ::testing::AssertionSuccess();
    case tarnwick::dom::kind_big_integer:
      if (a.as_big_integer().value != b.as_big_integer().value) {
        return ::testing::AssertionFailure() << "big integers differ: " << a.as_big_integer().value;
      }
      return ::testing::AssertionSuccess();
    case tarnwick::dom::kind_int64:
    case tarnwick::dom::kind_uint64:
    case tarnwick::dom::kind_double:
      // The number's 64 bits sit in the word after its tag word. Comparing them raw allows no
      // rounding and tells -0.0 from 0.0, which a comparison of doubles would let through.
      if (ta[a.tape_index + 1] != tb[b.tape_index + 1]) {
        return ::testing::AssertionFailure() << "numbers differ at tape " << a.tape_index;
      }
      return ::testing::AssertionSuccess();
    // What is left has no second word and no storage elsewhere, so one tape word is the whole
    // value. Containers do not get here, because same_modulo_tables handles them first.
    default:
      if (ta[a.tape_index] != tb[b.tape_index]) {
        return ::testing::AssertionFailure() << "atoms differ at tape " << a.tape_index;
      }
      return ::testing::AssertionSuccess();
  }
}

// `record` is the original's record under the options used: where it says
// table, the reparsed array must hold, per row, exactly the columns in order,
// each the row's first member of that key or null.
::testing::AssertionResult same_modulo_tables(const element& a, const element_metrics* record,
                                              const element& b) {
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure() << "kinds " << char(a.kind()) << " / " << char(b.kind())
                                         << " at tape " << a.tape_index;
  }
  // Looks up a child record and tolerates its absence: no parent, or an index past the end, gives
  // null. A null record means "not a table", so everything below it is compared exactly.
  auto child = [](const element_metrics* parent, size_t i) -> const element_metrics* {
    if (parent == nullptr || i >= parent->children.size()) return nullptr;
    return &parent->children[i];
  };
  if (a.kind() == tarnwick::dom::kind_array) {
    const array xa(a.document_ptr, a.tape_index), xb(b.document_ptr, b.tape_index);
    // A table record without columns is written as an expanded array, so its rows must match
    // member for member like those of any other array.
    const bool table = record != nullptr && record->layout == table_layout &&
                       !record->table_keys.empty();
    // The reparsed array is walked by hand in step with the original, and i keeps the index of the
    // row's record. The end check must come before each dereference.
    auto ib = xb.begin();
    size_t i = 0;
    for (element ea : xa) {
      if (ib == xb.end()) return ::testing::AssertionFailure() << "array shorter";
      const element eb = *ib;
      if (table) {
        if (eb.kind() != tarnwick::dom::kind_object || ea.kind() != tarnwick::dom::kind_object) {
          return ::testing::AssertionFailure() << "table row is not an object";
        }
        const object row_a(ea.document_ptr, ea.tape_index), row_b(eb.document_ptr, eb.tape_index);
        auto cell_b = row_b.begin();
        // Goes by column, not by the original's member order. With columns a, b, c, the row
        // {"b":1,"a":2,"a":3} must come back as a = 2 (found at position 1), b = 1 (position 0)
        // and c = null.
        for (const std::string& key : record->table_keys) {
          if (cell_b == row_b.end()) return ::testing::AssertionFailure() << "row lacks " << key;
          const member mb = *cell_b;
          if (mb.key != key) {
            return ::testing::AssertionFailure() << "column " << key << " written as " << mb.key;
          }
          // Records of a row's values are stored in member order, so the nested record is found by
          // the member's position in the original row, not by the column's index. Using the column
          // index would pair a nested table with the wrong record.
          size_t position = 0;
          bool found = false;
          for (member ma : row_a) {
            if (ma.key == key) {
              auto r = same_modulo_tables(ma.value, child(child(record, i), position), mb.value);
              if (!r) return r;
              found = true;
              // Stopping at the first match is what makes a later duplicate of the key not count.
              break;
            }
            ++position;
          }
          // Only a column the row lacks is judged here. A member that is present with the value
          // null was already compared as a value above.
          if (!found && !mb.value.is_null()) {
            return ::testing::AssertionFailure() << "missing " << key << " not written as null";
          }
          ++cell_b;
        }
        if (cell_b != row_b.end()) return ::testing::AssertionFailure() << "row has extra members";
      } else {
        auto r = same_modulo_tables(ea, child(record, i), eb);
        if (!r) return r;
      }
      ++ib;
      ++i;
    }
    if (ib != xb.end()) return ::testing::AssertionFailure() << "array longer";
    return ::testing::AssertionSuccess();
  }
  // Outside a table row an object must keep its order and its duplicates, so both sides advance
  // together and no key is ever searched for.
  if (a.kind() == tarnwick::dom::kind_object) {
    const object oa(a.document_ptr, a.tape_index), ob(b.document_ptr, b.tape_index);
    auto ib = ob.begin();
    size_t i = 0;
    for (member ma : oa) {
      if (ib == ob.end()) return ::testing::AssertionFailure() << "object shorter";
      const member mb = *ib;
      if (ma.key != mb.key) {
        return ::testing::AssertionFailure() << "keys " << ma.key << " / " << mb.key;
      }
      auto r = same_modulo_tables(ma.value, child(record, i), mb.value);
      if (!r) return r;
      ++ib;
      ++i;
    }
    if (ib != ob.end()) return ::testing::AssertionFailure() << "object longer";
    return ::testing::AssertionSuccess();
  }
  return same_scalar(a, b);
}

::testing::AssertionResult same_value(const element& a, const element& b) {
  // With a null record at the root, child returns null at every level, so no array is treated as a
  // table.
  return same_modulo_tables(a, nullptr, b);
}

::testing::AssertionResult clean_lines(const std::string& text) {
  if (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    return ::testing::AssertionFailure() << "text ends in a newline or space";
  }
  // Newlines inside strings are written as the two characters \n, so a raw space and newline pair
  // can come only from the layout, not from a value.
  const size_t at = text.find(" \n");
  if (at != std::string::npos) {
    // Shows up to 60 characters before the offending space, plus the space itself. Nearer the
    // start than that, the excerpt begins at 0, since the subtraction would wrap around.
    return ::testing::AssertionFailure() << "line ends in a space: ..."
                                         << text.substr(at > 60 ? at - 60 : 0, 61);
  }
  return ::testing::AssertionSuccess();
}

// Formats, parses back and compares; then checks that the next two rounds
// give the same text.
void check_round_trip(const std::string& json, const named_options& set) {
  SCOPED_TRACE(set.name);
  const parsed_json original = parse_json(json);
  if (original.root.document_ptr == nullptr) return;
  const std::string first = fractured_json(original.root, set.options);
  // A failed ASSERT leaves only this function; the caller's loops go on with the next set or
  // document.
  ASSERT_TRUE(clean_lines(first));
  const parsed_json second_doc = parse_json(first);
  ASSERT_NE(second_doc.root.document_ptr, nullptr);
  if (set.options.use_tables) {
    // The record must come from the same options and the same starting depth, 0, as the text under
    // test. Otherwise it could name other arrays as tables than the ones written.
    const structure_analyzer analyzer(set.options);
    const element_metrics record = analyzer.analyze_element(original.root, 0);
    ASSERT_TRUE(same_modulo_tables(original.root, &record, second_doc.root));
  } else {
    ASSERT_TRUE(same_value(original.root, second_doc.root));
  }
  const std::string second = fractured_json(second_doc.root, set.options);
  if (!set.options.use_tables) {
    // Same values, same measurements: the very same text.
    ASSERT_EQ(second, first);
    return;
  }
  // The first round can reorder members, add null cells and drop duplicates, so the second
  // measures different rows and may lay them out differently. It is therefore not compared with
  // the first text. From here on the values must stay exactly the same and the text must settle.
  ASSERT_TRUE(clean_lines(second));
  const parsed_json third_doc = parse_json(second);
  ASSERT_NE(third_doc.root.document_ptr, nullptr);
  ASSERT_TRUE(same_value(second_doc.root, third_doc.root));
  ASSERT_EQ(fractured_json(third_doc.root, set.options), second);
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  const std::string dir = tarnwick_test::data_dir();
  if (dir.empty()) return files;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    files.push_back(dir + "/benchmark-corpus/" + name);
  }
  for (const std::string& sub : {std::string("/benchmark-corpus/jsonchecker"),
                                 std::string("/benchmark-corpus/roundtrip"),
                                 std::string("/json-test-suite/test_parsing")}) {
    for (const std::string& path : tarnwick_test::list_files(dir + sub)) {
      // If the path has no slash, find_last_of gives npos, and adding 1 wraps it to 0, so the
      // whole path is the name.
      const std::string name = path.substr(path.find_last_of('/') + 1);
      // rfind with position 0 can match only at the start, which makes it a prefix test. Files
      // from the roundtrip directory are taken whatever their name.
      if (name.rfind("y_", 0) == 0 || name.rfind("pass", 0) == 0 ||
          name.find("EXCLUDE") != std::string::npos || sub.find("roundtrip") != std::string::npos) {
        files.push_back(path);
      }
    }
  }
  return files;
}

TEST(FracturedRoundTrip, Corpora) {
  TARNWICK_REQUIRE_DATA();
  const std::vector<named_options> sets = round_trip_option_sets();
  size_t checked = 0;
  for (const std::string& path : corpus_files()) {
    SCOPED_TRACE(path);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    // Documents our parser turns down (numbers out of range and the like)
    // are the parser's business, not the formatter's.
    tarnwick::parser probe;
    probe.set_keep_big_integers(true);
    if (probe.parse(text->data(), text->size()).error != tarnwick::SUCCESS) continue;
    for (const named_options& set : sets) check_round_trip(*text, set);
    ++checked;
  }
  // Keeps the test from passing on an almost empty corpus, since documents the parser rejects are
  // skipped without a failure.
  EXPECT_GT(checked, 100u);
}

TEST(FracturedRoundTrip, GeneratedDocuments) {
  const std::vector<named_options> sets = round_trip_option_sets();
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fractured_test::table_json_generator generator(seed);
    // Seeds divisible by 7 give large table documents and seeds divisible by 5 large mixed ones;
    // seed 35 gives both.
    const std::string tables = generator.document(seed % 7 == 0 ? 20000 : 1500);
    const std::string mixed = tarnwick_test::random_json(seed, seed % 5 == 0 ? 20000 : 800);
    for (const named_options& set : sets) {
      check_round_trip(tables, set);
      check_round_trip(mixed, set);
    }
  }
}

TEST(FracturedRoundTrip, TablesChangeOnlyRows) {
  // Spelled out once: the row order of members, null for a missing key, the
  // first of a duplicate key; everything outside the table as it was.
  const std::string json =
      "{\"t\":[{\"b\":1,\"a\":2,\"a\":3},{\"a\":4,\"b\":5,\"c\":6},{\"a\":7,\"b\":8}],\"z\":\"" +
      std::string(60, 'z') + "\"}";
  fractured_json_options options;
  options.table_key_similarity = 0.6;
  // Even without spaces the array takes 55 characters, more than this limit, so it does not stay
  // on one line, where its rows would have been left as they were.
  options.inline_length_limit = 40;
  const parsed_json doc = parse_json(json);
  const parsed_json back = parse_json(fractured_json(doc.root, options));
  const parsed_json expected = parse_json(
      "{\"t\":[{\"a\":2,\"b\":1,\"c\":null},{\"a\":4,\"b\":5,\"c\":6},{\"a\":7,\"b\":8,\"c\":null}],"
      "\"z\":\"" + std::string(60, 'z') + "\"}");
  // Comparing parsed values leaves padding and line breaks out of it, while member order, the null
  // cells and the dropped duplicate still count.
  EXPECT_TRUE(same_value(back.root, expected.root));
}

TEST(FracturedRoundTrip, DocumentIsUnchangedAndThreadsAgree) {
  TARNWICK_REQUIRE_DATA();
  for (const char* name : {"twitter.json", "citm_catalog.json"}) {
    SCOPED_TRACE(name);
    const auto text = tarnwick_test::read_file(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
    ASSERT_TRUE(text.has_value());
    const parsed_json doc = parse_json(*text);
    const tarnwick::dom::document& document = doc.owner->current_document();
    const size_t words = static_cast<size_t>(document.tape_length());
    // Both copies are taken before the first formatting call, so a change made by the single call
    // below would show as well as one made by the threads.
    const std::vector<uint64_t> tape_before(document.tape_words, document.tape_words + words);
    const std::vector<uint8_t> strings_before(document.string_bytes,
                                              document.string_bytes + document.string_capacity());
    const std::string expected = fractured_json(doc.root);
    // Sized before the threads start and not resized after, so each thread can assign its own slot
    // without a lock.
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < texts.size(); ++t) {
      // t is captured by value because the loop changes it while threads run. The rest is captured
      // by reference, so the threads must be joined before these locals go away.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) texts[t] = fractured_json(doc.root);
      });
    }
    // Joining comes before the results and the document's storage are read, so the checks below
    // race with nothing.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : texts) EXPECT_EQ(result, expected);
    EXPECT_EQ(std::memcmp(tape_before.data(), document.tape_words, words * sizeof(uint64_t)), 0);
    EXPECT_EQ(std::memcmp(strings_before.data(), document.string_bytes, strings_before.size()), 0);
  }
}

}  // namespace
