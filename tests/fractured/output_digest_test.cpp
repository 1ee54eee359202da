// The formatter's text must not move when its internals do: every document
// below, under every option set below, must produce exactly the text it
// produced when these digests were taken (64-bit FNV-1a over the text, plus
// the total length). A speed change that alters a single byte anywhere fails
// here, with the group and option set that changed.
//
// To take the digests afresh (only for a deliberate change of the output),
// run with TARNWICK_FRACTURED_PRINT_DIGESTS=1 and paste the printed table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fractured_test_helpers.h"
#include "support/test_support.h"

namespace {

using tarnwick::fractured_json;
using tarnwick::fractured_json_options;


// ---- Documents ----

// Numbers of every width class for the double measure and the integer
// writer: coordinates, tiny and huge magnitudes, exact integers held as
// doubles, negative zero, long integers and big integers.
std::string number_document(uint64_t seed, size_t target) {
  std::mt19937_64 rng(seed);
  std::string out = "[";
  char text[64];
  bool first = true;
  while (out.size() < target) {
    if (!first) out += ',';
    first = false;
    const uint64_t shape = rng() % 4;
    const uint64_t count = 1 + rng() % 12;
    out += '[';
    for (uint64_t i = 0; i < count; ++i) {
      if (i != 0) out += ',';
      const uint64_t kind = rng() % 10;
      if (kind < 4) {
        // Random bits: any finite double, written exactly enough to come
        // back as itself.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!(d == d) || d - d != 0) d = 1.0;
        std::snprintf(text, sizeof text, "%.17g", d);
      } else if (kind < 7) {
        // Coordinates with 5 to 15 decimals.
        const double whole = static_cast<double>(static_cast<int64_t>(rng() % 361) - 180);
        const double fraction = static_cast<double>(rng() % 1000000007) / 1000000007.0;
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(5 + rng() % 11),
                      whole + fraction);
      } else if (kind == 7) {
        const char* const fixed[] = {"0.1",  "100.0", "1e22", "1e16",   "-0.0",  "0.25",
                                     "5e-324", "1.7976931348623157e308", "123456.0",
                                     "0.000001", "0.0000001", "9007199254740993.0"};
        std::snprintf(text, sizeof text, "%s", fixed[rng() % (sizeof fixed / sizeof fixed[0])]);
      } else if (kind == 8) {
        std::snprintf(text, sizeof text, "%lld",
                      static_cast<long long>(rng()) >> static_cast<int>(rng() % 63));
      } else if (rng() % 2 == 0) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(rng()));
      } else {
        // Beyond 64 bits: kept as its characters. The draws are sequenced
        // here (last digits, middle digits, sign), so every compiler makes
        // the same documents.
        const unsigned long long low = rng() % 10000;
        const unsigned long long middle = rng() % 10000000000000000000ull;
        const bool negative = rng() % 2 == 0;
        std::snprintf(text, sizeof text, "%s1%019llu%04llu", negative ? "-" : "", middle, low);
      }
      out += text;
    }
    out += ']';
    if (shape == 0) out += ",{\"type\":\"Point\",\"coordinates\":[1.5,-2.25]}";
  }
  out += ']';
  return out;
}

// ---- Digest ----

struct digest {
  uint64_t hash{0xcbf29ce484222325ull};
  uint64_t length{0};
  void add(const std::string& text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 0x100000001b3ull;
    }
    // A separator byte, so moving text between documents changes the hash.
    hash ^= 0xFF;
    hash *= 0x100000001b3ull;
    length += text.size();
  }
};

struct expected_digest {
  const char* group;
  const char* options;
  uint64_t length;
  uint64_t hash;
};

// Taken from the formatter before its speed work (see the note at the top).
const expected_digest expected[] = {
#include "output_digests.inc"
};

std::string format_text(const std::string& json, const fractured_json_options& options) {
  const fractured_test::parsed_json doc = fractured_test::parse_json(json);
  if (doc.root.document_ptr == nullptr) return "<parse failed>";
  return fractured_json(doc.root, options);
}

bool printing() {
  const char* flag = std::getenv("TARNWICK_FRACTURED_PRINT_DIGESTS");
  return flag != nullptr && flag[0] == '1';
}

void check_group(const char* group, const std::vector<std::string>& documents) {
  for (const fractured_test::named_options& set : fractured_test::option_sets()) {
    digest d;
    for (const std::string& json : documents) d.add(format_text(json, set.options));
    if (printing()) {
      std::printf("    {\"%s\", \"%s\", %llu, 0x%016llxull},\n", group, set.name,
                  static_cast<unsigned long long>(d.length),
                  static_cast<unsigned long long>(d.hash));
      continue;
    }
    const expected_digest* found = nullptr;
    for (const expected_digest& e : expected) {
      if (std::strcmp(e.group, group) == 0 && std::strcmp(e.options, set.name) == 0) found = &e;
    }
    ASSERT_NE(found, nullptr) << group << " / " << set.name << " has no digest";
    EXPECT_EQ(d.length, found->length) << group << " / " << set.name;
    EXPECT_EQ(d.hash, found->hash) << group << " / " << set.name;
  }
}

std::vector<std::string> read_all(const std::vector<std::string>& paths) {
  std::vector<std::string> documents;
  for (const std::string& path : paths) {
    const auto text = tarnwick_test::read_file(path);
    if (!text.has_value()) continue;
    tarnwick::parser probe;
    probe.set_keep_big_integers(true);
    // What our parser turns down is not the formatter's to digest.
    if (probe.parse(text->data(), text->size()).error != tarnwick::SUCCESS) continue;
    documents.push_back(*text);
  }
  return documents;
}

TEST(FracturedOutputDigest, Corpora) {
  TARNWICK_REQUIRE_DATA();
  const std::string dir = tarnwick_test::data_dir() + "/benchmark-corpus/";
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> documents = read_all({dir + name + ".json"});
    ASSERT_EQ(documents.size(), 1u);
    check_group(name, documents);
  }
}

TEST(FracturedOutputDigest, SmallCorpusFiles) {
  TARNWICK_REQUIRE_DATA();
  const std::string dir = tarnwick_test::data_dir();
  std::vector<std::string> paths;
  for (const char* sub : {"/benchmark-corpus/jsonchecker", "/benchmark-corpus/roundtrip",
                          "/json-test-suite/test_parsing"}) {
    for (const std::string& path : tarnwick_test::list_files(dir + sub)) {
      const std::string name = path.substr(path.find_last_of('/') + 1);
      if (name.rfind("y_", 0) == 0 || name.rfind("i_", 0) == 0 || name.rfind("pass", 0) == 0 ||
          name.find("EXCLUDE") != std::string::npos ||
          std::strstr(sub, "roundtrip") != nullptr) {
        paths.push_back(path);
      }
    }
  }
  const std::vector<std::string> documents = read_all(paths);
  EXPECT_GT(documents.size(), 100u);
  check_group("small_files", documents);
}

TEST(FracturedOutputDigest, GeneratedTables) {
  std::vector<std::string> documents;
  for (uint64_t seed = 1; seed <= 80; ++seed) {
    fractured_test::table_json_generator generator(seed);
    documents.push_back(generator.document(seed % 9 == 0 ? 30000 : 2000));
  }
  check_group("generated_tables", documents);
}

TEST(FracturedOutputDigest, GeneratedNumbers) {
  std::vector<std::string> documents;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    documents.push_back(number_document(seed, seed % 8 == 0 ? 40000 : 3000));
  }
  check_group("generated_numbers", documents);
}

// Roots large enough (a million tape words and more) that the formatter
// plans and writes them a child at a time where their own layout allows, and
// roots as large whose layout (a table, compact rows) makes it plan them
// whole: the text is the same either way.
TEST(FracturedOutputDigest, LargeRoots) {
  std::vector<std::string> documents;
  // An array of varied tables and rows.
  std::string text = "[";
  for (uint64_t seed = 1; seed <= 240; ++seed) {
    if (seed != 1) text += ',';
    fractured_test::table_json_generator generator(seed);
    text += generator.document(82000);
  }
  text += ']';
  documents.push_back(text);
  // An object of the same, with scalars between.
  text = "{";
  for (uint64_t seed = 1; seed <= 240; ++seed) {
    if (seed != 1) text += ',';
    fractured_test::table_json_generator generator(seed + 1000);
    text += "\"member" + std::to_string(seed) + "\":";
    text += generator.document(82000);
    text += ",\"n" + std::to_string(seed) + "\":" + std::to_string(seed * 7919);
  }
  text += '}';
  documents.push_back(text);
  // Number rows, mostly one level deep: compact rows under some options.
  documents.push_back(number_document(77, size_t{9} << 20));
  // Rows of one key sequence: a table at the root.
  text = "[";
  for (int row = 0; row < 110000; ++row) {
    if (row != 0) text += ',';
    text += "{\"a\":" + std::to_string(row) + ",\"b\":[" + std::to_string(row % 7) + ",2]}";
  }
  text += ']';
  documents.push_back(text);
  for (const std::string& json : documents) {
    const fractured_test::parsed_json doc = fractured_test::parse_json(json);
    ASSERT_NE(doc.root.document_ptr, nullptr);
    EXPECT_GE(doc.root.next_index() - doc.root.tape_index, uint64_t{1} << 20);
  }
  check_group("large_roots", documents);
}

}  // namespace
