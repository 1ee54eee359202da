// The lazy reader against the element view over the shared corpora and
// generated documents, in every kernel: a full walk, lookups by pointer in
// random order, and validate()'s verdict on the conformance suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lazy_support.h"
#include "support/test_support.h"
#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;
using lazy_test::collect_pointers;
using lazy_test::pointed;
using lazy_test::same_here;
using lazy_test::same_walk;

// Runs once per kernel, with the element view as the oracle for the lazy reader. check_document()
// parses one padded buffer with both, compares a full walk, then repeats a sample of the values as
// pointer lookups. Corpus files, suite files the element parser accepts and generated documents go
// through it. The other two tests bypass it: one checks verdicts against the suite's file names,
// the other compares a kernel with fallback by a hash of the numbers read.
class lazy_corpus : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const implementation* kernel_ptr() const { return tarnwick_test::kernel(GetParam()); }

  // Walks `text` whole with both readers, then looks up at most
  // `lookups` of its values by pointer in a random order.
  void check_document(const std::string& text, size_t lookups, uint64_t seed) {
    const padded_string input(text);
    tarnwick::parser dom_parser(kernel_ptr());
    const auto element = dom_parser.parse(input);
    // A failed ASSERT here returns from this helper only, so a caller's loop goes on to its next
    // document.
    ASSERT_EQ(element.error, SUCCESS) << error_message(element.error);
    lazy::parser reader(kernel_ptr());
    {
      // The walk comes first, so at_end() is asked once the document has been read through. The
      // scope ends this document before the same parser is used again below.
      const auto doc = reader.parse(input);
      ASSERT_EQ(doc.error, SUCCESS) << error_message(doc.error);
      std::string why;
      EXPECT_TRUE(same_walk(doc.value, element.value, why)) << why;
      EXPECT_EQ(doc.value.at_end(), SUCCESS);
      EXPECT_EQ(doc.value.validate(), SUCCESS);
    }
    std::vector<pointed> all;
    // The pointers come from the element view, so a value the lazy reader misses still gets looked
    // up.
    collect_pointers(element.value, "", all);
    std::mt19937_64 rng(seed);
    // Shuffling before the cut makes the sample span the whole document instead of its first
    // values.
    std::shuffle(all.begin(), all.end(), rng);
    if (all.size() > lookups) all.resize(lookups);
    // One document serves all the lookups, so each starts from wherever the previous one left the
    // reader, often past its target.
    const auto doc = reader.parse(input);
    ASSERT_EQ(doc.error, SUCCESS);
    for (const pointed& p : all) {
      SCOPED_TRACE("pointer " + p.pointer + ", seed " + std::to_string(seed));
      const auto found = doc.value.at_pointer(p.pointer);
      ASSERT_EQ(found.error, SUCCESS) << error_message(found.error);
      std::string why;
      ASSERT_TRUE(same_here(found.value, p.element, why)) << why;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(kernels, lazy_corpus, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

std::string read_or_fail(const std::string& path) {
  auto text = tarnwick_test::read_file(path);
  // EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; the caller
  // then continues with an empty text.
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

TEST_P(lazy_corpus, benchmark_corpus_equals_element_view) {
  TARNWICK_REQUIRE_DATA();
  uint64_t seed = 1;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    SCOPED_TRACE(name);
    check_document(read_or_fail(tarnwick_test::data_path(std::string("benchmark-corpus/") + name)),
                   1500, seed++);
  }
}

TEST_P(lazy_corpus, accepted_suite_files_equal_element_view) {
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> files =
      tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"));
  for (const std::string& path :
       tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/jsonchecker"))) {
    files.push_back(path);
  }
  for (const std::string& path :
       tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/roundtrip"))) {
    files.push_back(path);
  }
  ASSERT_FALSE(files.empty());
  size_t compared = 0;
  uint64_t seed = 100;
  for (const std::string& path : files) {
    const std::string text = read_or_fail(path);
    tarnwick::parser dom_parser(kernel_ptr());
    const padded_string input(text);
    // The element parser picks the files: what it rejects is skipped, and what it accepts the lazy
    // reader must accept too.
    if (dom_parser.parse(input).error != SUCCESS) continue;
    SCOPED_TRACE(path);
    check_document(text, 200, seed++);
    ++compared;
  }
  // Without this floor, an element parser that rejected nearly everything would let the test pass.
  EXPECT_GT(compared, 100u);
}

TEST_P(lazy_corpus, validate_rejects_every_invalid_suite_file) {
  TARNWICK_REQUIRE_DATA();
  const auto files =
      tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"));
  // One reader takes all the files in turn, so an error in one must not affect the verdict on the
  // next.
  lazy::parser reader(kernel_ptr());
  size_t rejected = 0;
  for (const std::string& path : files) {
    const std::string name = path.substr(path.rfind('/') + 1);
    // The first letter is the expected verdict: y must pass, n must fail, and other files are left
    // out.
    if (name[0] != 'n' && name[0] != 'y') continue;
    SCOPED_TRACE(name);
    const padded_string input(read_or_fail(path));
    const auto doc = reader.parse(input);
    // parse() may succeed on an invalid text; a fault found by either step counts as a rejection.
    const error_code verdict = doc.error != SUCCESS ? doc.error : doc.value.validate();
    if (name[0] == 'y') {
      EXPECT_EQ(verdict, SUCCESS) << error_message(verdict);
    } else {
      EXPECT_NE(verdict, SUCCESS);
      rejected += verdict != SUCCESS;
    }
  }
  // An exact count, so an incomplete set of suite files fails as well.
  EXPECT_EQ(rejected, 188u);
}

TEST_P(lazy_corpus, generated_documents_equal_element_view) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The requested size grows with the seed, from 297 for seed 1 to 4080 for seed 40.
    check_document(tarnwick_test::random_json(seed, 200 + 97 * seed), 300, seed);
  }
}

// Every kernel reads the same values as fallback, number for number.
TEST_P(lazy_corpus, kernel_reads_what_fallback_reads) {
  TARNWICK_REQUIRE_DATA();
  const padded_string input(read_or_fail(tarnwick_test::data_path("benchmark-corpus/canada.json")));
  auto sum_bits = [&](const implementation* kernel) {
    lazy::parser reader(kernel);
    const auto doc = reader.parse(input);
    uint64_t mix = 0;
    for (lazy::value feature : doc["features"].as_array()) {
      for (lazy::value ring : feature["geometry"]["coordinates"].as_array()) {
        for (lazy::value point : ring.as_array()) {
          for (lazy::value x : point.as_array()) {
            // Multiplying by 31 makes the order count: a then b gives 31a + b, swapped 31b + a.
            // Overflow simply wraps in uint64_t.
            mix = mix * 31 + lazy_test::bits_of(x.as_double().value);
          }
        }
      }
    }
    return mix;
  };
  EXPECT_EQ(sum_bits(kernel_ptr()), sum_bits(tarnwick_test::kernel("fallback")));
}

}  // namespace
