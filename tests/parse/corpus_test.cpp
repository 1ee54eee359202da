// Full parses of the shared corpora and of generated documents: conformance
// verdicts in every kernel, identical tapes and string buffers across
// kernels, and the values compared with an independent parser.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parse_helpers.h"
#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"

// The independent parser is left out of sanitizer builds: its own code trips
// the undefined-behaviour checks (pointer arithmetic on a null stack).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TARNWICK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_TEST_SANITIZED 1
#endif
#if __has_include(<rapidjson/document.h>) && !defined(TARNWICK_TEST_SANITIZED)
#include <rapidjson/document.h>
// Without the header, or under a sanitizer, the value comparison at the end is not compiled at
// all, so it does not even show up as skipped.
#define TARNWICK_TEST_ORACLE 1
#endif

namespace {

using namespace tarnwick;
using parse_test::kernel_run;

class corpus_test : public testing::TestWithParam<std::string> {
 protected:
  // A skip or fatal failure raised in SetUp keeps the test body from running, so the bodies do not
  // check the kernel again.
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const implementation* kernel_ptr() const { return tarnwick_test::kernel(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(kernels, corpus_test, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string must_read(const std::string& path) {
  auto text = tarnwick_test::read_file(path);
  // ASSERT_TRUE needs a function returning void, so a failed read is recorded here and the caller
  // goes on with an empty text.
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

TEST_P(corpus_test, json_test_suite_verdicts) {
  TARNWICK_REQUIRE_DATA();
  const auto files = tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"));
  ASSERT_FALSE(files.empty());
  parser p(kernel_ptr());
  std::string accepted_i;
  size_t y = 0, n = 0, i = 0;
  for (const std::string& path : files) {
    const std::string name = base_name(path);
    SCOPED_TRACE(name);
    const std::string text = must_read(path);
    const padded_string input(text);
    const auto result = p.parse(input);
    // The first letter carries the expected verdict: y must parse, n must fail. Other files are
    // only counted and, if accepted, listed in the output.
    switch (name[0]) {
      case 'y':
        ++y;
        EXPECT_EQ(result.error, SUCCESS) << error_message(result.error);
        break;
      case 'n':
        ++n;
        EXPECT_NE(result.error, SUCCESS);
        break;
      default:
        ++i;
        if (result.error == SUCCESS) accepted_i += " " + name;
        break;
    }
  }
  // The exact counts make a missing or added file fail, which the loop alone would let pass.
  EXPECT_EQ(y, 95u);
  EXPECT_EQ(n, 188u);
  EXPECT_EQ(i, 35u);
  std::printf("[ %s ] accepted i_ files:%s\n", GetParam().c_str(), accepted_i.c_str());
}

TEST_P(corpus_test, jsonchecker_verdicts) {
  TARNWICK_REQUIRE_DATA();
  const auto files =
      tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/jsonchecker"));
  ASSERT_FALSE(files.empty());
  parser p(kernel_ptr());
  size_t checked = 0;
  for (const std::string& path : files) {
    const std::string name = base_name(path);
    // The length test comes first because size() - 5 would wrap for a shorter name.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    SCOPED_TRACE(name);
    const padded_string input(must_read(path));
    const auto result = p.parse(input);
    ++checked;
    // The two _EXCLUDE files are valid JSON: a scalar root, and depth 20.
    const bool valid = name.rfind("pass", 0) == 0 || name.find("_EXCLUDE") != std::string::npos;
    // A name such as fail1.json must be rejected, while fail1_EXCLUDE.json counts as valid in
    // spite of its prefix.
    if (valid) {
      EXPECT_EQ(result.error, SUCCESS) << error_message(result.error);
    } else {
      EXPECT_NE(result.error, SUCCESS);
    }
  }
  EXPECT_EQ(checked, 36u);
}

TEST_P(corpus_test, benchmark_corpus_parses) {
  TARNWICK_REQUIRE_DATA();
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    SCOPED_TRACE(name);
    const padded_string input(must_read(tarnwick_test::data_path(std::string("benchmark-corpus/") + name)));
    parser p(kernel_ptr());
    const auto result = p.parse(input);
    ASSERT_EQ(result.error, SUCCESS);
    EXPECT_EQ(result.value.kind(), dom::kind_object);
  }
  // A few facts that pin the walk down.
  parser p(kernel_ptr());
  const padded_string twitter(must_read(tarnwick_test::data_path("benchmark-corpus/twitter.json")));
  auto root = p.parse(twitter);
  ASSERT_EQ(root.error, SUCCESS);
  auto statuses = root.value.find_field("statuses");
  ASSERT_EQ(statuses.error, SUCCESS);
  EXPECT_EQ(statuses.value.as_array().value.size(), 100u);
  auto meta = root.value.find_field("search_metadata").value;
  EXPECT_EQ(meta.find_field("count").value.as_int64().value, 100);
}

// ---- Every vector kernel writes what fallback writes ----

// Inputs for the differential: corpora, test-suite files, generated texts.
std::vector<std::pair<std::string, std::string>> differential_inputs() {
  std::vector<std::pair<std::string, std::string>> inputs;
  // Without a data directory only the generated texts remain.
  if (!tarnwick_test::data_dir().empty()) {
    for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
      auto text = tarnwick_test::read_file(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
      // A file that cannot be read is left out silently here, unlike in must_read.
      if (text) inputs.emplace_back(name, *text);
    }
    for (const char* dir : {"json-test-suite/test_parsing", "benchmark-corpus/jsonchecker",
                            "benchmark-corpus/roundtrip"}) {
      for (const std::string& path : tarnwick_test::list_files(tarnwick_test::data_path(dir))) {
        auto text = tarnwick_test::read_file(path);
        if (text) inputs.emplace_back(base_name(path), *text);
      }
    }
  }
  // The label carries the seed, and the second argument follows from it: 161 for seed 1, 5884 for
  // seed 60.
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    inputs.emplace_back("random seed " + std::to_string(seed),
                        tarnwick_test::random_json(seed, 64 + seed * 97));
  }
  return inputs;
}

TEST_P(corpus_test, same_tape_and_strings_as_fallback) {
  if (GetParam() == "fallback") GTEST_SKIP() << "the reference itself";
  kernel_run reference("fallback");
  kernel_run candidate(GetParam());
  size_t compared = 0;
  for (const auto& [name, text] : differential_inputs()) {
    SCOPED_TRACE(name);
    for (bool keep : {false, true}) {
      const error_code want = reference.parse(text, keep);
      const error_code got = candidate.parse(text, keep);
      if (want != got) {
        // The kernels' stage 1 differ on purpose in what they check: the
        // vector ones check UTF-8 everywhere and control bytes right after
        // a backslash, the scalar one leaves those to stage 2. Both must
        // still reject the input.
        const auto stage1_code = [](error_code e) { return e == UTF8_ERROR || e == UNESCAPED_CHARS; };
        // Differing codes pass only if both are failures and at least one is UTF8_ERROR or
        // UNESCAPED_CHARS. A success on one side, or two other codes that differ, fails the test.
        EXPECT_TRUE(want != SUCCESS && got != SUCCESS && (stage1_code(want) || stage1_code(got)))
            << "fallback " << error_message(want) << ", " << GetParam() << " "
            << error_message(got);
        continue;
      }
      // Both sides failed with the same code; what a failed parse leaves on the tape is not
      // compared.
      if (want != SUCCESS) continue;
      ++compared;
      ASSERT_EQ(candidate.tape(), reference.tape());
      ASSERT_EQ(candidate.strings(), reference.strings());
    }
  }
  // Each text can count twice, once for each keep value, so the 60 generated ones can reach 120 by
  // themselves. The bound catches a run in which nearly everything was rejected and nothing much
  // compared.
  EXPECT_GT(compared, 100u);
}

#if defined(TARNWICK_TEST_ORACLE)

// ---- Values against an independent parser ----

void expect_same(const dom::element& ours, const rapidjson::Value& theirs, std::string path) {
  // The traces of the outer calls stay active during recursion, so a failure prints the chain of
  // paths down to the element, such as $.statuses[3].
  SCOPED_TRACE(path);
  switch (ours.kind()) {
    case dom::kind_object: {
      ASSERT_TRUE(theirs.IsObject());
      auto obj = ours.as_object().value;
      // Checked before the walk, since the iterator below advances once for each of our members
      // and must not pass the end of theirs.
      ASSERT_EQ(obj.size(), theirs.MemberCount());
      auto it = theirs.MemberBegin();
      for (dom::member field : obj) {
        // Members are paired by position, so order and repeated keys must agree too. The explicit
        // length keeps keys with an embedded NUL whole.
        ASSERT_EQ(field.key, std::string_view(it->name.GetString(), it->name.GetStringLength()));
        // A fatal failure in the nested call returns from that call only; the loop here goes on,
        // and the test looks for the failure after the whole document.
        expect_same(field.value, it->value, path + "." + std::string(field.key));
        ++it;
      }
      break;
    }
    case dom::kind_array: {
      ASSERT_TRUE(theirs.IsArray());
      auto arr = ours.as_array().value;
      ASSERT_EQ(arr.size(), theirs.Size());
      size_t i = 0;
      for (dom::element e : arr) {
        expect_same(e, theirs[static_cast<rapidjson::SizeType>(i)], path + "[" + std::to_string(i) + "]");
        ++i;
      }
      break;
    }
    case dom::kind_string:
      ASSERT_TRUE(theirs.IsString());
      EXPECT_EQ(ours.as_string().value, std::string_view(theirs.GetString(), theirs.GetStringLength()));
      break;
    case dom::kind_int64:
      if (theirs.IsInt64()) {
        EXPECT_EQ(ours.as_int64().value, theirs.GetInt64());
      } else {
        // "-0" is an integer here and may be a double there.
        ASSERT_TRUE(theirs.IsDouble());
        // Compared by value, where 0.0 == -0.0 holds; the bit comparison used for kind_double
        // would reject that pair.
        EXPECT_EQ(static_cast<double>(ours.as_int64().value), theirs.GetDouble());
      }
      break;
    case dom::kind_uint64:
      ASSERT_TRUE(theirs.IsUint64());
      EXPECT_EQ(ours.as_uint64().value, theirs.GetUint64());
      break;
    case dom::kind_double: {
      ASSERT_TRUE(theirs.IsNumber());
      const double a = ours.as_double().value;
      const double b = theirs.GetDouble();
      // Bits are compared because == would take 0.0 and -0.0 as equal; a result one unit off in
      // the last place fails as well.
      uint64_t abits, bbits;
      std::memcpy(&abits, &a, 8);
      std::memcpy(&bbits, &b, 8);
      EXPECT_EQ(abits, bbits) << a << " vs " << b;
      break;
    }
    case dom::kind_bool:
      ASSERT_TRUE(theirs.IsBool());
      EXPECT_EQ(ours.as_bool().value, theirs.GetBool());
      break;
    case dom::kind_null:
      EXPECT_TRUE(theirs.IsNull());
      break;
    case dom::kind_big_integer:
      ADD_FAILURE() << "big integers are not kept in this test";
      break;
  }
}

TEST_P(corpus_test, values_match_an_independent_parser) {
  parser p(kernel_ptr());
  size_t compared = 0;
  for (const auto& [name, text] : differential_inputs()) {
    SCOPED_TRACE(name);
    const padded_string input(text);
    const auto ours = p.parse(input);
    rapidjson::Document theirs;
    // RapidJSON's default number parsing may be off in the last bits, so the bit comparison of
    // doubles needs full precision.
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    // Only texts that both parsers accept are compared; a differing verdict is not a failure here.
    if (ours.error != SUCCESS || theirs.HasParseError()) continue;
    ++compared;
    expect_same(ours.value, theirs, "$");
    // Stops at the first document with a fatal failure; EXPECT failures alone let the loop
    // continue.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(compared, 100u);
}

#endif

}  // namespace
