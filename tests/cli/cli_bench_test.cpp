// `bench`: the shape of its table; never its figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"

namespace {

using tarnwick_cli_test::run_outcome;
using tarnwick_cli_test::run_request;
using tarnwick_cli_test::run_tool;
using tarnwick_cli_test::temp_dir;

// Runs `bench` with one kernel on a valid and an invalid file, then checks the status, the
// progress text on standard error, the column headings and the row for each file. A file that
// fails keeps its row, marked as failed, and turns the status to 1.
TEST(CliBench, OneRowPerFileAndRunnableKernel) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string bad = dir.file("bad.json", "[1,,2]");
  run_request request;
  request.args = {"bench", "--kernel", "fallback", TARNWICK_CLI_SAMPLE, bad};
  const run_outcome r = run_tool(request);
  // The invalid file cannot be parsed or formatted.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("bench: sample.json fallback"), std::string::npos) << r.err;
  std::vector<std::string> lines;
  for (size_t start = 0; start < r.out.size();) {
    const size_t end = r.out.find('\n', start);
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  // One header plus two files times one kernel. Fatal, because the rows are indexed below.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const char* column : {"FILE", "KERNEL", "BYTES", "utf8 GB/s", "stage1 GB/s",
                             "parse GB/s", "minify GB/s", "format GB/s"})
    EXPECT_NE(lines[0].find(column), std::string::npos) << column;
  // rfind with position 0 is a prefix test. The row starts with the bare file name although a path
  // was passed.
  EXPECT_EQ(lines[1].rfind("sample.json", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" fallback "), std::string::npos);
  EXPECT_EQ(lines[1].find("failed"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("bad.json", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("failed"), std::string::npos) << lines[2];
}

}  // namespace
