// Where the tool says a fault is, in every kernel it runs: the location and
// the byte it names as found are those of the fault the code is about, as
// the library reports them; and --stream writes every document before the
// first faulty one.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_cli_test::run_outcome;
using tarnwick_cli_test::run_request;
using tarnwick_cli_test::run_tool;
using tarnwick_cli_test::temp_dir;

run_outcome run(std::vector<std::string> args, std::string input = "") {
  run_request request;
  request.args = std::move(args);
  request.input = std::move(input);
  return run_tool(request);
}

std::string position(const std::string& text, size_t offset) {
  const tarnwick::text_location at = tarnwick::locate(text.data(), text.size(), offset);
  return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The library's verdict on `text` with `kernel`, as validate writes it.
std::string library_line(const std::string& name, const std::string& text,
                         const std::string& kernel) {
  tarnwick::parser p(tarnwick_test::kernel(kernel));
  const auto r = p.parse(text.data(), text.size());
  if (r.error == tarnwick::SUCCESS) return "";
  return name + ":" + position(text, p.error_offset()) + ": " + tarnwick::error_message(r.error) +
         tarnwick_cli_test::found_suffix(text, p.error_offset()) + "\n";
}

// Whether an error line's "(found WHAT)" fits its code: a quote for
// UNCLOSED_STRING, a control byte for UNESCAPED_CHARS, a byte of 0x80 or
// above for UTF8_ERROR. Other codes fit anything.
bool found_fits_code(const std::string& line) {
  const size_t found = line.rfind(" (found ");
  if (found == std::string::npos) return false;
  const std::string what = line.substr(found + 8, line.size() - found - 9);
  int byte = -1;
  if (what.size() == 3 && what[0] == '\'') {
    byte = static_cast<unsigned char>(what[1]);
  } else if (what.rfind("byte 0x", 0) == 0) {
    byte = static_cast<int>(std::stoul(what.substr(7), nullptr, 16));
  }
  if (line.find(": UNCLOSED_STRING: ") != std::string::npos) return byte == '"';
  if (line.find(": UNESCAPED_CHARS: ") != std::string::npos) return byte >= 0 && byte < 0x20;
  if (line.find(": UTF8_ERROR: ") != std::string::npos) return byte >= 0x80;
  return true;
}

TEST(CliFaultLocation, ValidateNamesTheByteOfTheFaultInEveryKernel) {
  TARNWICK_REQUIRE_TOOL();
  const std::vector<std::string> inputs = {
      "ab\"cd",
      "[1, x\"]",
      "{\"a\": 1, \"b: \"x\"}",
      "[\"a\", \"b\", \"c]",
      "[1, \"a\x01" "b\"]",
      "[\"a\",\n \"\\\x1f\"]",
      "x\"\n\"",
      "[\"ok\",\r\n \"\xff\"]",
      "[\"\xc3\xa9\", \"\xe0\x80\x80\"]",
      "[1, \xd0]",
      "\x7f" "ELF\x02\x01\"\x01\xd0\x80\"\n\"",
      "\x7f" "ELF\"\x02\xd0\"",
      "[\"\x01\", \"\xff\"]",
      "\"\\\xc3\xa9\"",
      "\"\\\xc3\"",
  };
  size_t kernels_run = 0;
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    ++kernels_run;
    for (const std::string& text : inputs) {
      SCOPED_TRACE(kernel + ": " + tarnwick_test::escape_token(text));
      const run_outcome r = run({"validate", "--kernel", kernel}, text);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, library_line("<stdin>", text, kernel));
      EXPECT_TRUE(found_fits_code(r.err.substr(0, r.err.size() - 1))) << r.err;
    }
  }
  EXPECT_GE(kernels_run, 1u);
  // The examples users met, at the places they should have been told.
  for (const char* vector_kernel : {"haswell", "neon"}) {
    if (!tarnwick_cli_test::tool_runs_kernel(vector_kernel)) continue;
    const run_outcome r = run({"validate", "--kernel", vector_kernel}, "ab\"cd");
    EXPECT_EQ(r.err, "<stdin>:1:3: " + std::string(tarnwick::error_message(tarnwick::UNCLOSED_STRING)) +
                         " (found '\"')\n");
  }
  const run_outcome f = run({"validate", "--kernel", "fallback"}, "\"\\\xc3\xa9\"");
  EXPECT_EQ(f.err, "<stdin>:1:1: " + std::string(tarnwick::error_message(tarnwick::STRING_ERROR)) +
                       " (found '\"')\n");
}

// Seeded random bytes, some of them shaped like JSON with strings, control
// bytes and UTF-8 pieces: whatever the tool reports, what it says it found
// fits the code, and it agrees with the library.
TEST(CliFaultLocation, FoundByteFitsTheCodeOnRandomBytes) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    std::mt19937_64 rng(seed);
    std::string text;
    const size_t n = seed == 1 ? (1u << 20) : 1 + rng() % 3000;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t r = rng();
      if (seed % 2 == 1) {
        text += static_cast<char>(r);
      } else {
        static const char* const pieces[] = {"\"", "\\", "ab", "1", " ", "[", "]", ",",
                                             "\n", "\x01", "\xc3\xa9", "\xc3", "\x80", "{"};
        text += pieces[r % 14];
      }
    }
    names.push_back(dir.file("r" + std::to_string(seed), text));
    texts.push_back(std::move(text));
  }
  size_t stage1_codes = 0;
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    std::vector<std::string> args = {"validate", "--kernel", kernel};
    args.insert(args.end(), names.begin(), names.end());
    const run_outcome r = run(args);
    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) expected += library_line(names[i], texts[i], kernel);
    EXPECT_EQ(r.err, expected) << kernel;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(found_fits_code(line)) << kernel << ": " << line;
      if (line.find(": UNCLOSED_STRING: ") != std::string::npos ||
          line.find(": UNESCAPED_CHARS: ") != std::string::npos ||
          line.find(": UTF8_ERROR: ") != std::string::npos) {
        ++stage1_codes;
      }
    }
  }
  EXPECT_GT(stage1_codes, 100u);
}

TEST(CliFaultLocation, StreamWritesEveryDocumentBeforeTheFault) {
  TARNWICK_REQUIRE_TOOL();
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    SCOPED_TRACE(kernel);
    const run_outcome f =
        run({"format", "--compact", "--stream", "--kernel", kernel}, "{\"a\":1}\nfa\"lse\n");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "{\"a\":1}\n");
    EXPECT_EQ(f.err.rfind("<stdin>:2:", 0), 0u) << f.err;
    EXPECT_NE(f.err.find(": document 2: "), std::string::npos) << f.err;
    const run_outcome v = run({"validate", "--stream", "--kernel", kernel}, "1 f\"\n");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find(": document 2: "), std::string::npos) << v.err;
    const run_outcome m = run({"minify", "--stream", "--kernel", kernel}, "[1] [2]\n[3] \"\xff\" [4]");
    EXPECT_EQ(m.out, "[1]\n[2]\n[3]\n");
    EXPECT_EQ(m.err, "<stdin>:2:6: document 4: " +
                         std::string(tarnwick::error_message(tarnwick::UTF8_ERROR)) +
                         " (found byte 0xFF)\n");
  }
}

}  // namespace
