// The tool writes formatted text as it is produced: 100 arrays each 1,000
// deep (200 KB that format to 400 MB) go through it under an address-space
// limit of 64 MiB plus the document, as one document, as a stream and as
// lines, and its output is the library's text byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_cli_test::temp_dir;
using tarnwick_cli_test::tool_path;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// 64-bit FNV-1a over everything written, and the length: the output is far
// too large to keep.
struct digest {
  uint64_t hash{0xCBF29CE484222325ull};
  uint64_t length{0};
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001B3ull;
    }
    length += bytes.size();
  }
  bool operator==(const digest& o) const { return hash == o.hash && length == o.length; }
};

struct limited_run {
  int status{-1};
  digest out;
  long max_rss_kib{0};
};

// Runs the tool with `args` under an address-space limit (0: none), its
// output read through a pipe and digested as it comes.
limited_run run_limited(const std::vector<std::string>& args, uint64_t limit) {
  limited_run result;
  std::vector<std::string> store = tarnwick_cli_test::tool_command();
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    if (limit != 0) {
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    dup2(out_pipe[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(out_pipe[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.add(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

// The library's text of each document, a newline after each.
digest expected_output(const std::vector<std::string>& documents) {
  tarnwick::fractured_json_options lossless;
  lossless.use_tables = false;
  digest d;
  tarnwick::parser parser;
  for (const std::string& json : documents) {
    const auto root = parser.parse(json.data(), json.size());
    EXPECT_EQ(root.error, tarnwick::SUCCESS);
    tarnwick::fractured_json(root.value, [&d](std::string_view piece) { d.add(piece); },
                             lossless);
    d.add("\n");
  }
  return d;
}

TEST(CliMemory, DeepNestingFormatsInBoundedMemory) {
  if (tool_path().empty()) GTEST_SKIP() << "the tarnwick tool is not part of this build";
  if (address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
  }
  if (tarnwick_cli_test::tool_is_emulated()) {
    GTEST_SKIP() << "an address-space limit would measure the emulator, not the tool";
  }
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  std::string whole = "[";
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    if (i != 0) whole += ',';
    whole += deep;
    lines += deep + "\n";
  }
  whole += ']';
  temp_dir dir;
  const std::string whole_path = dir.file("deep.json", whole);
  const std::string lines_path = dir.file("deep.ndjson", lines);
  const digest one = expected_output({whole});
  const digest each = expected_output(std::vector<std::string>(100, deep));
  ASSERT_GT(one.length, uint64_t{380} << 20);

  const uint64_t limit = (uint64_t{64} << 20) + whole.size();
  struct case_t {
    std::vector<std::string> args;
    const digest* want;
  };
  const case_t cases[] = {
      {{"format", whole_path}, &one},
      {{"format", "--stream", lines_path}, &each},
      {{"format", "--lines", "--jobs", "1", lines_path}, &each},
      {{"format", "--lines", "--jobs", "2", lines_path}, &each},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const limited_run r = run_limited(c.args, limit);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == *c.want) << r.out.length << " bytes written, want "
                                  << c.want->length;
  }
  // As many threads as processors: stacks and allocator arenas take address
  // space, not memory, so the bound is on the memory used.
  const limited_run all = run_limited({"format", "--lines", lines_path}, 0);
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out == each);
  EXPECT_LE(static_cast<uint64_t>(all.max_rss_kib) << 10, limit);
}

// validate and get --lines read a file in place: a file cut short meanwhile ends
// the run with a message and status 2, never with a signal. The cut comes
// at some moment of the run (earlier, later or after it), so each outcome
// is checked for what it is.
TEST(CliMemory, FileCutShortWhileValidatedEndsWithAMessage) {
  if (tool_path().empty()) GTEST_SKIP() << "the tarnwick tool is not part of this build";
  temp_dir dir;
  const std::string line = "{\"id\": 12345, \"name\": \"a record of a log\", \"tags\": [1, 2, 3]}\n";
  std::string text;
  while (text.size() < (size_t{32} << 20)) text += line;
  const std::string err_path = dir.path() + "/err.txt";
  // validate and get read the file in place.
  const std::vector<std::vector<std::string>> commands = {
      {"validate", "--lines", "--jobs", "2"},
      {"get", "--lines", "--jobs", "2", "/id"},
      {"get", "--lines", "--jobs", "2", "--no-validate", "/id"},
  };
  for (const std::vector<std::string>& command : commands) {
    for (const int delay_ms : {0, 5, 20, 60}) {
      SCOPED_TRACE(command[0] + " " + command.back() + ", cut after " +
                   std::to_string(delay_ms) + " ms");
      const std::string path = dir.file("log.ndjson", text);
      std::vector<std::string> store = tarnwick_cli_test::tool_command();
      store.insert(store.end(), command.begin(), command.end());
      store.push_back(path);
      std::vector<char*> argv;
      for (std::string& a : store) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        const int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        execv(argv[0], argv.data());
        _exit(127);
      }
      usleep(static_cast<useconds_t>(delay_ms) * 1000);
      ASSERT_EQ(truncate(path.c_str(), 4096), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
      const auto err = tarnwick_test::read_file(err_path);
      ASSERT_TRUE(err.has_value());
      if (WEXITSTATUS(status) == 2) {
        const std::string message = "the file shrank while it was read";
        const size_t at = err->find(message);
        EXPECT_NE(at, std::string::npos) << *err;
        // Once, whichever of the threads met the cut.
        if (at != std::string::npos) {
          EXPECT_EQ(err->find(message, at + 1), std::string::npos);
        }
      } else {
        // Done before the cut, or read its shorter self (a line cut at 4096
        // bytes is reported).
        EXPECT_LE(WEXITSTATUS(status), 1) << *err;
      }
    }
  }
}

}  // namespace
