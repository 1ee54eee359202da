// Vector stage 1 against the scalar kernel: identical index arrays and
// results on valid JSON (generated documents, boundary constructions and the
// corpora), identical results among the vector kernels on any bytes, and
// reads that stay within the input.
#include <random>
#include <string>
#include <vector>

#include "kernel_helpers.h"

namespace kernels_test {
namespace {

using namespace tarnwick;

// Bytes the vector kernels leave out of a stream-mode scan: a UTF-8
// sequence cut off by the end of the batch.
size_t stream_trim(const std::string& t) {
  const size_t n = t.size();
  auto at = [&](size_t back) { return static_cast<uint8_t>(t[n - back]); };
  if (n >= 1 && at(1) >= 0xC0) return 1;
  if (n >= 2 && at(2) >= 0xE0) return 2;
  if (n >= 3 && at(3) >= 0xF0) return 3;
  return 0;
}

// Results always equal; the index array where the vector kernels write it
// (not after UNCLOSED_STRING or UNESCAPED_CHARS); the trailing entries when
// no trimming changed the length they hold.
void expect_same_as_fallback(const std::string& kernel, const std::string& text,
                             stage1_mode mode = whole_input) {
  const stage1_outcome expected = run_stage1("fallback", text, mode);
  const stage1_outcome got = run_stage1(kernel, text, mode);
  ASSERT_EQ(got.result, expected.result) << "input (" << text.size() << " bytes): " << hex(text);
  if (got.result == UNCLOSED_STRING || got.result == UNESCAPED_CHARS) return;
  ASSERT_EQ(got.count, expected.count) << hex(text);
  ASSERT_EQ(got.indexes, expected.indexes) << hex(text);
  if (mode == whole_input || stream_trim(text) == 0) {
    ASSERT_EQ(got.trailing, expected.trailing) << hex(text);
  } else if (mode == stream_last_batch) {
    ASSERT_EQ(got.trailing[1], expected.trailing[1]) << hex(text);
  }
}

// A valid document of exactly `len` bytes: a generated one padded with
// whitespace, or a string or number when len is too small for anything else.
std::string document_of_length(uint64_t seed, size_t len) {
  if (len < 8) {
    if (len == 1) return "7";
    return "\"" + std::string(len - 2, 'a') + "\"";
  }
  std::string doc;
  for (size_t target = len; target > 0; target = target * 3 / 4) {
    doc = tarnwick_test::random_json(seed, target);
    if (doc.size() <= len) break;
  }
  if (doc.size() > len) doc = "0";
  const size_t pad = len - doc.size();
  return std::string(pad / 2, ' ') + doc + std::string(pad - pad / 2, '\n');
}

TEST_P(vector_kernel, stage1_parity_on_generated_documents) {
  std::vector<size_t> lengths = {1, 2, 3, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 1000};
  for (size_t len = 4; len < 600; len += 7) lengths.push_back(len);
  for (size_t len = 600; len < 6000; len += 397) lengths.push_back(len);
  for (uint64_t seed = 1; seed <= 12; seed++) {
    for (size_t len : lengths) {
      const std::string text = document_of_length(seed * 1000 + len, len);
      ASSERT_EQ(text.size(), len);
      SCOPED_TRACE("seed " + std::to_string(seed * 1000 + len) + ", length " + std::to_string(len));
      expect_same_as_fallback(name(), text);
    }
  }
}

// Strings placed so that their quotes and backslash runs fall on every side
// of the 64- and 128-byte boundaries.
TEST_P(vector_kernel, stage1_parity_across_block_boundaries) {
  for (size_t start = 0; start < 140; start++) {
    for (size_t run = 0; run <= 5; run++) {
      for (size_t body = 0; body < 70; body += 13) {
        // [ <start spaces> "<body>\\...\\x" , "t" ]  with a run of `run`
        // backslashes before x: an odd run escapes x, so x = quote keeps the
        // string open only then.
        std::string s = "[" + std::string(start, ' ') + "\"" + std::string(body, 'b');
        s += std::string(run, '\\');
        s += (run % 2 == 1) ? "\"" : "x";
        s += "\",\"t\",{\"k\":[1,2]}]";
        SCOPED_TRACE("start " + std::to_string(start) + ", run " + std::to_string(run) + ", body " +
                     std::to_string(body));
        expect_same_as_fallback(name(), s);
      }
    }
  }
}

TEST_P(vector_kernel, stage1_parity_on_corpora) {
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> files;
  for (const char* f : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    files.push_back(tarnwick_test::data_path(std::string("benchmark-corpus/") + f));
  }
  for (const std::string& f : tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/jsonchecker"))) {
    if (f.find("/pass") != std::string::npos || f.find("EXCLUDE") != std::string::npos) files.push_back(f);
  }
  for (const std::string& f : tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"))) {
    if (f.rfind('/') != std::string::npos && f.substr(f.rfind('/') + 1, 2) == "y_") files.push_back(f);
  }
  for (const std::string& f : tarnwick_test::list_files(tarnwick_test::data_path("benchmark-corpus/roundtrip"))) {
    files.push_back(f);
  }
  ASSERT_GT(files.size(), 100u);
  for (const std::string& f : files) {
    auto text = tarnwick_test::read_file(f);
    ASSERT_TRUE(text.has_value()) << f;
    SCOPED_TRACE(f);
    expect_same_as_fallback(name(), *text);
    // Also every prefix of the small files, in both stream modes.
    if (text->size() < 200) {
      for (size_t cut = 1; cut <= text->size(); cut++) {
        const std::string prefix = text->substr(0, cut);
        for (stage1_mode mode : {stream_batch, stream_last_batch}) {
          // The valid files keep their non-ASCII bytes inside strings, where
          // both kernels treat a cut-off sequence as the end of the batch.
          SCOPED_TRACE("prefix " + std::to_string(cut) + ", mode " + std::to_string(mode));
          expect_same_as_fallback(name(), prefix, mode);
        }
      }
    }
  }
}

// Random bytes drawn mostly from the JSON alphabet: all three vector kernels
// share one algorithm, so they must agree on everything, valid or not.
TEST_P(vector_kernel, stage1_vector_kernels_agree_on_any_bytes) {
  const std::string reference = "westmere";
  TARNWICK_REQUIRE_KERNEL(reference);
  const char alphabet[] = "\"\\\\\\ ,:[]{}\t\nab1-.e\x01\x0c\x1a\x80\xc3\xa9\xe2\x82\xac\xf0\xff";
  for (uint64_t seed = 1; seed <= 3000; seed++) {
    std::mt19937_64 rng(seed);
    const size_t len = 1 + rng() % 400;
    std::string text(len, ' ');
    for (char& c : text) c = (rng() % 8 == 0) ? static_cast<char>(rng()) : alphabet[rng() % (sizeof(alphabet) - 1)];
    for (stage1_mode mode : {whole_input, stream_batch, stream_last_batch}) {
      const stage1_outcome a = run_stage1(reference, text, mode);
      const stage1_outcome b = run_stage1(name(), text, mode);
      ASSERT_EQ(b.result, a.result) << "seed " << seed << ", mode " << mode << ": " << hex(text);
      // The array counts only where the count was written.
      if (a.result != UNCLOSED_STRING && a.result != UNESCAPED_CHARS && a.result != CAPACITY) {
        ASSERT_EQ(b, a) << "seed " << seed << ", mode " << mode << ": " << hex(text);
      }
    }
  }
}

// Token soups without the constructs in which the kernels may differ (form
// feed, 0x1A, a quote right after a scalar byte, a control byte right after a
// backslash, non-ASCII outside strings, several kinds of fault at once): the
// vector kernels must equal the scalar one, indexes included where written.
TEST_P(vector_kernel, stage1_parity_on_invalid_token_soups) {
  for (uint64_t seed = 1; seed <= 4000; seed++) {
    std::mt19937_64 rng(seed);
    std::string text;
    const size_t target = rng() % 300;
    // One fault kind per input: 0 none, 1 control byte in a string, 2 bad
    // UTF-8 in a string, 3 an unclosed string at the end.
    const int fault = static_cast<int>(rng() % 4);
    bool faulted = false;
    while (text.size() < target) {
      switch (rng() % 8) {
        case 0: text += " "; break;
        case 1: text += "\n\t"; break;
        case 2: text += ",:[]{}"[rng() % 6]; break;
        case 3: text += "tru"; break;
        case 4: text += "-12.5e"; break;
        default: {
          text += '"';
          const size_t n = rng() % 20;
          for (size_t i = 0; i < n; i++) {
            switch (rng() % 10) {
              case 0: text += "\\\\"; break;
              case 1: text += "\\\""; break;
              case 2: text += "\xc3\xa9"; break;
              case 3:
                if (fault == 1 && !faulted) { text += "\x01"; faulted = true; }
                break;
              case 4:
                if (fault == 2 && !faulted) { text += (rng() % 2) ? "\xed\xa0\x80" : "\xc3"; faulted = true; }
                break;
              default: text += static_cast<char>('a' + rng() % 26); break;
            }
          }
          text += '"';
          // Something other than a scalar byte before the next token, so no
          // quote directly follows a scalar.
          text += ' ';
          break;
        }
      }
      if (text.size() >= 2 && text.back() != ' ' && text.back() != '"' && rng() % 2) text += ' ';
    }
    // Keep scalars from running into a following quote.
    for (size_t i = 1; i < text.size(); i++) {
      if (text[i] == '"' && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '-' || text[i - 1] == '.')) {
        text.insert(i, 1, ' ');
      }
    }
    if (fault == 3) text += " \"open";
    if (text.empty()) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_same_as_fallback(name(), text);
  }
}

TEST_P(any_kernel, stage1_reads_nothing_beyond_the_input) {
  for (size_t len = 1; len <= 200; len++) {
    const std::string text = document_of_length(len, len);
    const std::string unclosed = "[\"" + std::string(len > 2 ? len - 2 : 0, 'a');
    for (const std::string* t : {&text, &unclosed}) {
      const std::string& s = *t;
      tarnwick_test::guarded_buffer buf(s);
      auto parser = tarnwick_test::make_parser(name(), s.size());
      for (stage1_mode mode : {whole_input, stream_batch, stream_last_batch}) {
        SCOPED_TRACE("length " + std::to_string(s.size()) + ", mode " + std::to_string(mode));
        const error_code r = parser->stage1(buf.data(), buf.size(), mode);
        if (t == &text) {
          EXPECT_EQ(r, SUCCESS);
        }
        const stage1_outcome expected = run_stage1("fallback", s, mode);
        EXPECT_EQ(r, expected.result);
      }
    }
  }
}

}  // namespace
}  // namespace kernels_test
