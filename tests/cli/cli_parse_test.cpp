// validate, format and minify through the tool, against the library called
// in process on the same inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/implementation.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_cli_test::run_outcome;
using tarnwick_cli_test::run_request;
using tarnwick_cli_test::run_tool;
using tarnwick_cli_test::temp_dir;

// Takes both arguments by value and moves them into the request, so a caller that passes a vector
// it keeps, as the kernel loops do, still holds its own copy and can change one element for the
// next run. With no second argument the tool gets empty input.
run_outcome run(std::vector<std::string> args, std::string input = "") {
  run_request request;
  request.args = std::move(args);
  request.input = std::move(input);
  return run_tool(request);
}

// "LINE:COLUMN" of a byte offset, counted here independently of the tool.
std::string position(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// What `validate` must print for one input, from the library itself (with
// the given kernel, or the active one).
std::string expected_validate_error(const std::string& name, const std::string& text,
                                    const std::string& kernel = "") {
  // An empty kernel name leaves the choice to the parser's default constructor. A named one pins
  // the parser, so that the expected message comes from the same kernel the tool is told to use.
  tarnwick::parser p = kernel.empty() ? tarnwick::parser() : tarnwick::parser(tarnwick_test::kernel(kernel));
  const auto r = p.parse(tarnwick::padded_string(text));
  // The empty string means that the text is valid. Callers rely on this: they append the result
  // for each input without a check, and one of them derives the expected exit status from it.
  if (r.error == tarnwick::SUCCESS) return "";
  // The offset is read from the same parser that has just failed, and it serves twice: for the
  // line and column, and for the suffix that names what was found there.
  return name + ":" + position(text, p.error_offset()) + ": " + tarnwick::error_message(r.error) +
         tarnwick_cli_test::found_suffix(text, p.error_offset()) + "\n";
}

// The formatter's options as the tool sets them by default: no tables.
tarnwick::fractured_json_options tool_defaults() {
  // Expected format output starts from these options, and a test then changes only the fields its
  // arguments stand for. If the tool's default for tables changes, this is the line to change with
  // it.
  tarnwick::fractured_json_options o;
  o.use_tables = false;
  return o;
}

// Takes only text that parses, since the result is formatted whatever the check says. The newline
// is the one the tool writes after a document, so the results for several files can be joined into
// the expected output of one run.
std::string expected_format(const std::string& text, const tarnwick::fractured_json_options& o) {
  tarnwick::parser p;
  const auto r = p.parse(tarnwick::padded_string(text));
  EXPECT_EQ(r.error, tarnwick::SUCCESS);
  return tarnwick::fractured_json(r.value, o) + "\n";
}

// Unlike expected_format, this returns the bare minified text, and callers add the newline that
// the tool writes after each document.
std::string minified(const std::string& text) {
  // Dropping whitespace cannot lengthen the text, so a buffer of the input's size is enough. The
  // call sets the length really written, and the resize below cuts off the unused zero bytes.
  std::string out(text.size(), '\0');
  size_t len = 0;
  EXPECT_EQ(tarnwick::minify(text.data(), text.size(), out.data(), len), tarnwick::SUCCESS);
  out.resize(len);
  return out;
}

// ---- validate ----

TEST(CliValidate, ValidInputsPrintNothing) {
  TARNWICK_REQUIRE_TOOL();
  // The dash stands for standard input, so one run covers a named file and piped text together.
  const run_outcome r = run({"validate", TARNWICK_CLI_SAMPLE, "-"}, "[1, {\"a\": null}]\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(CliValidate, ErrorsNameLineAndColumnOfTheFault) {
  TARNWICK_REQUIRE_TOOL();
  struct case_t {
    const char* json;
    const char* expected;  // hand-counted
  };
  const case_t cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": tru\n}",
       "<stdin>:3:8: T_ATOM_ERROR: Problem while parsing an atom starting with the letter 't'"
       " (found 't')\n"},
      {"[\n\"abc", "<stdin>:2:1: UNCLOSED_STRING: A string is opened, but never closed. (found '\"')\n"},
      {"", "<stdin>:1:1: EMPTY: no JSON found (found end of input)\n"},
      {"[1]\n\n   [2]",
       "<stdin>:3:4: TAPE_ERROR: The JSON document has an improper structure: missing or "
       "superfluous commas, braces, missing keys, etc.  This is a fatal and unrecoverable "
       "error. (found '[')\n"},
      {"[\"a\xC3(\"]", "<stdin>:1:4: UTF8_ERROR: The input is not valid UTF-8 (found byte 0xC3)\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    const run_outcome r = run({"validate"}, c.json);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.expected);
  }
}

TEST(CliValidate, EveryKernelReportsWhatTheLibraryReportsOnTheConformanceSuite) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_DATA();
  const std::vector<std::string> files =
      tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"));
  ASSERT_FALSE(files.empty());
  std::vector<std::string> texts;
  // The empty third element holds the place of the kernel's name, which the loop below writes into
  // args[2]. The paths go after it in the order of files, and that order matters because the
  // messages are compared as one string.
  std::vector<std::string> args = {"validate", "--kernel", ""};
  for (const std::string& path : files) {
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    texts.push_back(*text);
    args.push_back(path);
  }
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    // A kernel the library knows may be one the tool cannot run here, so it is passed over rather
    // than counted as a failure.
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    SCOPED_TRACE(kernel);
    // Kernels may differ in the error they find first; each is compared
    // with itself.
    std::string expected;
    // One invalid file among all those given is enough for status 1, so the flag is gathered over
    // the whole list.
    bool any_invalid = false;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string line = expected_validate_error(files[i], texts[i], kernel);
      any_invalid = any_invalid || !line.empty();
      expected += line;
    }
    args[2] = kernel;
    const run_outcome r = run(args);
    EXPECT_EQ(r.status, any_invalid ? 1 : 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected);
  }
}

TEST(CliValidate, BigIntegersNeedTheirOption) {
  TARNWICK_REQUIRE_TOOL();
  // The first integer too large for 64 bits follows the four bytes "[1, ", hence column 5 in the
  // message. The third element does not fit either, but the fault at the first ends the parse, so
  // one message is expected. With the option, the digits must come out of format unchanged.
  const std::string big = "[1, 123456789012345678901234567890, -98765432109876543210]";
  const run_outcome plain = run({"validate"}, big);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "<stdin>:1:5: BIGINT_ERROR: Big integer value that cannot be represented using 64 "
            "bits (found '1')\n");
  const run_outcome kept = run({"validate", "--big-integers"}, big);
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, "");
  const run_outcome formatted = run({"format", "--big-integers"}, big);
  EXPECT_EQ(formatted.status, 0);
  EXPECT_EQ(formatted.out,
            "[ 1, 123456789012345678901234567890, -98765432109876543210 ]\n");
}

// --max-depth N accepts exactly N levels, and an empty innermost container
// is a level like any other, in every command that parses and with --lines.
TEST(CliValidate, MaxDepthIsTheDeepestNestingAccepted) {
  TARNWICK_REQUIRE_TOOL();
  struct case_t {
    const char* depth;  // nullptr: the default, 1024
    std::string json;
    int status;
  };
  // The nesting of the result is levels plus that of inner: nest(1023, "{}") is 1024 deep and just
  // fits the default, while nest(1024, "{}") is 1025 deep and does not. A scalar such as "1" adds
  // no level.
  const auto nest = [](size_t levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  const case_t cases[] = {
      {"2", "[[1]]", 0},
      {"2", "[[]]", 0},
      {"2", "[{}]", 0},
      {"2", "{\"a\": {}}", 0},
      {"2", "[[[]]]", 1},
      {"2", "[[{}]]", 1},
      {"2", "[[[1]]]", 1},
      {"2", "{\"a\": [[]]}", 1},
      {"1", "[]", 0},
      {"1", "{}", 0},
      {"1", "[[]]", 1},
      {"1", "7", 0},
      {nullptr, nest(1024, "1"), 0},
      {nullptr, nest(1024, ""), 0},
      {nullptr, nest(1025, ""), 1},
      {nullptr, nest(1024, "[1]"), 1},
      {nullptr, nest(1023, "{}"), 0},
      {nullptr, nest(1024, "{}"), 1},
      {"5000", nest(5000, ""), 0},
      {"5000", nest(5001, ""), 1},
      // The largest depth accepted costs what the input needs, no more.
      {"2147483647", nest(3, ""), 0},
  };
  for (const case_t& c : cases) {
    // The deepest texts run to some 10,000 brackets, so the trace shows their first 40 characters.
    SCOPED_TRACE(std::string(c.depth ? c.depth : "default") + ": " + c.json.substr(0, 40));
    // The empty mode stands for a plain run of one document and adds no argument. The case's text
    // is followed by a newline, so it is one document in the two other modes as well and the same
    // status is expected from all three.
    for (const char* mode : {"--stream", "--lines", ""}) {
      for (const char* command : {"validate", "format"}) {
        std::vector<std::string> args = {command};
        if (c.depth != nullptr) args.insert(args.end(), {"--max-depth", c.depth});
        if (*mode != '\0') args.push_back(mode);
        const run_outcome r = run(args, c.json + "\n");
        EXPECT_EQ(r.status, c.status) << mode << " " << command << ": " << r.err;
        // Status 1 alone would also fit a syntax error, so the message must name the depth.
        // Accepted input must leave the error output empty.
        if (c.status == 1) {
          EXPECT_NE(r.err.find("DEPTH_ERROR"), std::string::npos) << r.err;
        } else {
          EXPECT_EQ(r.err, "");
        }
      }
    }
  }
}

TEST(CliValidate, SeveralFilesAreAllChecked) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string a = dir.file("a.json", "{\"ok\": true}");
  const std::string b = dir.file("b.json", "{\"ok\": tru}");
  const std::string c = dir.file("c.json", "[1, 2");
  const std::string d = dir.file("d.json", "null");
  // Valid files stand before and after the two invalid ones, and the expected messages follow the
  // order of the arguments.
  const run_outcome r = run({"validate", a, b, c, d});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected_validate_error(b, "{\"ok\": tru}") +
                       expected_validate_error(c, "[1, 2"));
  // An unreadable input outranks invalid ones.
  const run_outcome worse = run({"validate", b, dir.path() + "/missing.json", a});
  EXPECT_EQ(worse.status, 2);
}

// ---- format ----

TEST(CliFormat, EachOptionSetsItsField) {
  TARNWICK_REQUIRE_TOOL();
  // One document that reacts to every option: a table candidate, a long
  // array of numbers, nesting and members.
  std::string numbers;
  // Twenty-five short numbers give the array enough items for the settings on compact rows and
  // line length to change its layout.
  for (int i = 1; i <= 25; ++i) numbers += (i > 1 ? ", " : "") + std::to_string(i);
  const std::string doc =
      "{\"rows\": [{\"id\": 1, \"name\": \"alpha\"}, {\"id\": 2, \"name\": \"beta\"},"
      " {\"id\": 3, \"name\": \"gamma\"}, {\"name\": \"delta\", \"id\": 4}],"
      " \"loose\": [{\"id\": 1, \"name\": \"first entry\"}, {\"id\": 2, \"name\": \"second\","
      " \"extra\": true}, {\"id\": 3, \"name\": \"third entry\"}],"
      " \"numbers\": [" + numbers + "], \"nested\": [[1, [2, [3]]], {\"k\": "
      "{\"k\": {\"k\": 1}}}], \"empty\": [], \"flag\": false}";
  using options = tarnwick::fractured_json_options;
  // The lambdas capture nothing, so they convert to a plain function pointer. Each case pairs the
  // arguments with the field they should set, and a new option needs both halves here.
  struct case_t {
    std::vector<std::string> args;
    void (*set)(options&);
  };
  // Tables are off unless asked for; the other fields keep the library's
  // defaults.
  const case_t cases[] = {
      {{}, [](options&) {}},
      {{"--line-length", "30"}, [](options& o) { o.line_length_limit = 30; }},
      {{"--inline-length", "200"}, [](options& o) { o.inline_length_limit = 200; }},
      {{"--inline-depth", "4"}, [](options& o) { o.inline_depth_limit = 4; }},
      {{"--compact-depth", "3"}, [](options& o) { o.compact_element_depth_limit = 3; }},
      {{"--indent", "2"}, [](options& o) { o.indent_width = 2; }},
      {{"--indent=0"}, [](options& o) { o.indent_width = 0; }},
      {{"--tables"}, [](options& o) { o.use_tables = true; }},
      {{"--tables", "--table-min-rows", "5"},
       [](options& o) {
         o.use_tables = true;
         // The arrays of objects have four and three rows, both under five, so this minimum must
         // change what --tables alone gives.
         o.table_min_rows = 5;
       }},
      {{"--tables", "--table-similarity", "0.5"},
       [](options& o) {
         o.use_tables = true;
         o.table_key_similarity = 0.5;
       }},
      {{"--no-compact"}, [](options& o) { o.use_compact_arrays = false; }},
      {{"--items-per-row", "3"}, [](options& o) { o.compact_items_per_row = 3; }},
      {{"--no-pad-brackets"}, [](options& o) { o.pad_brackets = false; }},
      {{"--no-space-after-colon"}, [](options& o) { o.space_after_colon = false; }},
      {{"--no-space-after-comma"}, [](options& o) { o.space_after_comma = false; }},
      {{"--indent", "1", "--tables", "--items-per-row", "7"},
       [](options& o) {
         o.indent_width = 1;
         o.use_tables = true;
         o.compact_items_per_row = 7;
       }},
  };
  // Two baselines are needed to tell whether an option has an effect: the layout without tables
  // and the one with them.
  const std::string defaults = expected_format(doc, tool_defaults());
  EXPECT_EQ(run({"format", "--no-tables"}, doc).out, defaults);
  options with_tables = tool_defaults();
  with_tables.use_tables = true;
  const std::string tables = expected_format(doc, with_tables);
  for (const case_t& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    options o = tool_defaults();
    c.set(o);
    const std::string expected = expected_format(doc, o);
    if (!c.args.empty()) {
      // A table setting shows only beside --tables.
      const bool beside_tables = c.args.size() == 3 && c.args[0] == "--tables";
      // If the document did not react to an option, a tool that ignored it would still match the
      // expected text. This check keeps the comparison below meaningful.
      EXPECT_NE(expected, beside_tables ? tables : defaults)
          << "the document does not show this option";
    }
    std::vector<std::string> args = {"format"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_outcome r = run(args, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(CliFormat, KnownLayouts) {
  TARNWICK_REQUIRE_TOOL();
  struct case_t {
    std::vector<std::string> args;
    const char* json;
    const char* expected;
  };
  // The expected texts are written out, not taken from the library, so a change that affects
  // library and tool alike still shows here. With --items-per-row 2 and --inline-length 5, "[ 1,
  // 2, 3, 4, 5 ]" takes 17 characters, too many for one line, and the five items fall into rows of
  // two, two and one.
  const case_t cases[] = {
      {{}, "true", "true\n"},
      {{}, " [ ] ", "[]\n"},
      {{}, "{}", "{}\n"},
      {{}, "[1,2,3]", "[ 1, 2, 3 ]\n"},
      {{"--no-pad-brackets"}, "[1,2,3]", "[1, 2, 3]\n"},
      {{"--no-space-after-comma"}, "[1,2,3]", "[ 1,2,3 ]\n"},
      {{}, "{\"a\":1,\"b\":true}", "{ \"a\": 1, \"b\": true }\n"},
      {{"--no-space-after-colon"}, "{\"a\":1,\"b\":true}", "{ \"a\":1, \"b\":true }\n"},
      {{"--items-per-row", "2", "--inline-length", "5"}, "[1,2,3,4,5]",
       "[\n    1, 2,\n    3, 4,\n    5\n]\n"},
      {{"--items-per-row", "2", "--inline-length", "5", "--indent", "1"}, "[1,2,3,4,5]",
       "[\n 1, 2,\n 3, 4,\n 5\n]\n"},
      // Compact: no whitespace, members and duplicates as they are.
      {{"--compact"}, " { \"b\" : [ 1 , 2.5, \"x\\n\\u0001\" ], \"a\": {}, \"b\": null } ",
       "{\"b\":[1,2.5,\"x\\n\\u0001\"],\"a\":{},\"b\":null}\n"},
      // Lossless by default: a table candidate keeps its rows as they are.
      {{}, "[{\"a\":1,\"b\":2},{\"b\":3},{\"a\":4,\"a\":5,\"b\":6}]",
       "[ { \"a\": 1, \"b\": 2 }, { \"b\": 3 }, { \"a\": 4, \"a\": 5, \"b\": 6 } ]\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<std::string> args = {"format"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_outcome r = run(args, c.json);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(CliFormat, CorpusFilesMatchTheLibraryInEveryKernel) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> args = {"format", "--kernel", ""};
  // Computed once with the library's active kernel and used for all the tool's kernels: valid
  // input must format alike whichever runs. The validate test differs, as it builds its
  // expectation per kernel.
  std::string expected;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    const std::string path = tarnwick_test::data_path(std::string("benchmark-corpus/") + name);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    expected += expected_format(*text, tool_defaults());
    args.push_back(path);
  }
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    SCOPED_TRACE(kernel);
    args[2] = kernel;
    const run_outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared as a bool, so that a mismatch prints the short message and not two copies of very
    // large texts.
    EXPECT_TRUE(r.out == expected) << "output differs from fractured_json";
  }
}

TEST(CliFormat, InvalidDocumentWritesNothingAndTheNextIsStillFormatted) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string bad = dir.file("bad.json", "[1,,2]");
  const std::string good = dir.file("good.json", "[3]");
  // The invalid file comes first, so the output shows that the run went on, and the status shows
  // that a later success does not hide the failure.
  const run_outcome r = run({"format", bad, good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "[ 3 ]\n");
  EXPECT_EQ(r.err, expected_validate_error(bad, "[1,,2]"));
}

// ---- minify ----

TEST(CliMinify, WritesTheMinifierOutputExactly) {
  TARNWICK_REQUIRE_TOOL();
  // Has spaces, a tab and newlines between tokens, which must go, and spaces inside strings, which
  // must stay. The escaped quote does not end its string, so the space after it is kept too.
  const std::string text = "{ \"a b\" : [ 1 ,\t2 ] ,\n \"c\" : \"x \\\" y\" }\n";
  for (const char* flag : {"--kernel=fallback", "--no-validate"}) {
    SCOPED_TRACE(flag);
    const run_outcome r = run({"minify", flag}, text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a b\":[1,2],\"c\":\"x \\\" y\"}\n");
  }
  // By default the document must parse; nothing of a bad one is written.
  const run_outcome checked = run({"minify"}, "[1 2 , }");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.err, expected_validate_error("<stdin>", "[1 2 , }"));
  // Without validation the minifier checks nothing but strings.
  const run_outcome loose = run({"minify", "--no-validate"}, "[1 2 , }");
  EXPECT_EQ(loose.status, 0);
  EXPECT_EQ(loose.out, "[12,}\n");
  // No parse takes place here, so the message has neither a line and column nor a found suffix.
  const run_outcome open = run({"minify", "--no-validate"}, "[\"abc");
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.out, "");
  EXPECT_EQ(open.err, "<stdin>: UNCLOSED_STRING: A string is opened, but never closed.\n");
}

// Several inputs stay several documents: each ends with a newline, as
// format and get end theirs, with and without validation.
TEST(CliMinify, EveryDocumentEndsWithANewline) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string a = dir.file("a.json", "{ \"a\" : 1 }");
  // This file already ends in two newlines, yet its document must end in exactly one, while the
  // other two files have none and gain one.
  const std::string b = dir.file("b.json", "[1, 2]\n\n");
  const std::string c = dir.file("c.json", "7");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"minify", a, b, c},
        std::vector<std::string>{"minify", "--no-validate", a, b, c}}) {
    SCOPED_TRACE(args[1]);
    const run_outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":1}\n[1,2]\n7\n");
  }
  // A bad input in the middle writes nothing, the others their line.
  const std::string bad = dir.file("bad.json", "[1,,2]");
  const run_outcome r = run({"minify", a, bad, c});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"a\":1}\n7\n");
}

TEST(CliMinify, CorpusFilesMatchTheLibraryInEveryKernel) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> args = {"minify", "--kernel", ""};
  std::string expected;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    const std::string path = tarnwick_test::data_path(std::string("benchmark-corpus/") + name);
    const auto text = tarnwick_test::read_file(path);
    ASSERT_TRUE(text.has_value());
    // The newline is added per file because minified returns the text without it.
    expected += minified(*text) + "\n";
    args.push_back(path);
  }
  for (const std::string& kernel : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(kernel)) continue;
    SCOPED_TRACE(kernel);
    args[2] = kernel;
    const run_outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "output differs from minify";
  }
}

// ---- --stream ----

TEST(CliStream, EachDocumentOnItsOwnLine) {
  TARNWICK_REQUIRE_TOOL();
  // Six documents with different separators: a space, a newline, nothing at all between [4] and
  // "five", a carriage return with newline and tab, and a newline with spaces. The last has
  // nothing after it and must still be handled.
  const std::string stream = "{\"a\": 1} {\"b\" : [2, 3]}\n[4]\"five\"\r\n\t6\n  null";
  const run_outcome v = run({"validate", "--stream"}, stream);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "");
  const run_outcome m = run({"minify", "--stream"}, stream);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out, "{\"a\":1}\n{\"b\":[2,3]}\n[4]\n\"five\"\n6\nnull\n");
  const run_outcome f = run({"format", "--stream"}, stream);
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "{ \"a\": 1 }\n{ \"b\": [ 2, 3 ] }\n[ 4 ]\n\"five\"\n6\nnull\n");
  // Without --stream the same text is one invalid document.
  EXPECT_EQ(run({"validate"}, stream).status, 1);
}

TEST(CliStream, ErrorInTheMiddleNamesTheDocumentAndItsPosition) {
  TARNWICK_REQUIRE_TOOL();
  const std::string stream = "{\"a\": 1}\n{\"b\": 2}\n{\"c\": tru}\n{\"d\": 4}\n";
  // The documents before the faulty one are handled; the fault ends the
  // stream.
  const std::string message =
      "<stdin>:3:7: document 3: T_ATOM_ERROR: Problem while parsing an atom starting with the "
      "letter 't' (found 't')\n";
  const run_outcome v = run({"validate", "--stream"}, stream);
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.err, message);
  const run_outcome m = run({"minify", "--stream"}, stream);
  EXPECT_EQ(m.status, 1);
  // The two minified lines take 16 bytes, so a cut at 18 also shows that no output follows them.
  EXPECT_EQ(m.out.substr(0, 18), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(m.err, message);
  const run_outcome f = run({"format", "--stream"}, stream);
  EXPECT_EQ(f.status, 1);
  // A formatted line here is 11 bytes with its newline, so the 22 bytes compared are the first two
  // documents.
  EXPECT_EQ(f.out.substr(0, 22), "{ \"a\": 1 }\n{ \"b\": 2 }\n");
  EXPECT_EQ(f.err, message);
}

TEST(CliStream, LargeStreamMatchesEachDocumentAlone) {
  TARNWICK_REQUIRE_TOOL();
  // Enough documents to cross the stream's batches.
  std::string stream, expected;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    const std::string doc = tarnwick_test::random_json(seed, 2000 + seed * 37);
    // The separators rotate with the seed: a space with CRLF after document 1, nothing after
    // document 2, a newline after document 3, and so on. Where nothing is added, the document must
    // mark its own end, as a container does; two bare numbers would run together into one.
    stream += doc + (seed % 3 == 0 ? "\n" : seed % 3 == 1 ? " \r\n" : "");
    expected += minified(doc) + "\n";
  }
  const run_outcome r = run({"minify", "--stream"}, stream);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == expected) << "stream output differs from the documents minified alone";
}

}  // namespace
