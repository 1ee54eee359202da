// The minifier on the shared corpora: every kernel gives the expected
// minified text of every file, the round-trip documents come back as they
// are, and the minified form of a valid document parses to the same tape as
// the document itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "minify/minify_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser_implementation.h"
#include "support/test_support.h"

namespace {

using minify_test::check_against_expected;
using minify_test::run_guarded;

class minify_corpus : public testing::TestWithParam<std::string> {
 protected:
  // impl() dereferences what kernel() returns without a test of its own, so the kernel requirement
  // has to be met before a test body runs.
  void SetUp() override {
    TARNWICK_REQUIRE_KERNEL(GetParam());
    TARNWICK_REQUIRE_DATA();
  }
  const tarnwick::implementation& impl() const { return *tarnwick_test::kernel(GetParam()); }
};

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  for (const char* dir : {"benchmark-corpus", "benchmark-corpus/jsonchecker",
                          "benchmark-corpus/roundtrip", "json-test-suite/test_parsing"}) {
    for (const std::string& f : tarnwick_test::list_files(tarnwick_test::data_path(dir))) {
      // The length is tested first because size() - 5 would wrap around on a shorter path and make
      // compare throw.
      if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0) files.push_back(f);
    }
  }
  return files;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Adding 1 skips the slash itself; a path without one is already a bare name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST_P(minify_corpus, every_file) {
  const std::vector<std::string> files = corpus_files();
  // A floor on the count keeps a missing or half-filled data directory from passing as an empty
  // loop.
  ASSERT_GT(files.size(), 300u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    // Invalid documents belong here too: the expectation is worked out from the bytes alone, and
    // an open string is an expected outcome of its own.
    check_against_expected(GetParam(), *text, run_guarded(impl(), *text));
    // A failed ASSERT inside the helper returns from the helper only, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
}

TEST_P(minify_corpus, round_trip_documents_are_their_own_minified_form) {
  // No filter on the file ending here: whatever the directory lists has to be free of whitespace
  // outside strings, even of a final newline.
  const std::vector<std::string> files =
      tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/roundtrip"));
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    const minify_test::run_t got = run_guarded(impl(), *text);
    EXPECT_EQ(got.code, tarnwick::SUCCESS);
    EXPECT_EQ(got.out, *text);
  }
}

// ---- Same tape ----

struct parsed_t {
  // On any code but SUCCESS the tape and strings stay empty.
  tarnwick::error_code code;
  std::vector<uint64_t> tape;
  std::vector<std::string> strings;  // the string records, in tape order
};

// Parses a text (padded as a full parse requires) with the given kernel.
parsed_t parse_text(const std::string& kernel_name, const std::string& text) {
  parsed_t r{tarnwick::SUCCESS, {}, {}};
  std::vector<uint8_t> padded(text.size() + TARNWICK_PADDING, 0);
  if (!text.empty()) std::memcpy(padded.data(), text.data(), text.size());
  // Adding 1 keeps the requested capacity above zero for an empty text.
  auto parser = tarnwick_test::make_parser(kernel_name, text.size() + 1);
  if (!parser) {
    r.code = tarnwick::MEMALLOC;
    return r;
  }
  // The stages get the text's own length, not the padded one. Stage 1 runs first because the
  // document is sized from structural_count, and stage 2 then fills that document.
  r.code = parser->stage1(padded.data(), text.size(), tarnwick::whole_input);
  if (r.code != tarnwick::SUCCESS) return r;
  tarnwick::dom::document doc;
  r.code = doc.allocate(text.size(), parser->structural_count);
  if (r.code != tarnwick::SUCCESS) return r;
  r.code = parser->stage2(doc);
  if (r.code != tarnwick::SUCCESS) return r;
  const uint64_t words = doc.tape_length();
  // `doc` ends with this function, so its words and strings are copied out.
  r.tape.assign(doc.tape_words, doc.tape_words + words);
  for (uint64_t w : r.tape) {
    if ((w >> 56) != tarnwick::dom::tag_string) continue;
    // The payload is an offset into string_bytes, where a 4-byte length stands before the
    // characters. memcpy reads it at any alignment, and the explicit length keeps strings with
    // zero bytes whole.
    const uint8_t* at = doc.string_bytes + (w & tarnwick::dom::payload_mask);
    uint32_t n = 0;
    std::memcpy(&n, at, 4);
    r.strings.emplace_back(reinterpret_cast<const char*>(at + 4), n);
  }
  return r;
}

TEST_P(minify_corpus, minified_form_parses_to_the_same_tape) {
  std::vector<std::string> files;
  for (const std::string& f : corpus_files()) {
    const std::string name = base_name(f);
    // Documents that must parse: the suite's y_ files, the passing checker
    // files and everything else of the benchmark corpus.
    const bool suite = f.find("json-test-suite/") != std::string::npos;
    const bool checker = f.find("/jsonchecker/") != std::string::npos;
    // rfind with position 0 can match only at the start, which makes it a prefix test. It looks at
    // the bare name, while the two flags above look at the directories in the path.
    const bool valid = suite ? name.rfind("y_", 0) == 0
                             : (!checker || name.rfind("pass", 0) == 0);
    if (valid) files.push_back(f);
  }
  ASSERT_GT(files.size(), 100u);
  size_t compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    // Minifying only drops bytes, so the input's length is enough room; the string is cut to the
    // real length afterwards.
    std::string minified(text->size(), '\0');
    size_t length = 0;
    ASSERT_EQ(impl().minify(reinterpret_cast<const uint8_t*>(text->data()), text->size(),
                            reinterpret_cast<uint8_t*>(&minified[0]), length),
              tarnwick::SUCCESS);
    minified.resize(length);
    const parsed_t original = parse_text(GetParam(), *text);
    // The skip leaves the whole test for this kernel, not just the current file.
    if (original.code == tarnwick::UNINITIALIZED) {
      GTEST_SKIP() << "stage 2 of " << GetParam() << " is not built yet (UNINITIALIZED)";
    }
    if (original.code != tarnwick::SUCCESS) continue;  // outside our limits; not a minifier matter
    const parsed_t small = parse_text(GetParam(), minified);
    // Once the original has parsed, its minified form has no excuse to fail, so this is an
    // assertion and not another `continue`.
    ASSERT_EQ(small.code, tarnwick::SUCCESS);
    EXPECT_EQ(small.tape, original.tape);
    // The tape holds only offsets for strings, so equal tapes alone would not show that the
    // characters agree.
    EXPECT_EQ(small.strings, original.strings);
    compared++;
  }
  // Files passed over by the `continue` are not counted, so this proves that enough documents were
  // really compared.
  EXPECT_GT(compared, 100u);
}

// Each kernel name becomes the GetParam() of its own run of the tests above.
INSTANTIATE_TEST_SUITE_P(kernels, minify_corpus, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

}  // namespace
