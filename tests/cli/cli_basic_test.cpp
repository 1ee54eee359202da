// The tool's command line, `kernels`, `index`, and its handling of unreadable
// inputs and failed writes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/stage1.h"
#include "tarnwick/version.h"

namespace {

using tarnwick_cli_test::run_outcome;
using tarnwick_cli_test::run_request;
using tarnwick_cli_test::run_tool;
using tarnwick_cli_test::stdout_target;
using tarnwick_cli_test::temp_dir;

// Drives the built command line tool from outside: each test starts it through run_tool, then
// compares exit status, standard output and standard error with what it should have produced.
// Expected values are either literals or come from the library itself, through index_oracle and
// the kernel list in the test support. Tests that only need arguments and input call run; those
// that set an environment variable or redirect standard output fill in a run_request themselves.
// The statuses checked are 0 for success, 1 when an input is not valid, and 2 for a usage error,
// an unreadable input or a failed write. Tests share no state, and those that need files make
// their own temp_dir.
run_outcome run(std::vector<std::string> args, std::string input = "") {
  run_request request;
  request.args = std::move(args);
  request.input = std::move(input);
  return run_tool(request);
}

// Splits at '\n' without keeping it. A final newline adds no empty line, since start then equals
// the size: "a\nb\n" gives "a", "b" with start going 0, 2, 4. Text after the last newline is still
// returned, and an empty line in the middle stays as "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Positions through the C interface itself, one per line.
std::string index_oracle(const std::string& text) {
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  // One slot per byte is enough because no byte yields more than one position: "[1, 2]" has 6
  // bytes, 5 positions and 7 slots here. The extra slot keeps the buffer non-empty for empty text.
  std::vector<uint32_t> out(text.size() + 1);
  uint32_t count = 0;
  const int32_t rc = tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>(text.data()), 0,
                                         static_cast<uint32_t>(text.size()), out.data(),
                                         static_cast<uint32_t>(out.size()), &count);
  tarnwick_stage1_destroy(ctx);
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and so do not compile
  // in a function that returns a string. The context is already destroyed here; the positions live
  // in out, so the loop below does not need it.
  EXPECT_EQ(rc, 0);
  std::string lines;
  for (uint32_t i = 0; i < count; ++i) lines += std::to_string(out[i]) + "\n";
  return lines;
}

// An empty result means the tool runs every kernel on this machine, and the caller skips its test
// on that.
std::string first_unrunnable_kernel() {
  for (const std::string& name : tarnwick_test::kernel_names())
    if (!tarnwick_cli_test::tool_runs_kernel(name)) return name;
  return "";
}

// ---- Help and version ----

TEST(CliHelp, ShowsEveryOptionTheExitStatusesAndAnExample) {
  TARNWICK_REQUIRE_TOOL();
  // The first element spells out its type so that the element type of the list can be deduced; the
  // bare braces after it then convert to the same vector type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"format", "--help"}}) {
    SCOPED_TRACE(args.back());
    const run_outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* word :
         {"validate", "format", "minify", "get", "index", "kernels", "bench", "--kernel",
          "--stream", "--lines", "--jobs", "--quiet", "--raw", "--missing-ok", "--no-validate",
          "--tables", "--compact", "POINTER",
          "--big-integers", "--max-depth", "--help", "--version", "--line-length",
          "--inline-length", "--inline-depth", "--compact-depth", "--indent", "--no-tables",
          "--table-min-rows", "--table-similarity", "--no-compact", "--items-per-row",
          "--no-pad-brackets", "--no-space-after-colon", "--no-space-after-comma",
          "Exit status", "Examples", "NAME:LINE:COLUMN: MESSAGE"})
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST(CliHelp, VersionIsTheLibraryVersion) {
  TARNWICK_REQUIRE_TOOL();
  const run_outcome r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("tarnwick ") + TARNWICK_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// ---- Usage errors: status 2, nothing on standard output ----

TEST(CliUsage, MistakesAreReportedWithStatusTwo) {
  TARNWICK_REQUIRE_TOOL();
  // message is a fragment looked up in standard error, so wording around it may change without
  // breaking the test.
  struct case_t {
    std::vector<std::string> args;
    const char* message;
  };
  // Several numbers sit on conversion traps. 2147483648 is one past the largest signed 32-bit
  // value, 4294967293 would become -3 if cut to 32 bits, and 18446744073709551615 is -1 as a
  // signed 64-bit value. 99999999999999999999 does not fit 64 bits at all. "nan" is accepted by
  // common number parsers, yet compares false with both ends of a range. The bad pointers lack the
  // leading slash, use an escape other than ~0 or ~1, or have a percent escape that is cut short
  // or not hexadecimal.
  const case_t cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command 'frob'"},
      {{"validate", "--frob"}, "unknown option '--frob'"},
      {{"validate", "--line-length", "3"}, "'--line-length' does not apply to 'validate'"},
      {{"index", "--stream"}, "'--stream' does not apply to 'index'"},
      {{"kernels", "--big-integers"}, "'--big-integers' does not apply to 'kernels'"},
      {{"format", "--indent"}, "'--indent' needs a value"},
      {{"format", "--indent", "x"}, "needs a whole number, not 'x'"},
      {{"format", "--indent", "-1"}, "needs a whole number, not '-1'"},
      {{"format", "--indent=99999999999999999999"}, "needs a whole number"},
      {{"format", "--table-similarity", "1.5"}, "needs a number from 0 to 1"},
      {{"format", "--table-similarity", "nan"}, "needs a number from 0 to 1"},
      {{"validate", "--stream=yes"}, "'--stream' takes no value"},
      {{"validate", "--max-depth", "0"}, "'--max-depth' needs a depth from 1 to 2147483647"},
      {{"validate", "--max-depth", "2147483648"}, "needs a depth from 1 to 2147483647"},
      {{"validate", "--max-depth", "4294967293"}, "needs a depth from 1 to 2147483647"},
      {{"format", "--max-depth=18446744073709551615"}, "needs a depth from 1 to 2147483647"},
      {{"kernels", "file.json"}, "'kernels' takes no file"},
      {{"bench"}, "'bench' needs at least one FILE"},
      {{"validate", "--kernel", "nope"}, "unknown kernel 'nope'; available kernels: "},
      {{"validate", "--kernel", "Fallback"}, "unknown kernel 'Fallback'"},
      {{"validate", "--kernel="}, "'--kernel' needs a value"},
      {{"validate", "--lines", "--stream"}, "'--lines' and '--stream' exclude each other"},
      {{"validate", "--jobs", "2"}, "'--jobs' needs '--lines'"},
      {{"validate", "--lines", "--jobs", "0"}, "'--jobs' needs a count from 1"},
      {{"index", "--lines"}, "'--lines' does not apply to 'index'"},
      {{"minify", "--stream", "--no-validate"}, "'--no-validate' does not apply to '--stream'"},
      {{"validate", "--no-validate"}, "'--no-validate' does not apply to 'validate'"},
      {{"validate", "--compact"}, "'--compact' does not apply to 'validate'"},
      {{"format", "--raw"}, "'--raw' does not apply to 'format'"},
      {{"get"}, "'get' needs a POINTER"},
      {{"get", "a/b"}, "invalid JSON pointer 'a/b'"},
      {{"get", "/a~2"}, "invalid JSON pointer '/a~2'"},
      {{"get", "#/a%4"}, "invalid JSON pointer '#/a%4'"},
      {{"get", "#/a%zz"}, "invalid JSON pointer '#/a%zz'"},
  };
  for (const case_t& c : cases) {
    std::string joined;
    // Joined by a loop because the first entry has no arguments, so args.back() would be undefined
    // for it.
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // The input is valid JSON, so a status of 2 has to come from the arguments.
    const run_outcome r = run(c.args, "[]");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(CliUsage, UnknownKernelNamesTheRunnableKernels) {
  TARNWICK_REQUIRE_TOOL();
  const run_outcome r = run({"index", "--kernel", "nope"}, "[]");
  EXPECT_EQ(r.status, 2);
  for (const std::string& name : tarnwick_test::kernel_names()) {
    const bool listed = r.err.find(name) != std::string::npos;
    // Checks both directions: a kernel the tool can run must be offered, and one it cannot run
    // must not be.
    EXPECT_EQ(listed, tarnwick_cli_test::tool_runs_kernel(name)) << name << ": " << r.err;
  }
}

TEST(CliUsage, KernelThisProcessorCannotRunIsRefused) {
  TARNWICK_REQUIRE_TOOL();
  const std::string name = first_unrunnable_kernel();
  if (name.empty()) GTEST_SKIP() << "this processor runs every kernel";
  // The name is a known one, so the refusal has to differ from the "unknown kernel" message.
  const run_outcome r = run({"index", "--kernel", name}, "[]");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot run on this processor"), std::string::npos) << r.err;
}

TEST(CliUsage, ForcedKernelFromTheEnvironmentIsCheckedToo) {
  TARNWICK_REQUIRE_TOOL();
  run_request request;
  request.args = {"index"};
  request.input = "[]";
  // No --kernel is passed, so the variable is the sole source of the name, and the message must
  // blame the variable instead of an option.
  request.env["TARNWICK_FORCE_IMPLEMENTATION"] = "nope";
  const run_outcome r = run_tool(request);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("TARNWICK_FORCE_IMPLEMENTATION: unknown kernel 'nope'"), std::string::npos)
      << r.err;
}

// ---- kernels ----

TEST(CliKernels, ListsEveryKernelAndMarksTheActiveOne) {
  TARNWICK_REQUIRE_TOOL();
  // The empty entry stands for a run without --kernel. It also shifts the runnable kernels by one,
  // which is why the library's own choice is looked up as choices[1] below.
  std::vector<std::string> choices = {""};
  for (const std::string& name : tarnwick_test::kernel_names())
    if (tarnwick_cli_test::tool_runs_kernel(name)) choices.push_back(name);
  for (const std::string& forced : choices) {
    SCOPED_TRACE("forced: " + forced);
    std::vector<std::string> args = {"kernels"};
    if (!forced.empty()) args.insert(args.end(), {"--kernel", forced});
    run_request request;
    request.args = args;
    request.env["TARNWICK_FORCE_IMPLEMENTATION"] = "";
    const run_outcome r = run_tool(request);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    const size_t kernel_count = tarnwick_test::kernel_names().size();
    // One header line plus a line for every kernel, runnable or not. This must be an ASSERT, as
    // the loop below reads lines[i + 1] without a bounds check.
    ASSERT_EQ(lines.size(), kernel_count + 1) << r.out;
    EXPECT_NE(lines[0].find("NAME"), std::string::npos);
    EXPECT_NE(lines[0].find("SUPPORTED"), std::string::npos);
    EXPECT_NE(lines[0].find("DESCRIPTION"), std::string::npos);
    std::string marked;
    for (size_t i = 0; i < kernel_count; ++i) {
      const std::string& name = tarnwick_test::kernel_names()[i];
      const std::string& line = lines[i + 1];
      // Column 0 holds the mark, and the name starts at column 2. Rows must follow the order of
      // kernel_names().
      EXPECT_EQ(line.compare(2, name.size(), name), 0) << line;
      const std::string description = tarnwick_test::kernel(name)->description();
      EXPECT_NE(line.find(description), std::string::npos) << line;
      // The spaces on both sides keep a longer word that contains "yes" from counting.
      const bool says_yes = line.find(" yes ") != std::string::npos;
      EXPECT_EQ(says_yes, tarnwick_cli_test::tool_runs_kernel(name)) << line;
      if (line[0] == '*') {
        // marked is still empty at the first '*', so a second one fails here. A missing mark is
        // caught after the loop, where marked is compared with the expected name.
        EXPECT_EQ(marked, "") << "two kernels marked";
        marked = name;
      } else {
        EXPECT_EQ(line[0], ' ');
      }
    }
    if (forced.empty()) {
      // The library's own choice: the first runnable kernel in list order.
      EXPECT_EQ(marked, choices.size() > 1 ? choices[1] : "");
    } else {
      EXPECT_EQ(marked, forced);
    }
  }
}

// ---- index ----

TEST(CliIndex, PrintsEachStructuralPositionOnItsOwnLine) {
  TARNWICK_REQUIRE_TOOL();
  const run_outcome r = run({"index"}, "[1, 2]");
  EXPECT_EQ(r.status, 0) << r.err;
  // The brackets are at 0 and 5, the comma at 2, and each number counts by its first byte, at 1
  // and 4; the space at 3 is skipped.
  EXPECT_EQ(r.out, "0\n1\n2\n4\n5\n");
  EXPECT_EQ(r.err, "");
  const run_outcome dash = run({"index", "-"}, "{\"a\": true}");
  // A string counts once, by its opening quote at 1, and true by its first letter at 6. The colon
  // is at 4 and the braces at 0 and 10.
  EXPECT_EQ(dash.out, "0\n1\n4\n6\n10\n");
}

TEST(CliIndex, EveryKernelMatchesTheCInterfaceOnTheSample) {
  TARNWICK_REQUIRE_TOOL();
  const auto sample = tarnwick_test::read_file(TARNWICK_CLI_SAMPLE);
  ASSERT_TRUE(sample.has_value());
  // Computed once, without naming a kernel, so every kernel is held to the same text.
  const std::string expected = index_oracle(*sample);
  for (const std::string& name : tarnwick_test::kernel_names()) {
    if (!tarnwick_cli_test::tool_runs_kernel(name)) continue;
    SCOPED_TRACE(name);
    const run_outcome r = run({"index", "--kernel", name, TARNWICK_CLI_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(CliIndex, CorpusFileMatchesTheCInterface) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_DATA();
  const std::string path = tarnwick_test::data_path("benchmark-corpus/twitter.json");
  const auto text = tarnwick_test::read_file(path);
  ASSERT_TRUE(text.has_value());
  const run_outcome r = run({"index", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two long position lists, as
  // EXPECT_EQ would.
  EXPECT_TRUE(r.out == index_oracle(*text));
}

TEST(CliIndex, InvalidInputsReportTheirErrorAndTheOthersAreStillIndexed) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string good = dir.file("good.json", "[1]");
  const std::string open = dir.file("open.json", "[\"abc");
  const std::string empty = dir.file("empty.json", "");
  const std::string good2 = dir.file("good2.json", "{}");
  // The two invalid files stand between the good ones, so output for good2 proves that the run
  // went on past both errors.
  const run_outcome r = run({"index", good, open, empty, good2});
  EXPECT_EQ(r.status, 1);
  // Several inputs: each line names its input, as grep does.
  EXPECT_EQ(r.out, good + ":0\n" + good + ":1\n" + good + ":2\n" + good2 + ":0\n" + good2 + ":1\n");
  EXPECT_EQ(r.err, open + ": UNCLOSED_STRING: A string is opened, but never closed.\n" + empty +
                       ": EMPTY: no JSON found\n");
}

// ---- Inputs that cannot be read ----

TEST(CliInput, MissingFilesAndDirectoriesAreReportedAndSkipped) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string good = dir.file("good.json", "[1]");
  const std::string missing = dir.path() + "/missing.json";
  // The missing file comes first and the directory itself is passed as the last input, so the good
  // file must be indexed despite an earlier failure.
  const run_outcome r = run({"index", missing, good, dir.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, good + ":0\n" + good + ":1\n" + good + ":2\n");
  EXPECT_NE(r.err.find("tarnwick: " + missing + ": No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("tarnwick: " + dir.path() + ": Is a directory"), std::string::npos)
      << r.err;
  // The chunked readers too.
  for (const char* mode : {"--lines", "--stream"}) {
    SCOPED_TRACE(mode);
    // Pointer /0 picks the 1 out of "[1]". Unlike index, the expected output carries no file name
    // although several inputs are given.
    const run_outcome m = run({"get", mode, "/0", missing, good, dir.path()});
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(m.out, "1\n");
    EXPECT_EQ(m.err, "tarnwick: " + missing + ": No such file or directory\ntarnwick: " +
                         dir.path() + ": Is a directory\n");
  }
}

TEST(CliInput, FileBeyondThirtyTwoBitLengthsIsRefusedWithoutReadingIt) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string big = dir.path() + "/big.json";
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Sparse: costs no disk space.
  const bool sized = ftruncate(fd, (off_t{1} << 32) + 10) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "this file system refuses a sparse file of 4 GiB";
  for (const char* command : {"index", "validate", "format"}) {
    SCOPED_TRACE(command);
    const run_outcome r = run({command, big});
    EXPECT_EQ(r.status, 2);
    // Rules out a tool that was killed, for instance for using too much memory, instead of
    // refusing the file.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(big + ": input too large"), std::string::npos) << r.err;
  }
}

// ---- Failed writes ----

TEST(CliOutput, FullDeviceFailsWithStatusTwoAndClosedPipeEndsQuietly) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  std::string lines;
  // Makes about 249 KB of input, so the commands reading it write far more than the short ones
  // such as kernels. Write errors are thus tested both during the run and on small outputs that
  // may fail only at the final flush.
  for (int i = 0; i < 20000; ++i) lines += "{\"n\": " + std::to_string(i) + "}\n";
  const std::string ndjson = dir.file("many.ndjson", lines);
  const std::vector<std::vector<std::string>> commands = {
      {"index", TARNWICK_CLI_SAMPLE},
      {"kernels"},
      {"--help"},
      {"format", TARNWICK_CLI_SAMPLE},
      {"minify", "--lines", "--jobs", "3", ndjson},
      {"get", "--stream", "/n", ndjson},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    run_request request;
    request.args = args;
    // Writes to /dev/full fail with ENOSPC, which gives the "No space left on device" text below.
    request.out = stdout_target::dev_full;
    const run_outcome full = run_tool(request);
    EXPECT_EQ(full.signal, 0);
    EXPECT_EQ(full.status, 2);
    // An exact match, so the error may be reported only once, also by the run with three jobs.
    EXPECT_EQ(full.err, "tarnwick: write error: No space left on device\n");
    // The reader went away: no message, and the end a shell reports for
    // any filter in that place.
    request.out = stdout_target::closed_pipe;
    const run_outcome closed = run_tool(request);
    // The tool must die from the signal itself; exiting normally with some status would fail here.
    EXPECT_EQ(closed.signal, SIGPIPE);
    EXPECT_EQ(closed.err, "");
  }
}

}  // namespace
