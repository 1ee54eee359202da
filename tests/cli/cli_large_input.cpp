// Inputs above 4 GiB through --lines and --stream: the right verdict, in
// bounded memory. Slow (a few seconds each in a release build): a program of
// its own, labelled slow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/parser.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_LARGE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_LARGE_ASAN 1
#endif

namespace {

using tarnwick_cli_test::temp_dir;

constexpr uint64_t four_gib = uint64_t{1} << 32;
// The bound the tool promises: 64 MiB, plus the chunks in flight (two
// worker buffers of twice the 1 MiB chunk, and the chunks of results
// waiting to be written, each with its small output).
constexpr long bound_kib(unsigned jobs) { return 64 * 1024 + static_cast<long>(jobs) * 3 * 1024; }

// Under AddressSanitizer the shadow memory and the quarantine of freed
// blocks dwarf the tool's own use: only the verdict is checked there.
#ifdef TARNWICK_LARGE_ASAN
constexpr bool memory_is_measurable = false;
#else
constexpr bool memory_is_measurable = true;
#endif

void expect_bounded(long max_rss_kib, unsigned jobs) {
  testing::Test::RecordProperty("max_rss_kib", std::to_string(max_rss_kib));
  if (memory_is_measurable) {
    EXPECT_LE(max_rss_kib, bound_kib(jobs));
  }
}

struct large_run {
  int status{-1};
  int signal{0};
  long max_rss_kib{0};
  std::string err;
};

// Runs the tool with standard input fed by `feed` (which writes to the
// descriptor it is given), standard output discarded, standard error
// collected; the child's own peak resident memory from wait4.
template <typename Feed>
large_run run_large(const std::vector<std::string>& args, const std::string& err_path, Feed feed) {
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string program = tarnwick_cli_test::tool_path();
  std::vector<std::string> store = {program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(null_fd);
  close(err_fd);
  feed(in_pipe[1]);
  close(in_pipe[1]);
  large_run result;
  int wstatus = 0;
  struct rusage usage {};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.max_rss_kib = usage.ru_maxrss;
  std::ifstream in(err_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  result.err = text.str();
  return result;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n != 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Gigabytes through an emulated tool would take most of an hour.
#ifdef TARNWICK_CLI_LAUNCHER
#define TARNWICK_REQUIRE_NATIVE_TOOL() \
  GTEST_SKIP() << "the tool runs under an emulator: inputs of 4 GiB would take too long"
#else
#define TARNWICK_REQUIRE_NATIVE_TOOL() \
  do {                                 \
  } while (0)
#endif

// The fastest kernel this build runs natively: the emulated AVX-512 layer
// would spend minutes on 4 GiB, and the kernel is not what these tests are
// about.
std::string native_kernel() {
#if defined(__aarch64__)
  const char* order[] = {"neon", "fallback"};
#elif defined(TARNWICK_EMULATE_AVX512)
  const char* order[] = {"haswell", "westmere", "fallback"};
#else
  const char* order[] = {"icelake", "haswell", "westmere", "fallback"};
#endif
  for (const char* name : order)
    if (tarnwick_cli_test::tool_runs_kernel(name)) return name;
  return "fallback";
}

// Lines of a little over 1 KiB, written until more than 4 GiB have gone,
// then one bad line and one good one.
struct generated_log {
  std::string block;
  uint64_t lines_per_block{0};
  uint64_t blocks{0};

  generated_log() {
    for (int i = 0; block.size() < (size_t{1} << 20) - 1200; ++i) {
      block += "{\"id\":" + std::to_string(1000000 + i) + ",\"user\":{\"name\":\"n" +
               std::to_string(i) + "\"},\"text\":\"" + std::string(1000, 'a' + i % 26) +
               "\",\"ok\":true}\n";
      ++lines_per_block;
    }
    blocks = four_gib / block.size() + 2;
  }
  static constexpr const char* tail = "{\"id\": 1, \"bad\": tru}\n{\"id\": 2}\n";
  uint64_t bad_line() const { return blocks * lines_per_block + 1; }
  void feed(int fd) const {
    for (uint64_t b = 0; b < blocks; ++b)
      if (!write_all(fd, block.data(), block.size())) return;
    write_all(fd, tail, std::char_traits<char>::length(tail));
  }
};

TEST(CliLargeInput, LinesAboveFourGibibytesThroughAPipe) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_NATIVE_TOOL();
  temp_dir dir;
  const generated_log log;
  const large_run r = run_large({"validate", "--lines", "--jobs", "4", "--kernel", native_kernel()},
                                dir.path() + "/err", [&](int fd) { log.feed(fd); });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "<stdin>:" + std::to_string(log.bad_line()) +
                       ":18: T_ATOM_ERROR: Problem while parsing an atom starting with the "
                       "letter 't' (found 't')\n");
  expect_bounded(r.max_rss_kib, 4);
}

TEST(CliLargeInput, StreamAboveFourGibibytesThroughAPipe) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_NATIVE_TOOL();
  temp_dir dir;
  const generated_log log;
  const large_run r = run_large({"validate", "--stream", "--kernel", native_kernel()},
                                dir.path() + "/err", [&](int fd) { log.feed(fd); });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "<stdin>:" + std::to_string(log.bad_line()) + ":18: document " +
                       std::to_string(log.bad_line()) +
                       ": T_ATOM_ERROR: Problem while parsing an atom starting with the letter "
                       "'t' (found 't')\n");
  expect_bounded(r.max_rss_kib, 1);
}

// A sparse file: its holes read as zero bytes, which no line may hold, so
// every line of them is reported, with its number, and the lines after the
// 4 GiB mark are still checked.
TEST(CliLargeInput, SparseFileAboveFourGibibytesLineByLine) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_NATIVE_TOOL();
  temp_dir dir;
  const std::string path = dir.path() + "/sparse.ndjson";
  constexpr uint64_t segment = uint64_t{1} << 20;
  const uint64_t segments = four_gib / segment + 2;
  const std::string tail = "[1,,2]\n{\"ok\": true}\n";
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    bool ok = ftruncate(fd, static_cast<off_t>(segments * segment)) == 0;
    for (uint64_t k = 1; ok && k <= segments; ++k)
      ok = pwrite(fd, "\n", 1, static_cast<off_t>(k * segment - 1)) == 1;
    ok = ok && pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(segments * segment)) ==
                   static_cast<ssize_t>(tail.size());
    close(fd);
    if (!ok) GTEST_SKIP() << "this file system refuses a sparse file above 4 GiB";
  }
  // What one line of zeros gives, from the library.
  const std::string zeros(segment - 1, '\0');
  tarnwick::parser parser;
  const auto z = parser.parse(zeros.data(), zeros.size());
  ASSERT_NE(z.error, tarnwick::SUCCESS);
  const std::string zero_message = ":" + std::to_string(parser.error_offset() + 1) + ": " +
                                   tarnwick::error_message(z.error) + " (found byte 0x00)\n";
  std::string expected;
  for (uint64_t k = 1; k <= segments; ++k)
    expected += path + ":" + std::to_string(k) + zero_message;
  const auto bad = parser.parse("[1,,2]", 6);
  expected += path + ":" + std::to_string(segments + 1) + ":" +
              std::to_string(parser.error_offset() + 1) + ": " +
              tarnwick::error_message(bad.error) + " (found ',')\n";
  const large_run r =
      run_large({"validate", "--lines", "--jobs", "4", "--kernel", native_kernel(), path},
                dir.path() + "/err", [](int) {});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err == expected) << r.err.substr(0, 400);
  expect_bounded(r.max_rss_kib, 4);
}

// The progress line: only on a terminal, only for inputs above 256 MiB,
// never with --quiet or when the environment says CI; erased at the end.
struct pty_run {
  int status{-1};
  std::string err;  // what the terminal received
};

pty_run run_on_terminal(const std::vector<std::string>& args, bool ci) {
  const std::string program = tarnwick_cli_test::tool_path();
  std::vector<std::string> store = {program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Standard output away from the terminal, as in `tarnwick ... > file`.
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    if (ci) {
      setenv("CI", "true", 1);
    } else {
      unsetenv("CI");
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pty_run result;
  char buf[4096];
  for (;;) {
    const ssize_t got = read(master, buf, sizeof buf);
    if (got > 0) {
      result.err.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed the terminal
  }
  close(master);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

TEST(CliLargeInput, ProgressLineOnlyOnATerminalForLargeInputs) {
  TARNWICK_REQUIRE_TOOL();
  TARNWICK_REQUIRE_NATIVE_TOOL();
  temp_dir dir;
  const generated_log log;
  const std::string big = dir.path() + "/big.ndjson";
  {
    std::ofstream f(big, std::ios::binary);
    for (int i = 0; i < 260; ++i)
      f.write(log.block.data(), static_cast<std::streamsize>(log.block.size()));
  }
  const std::string small = dir.file("small.ndjson", log.block);
  struct case_t {
    std::vector<std::string> args;
    bool ci;
    bool shown;
  };
  const case_t cases[] = {
      {{"validate", "--lines", big}, false, true},
      {{"validate", "--stream", big}, false, true},
      {{"validate", "--lines", "--quiet", big}, false, false},
      {{"validate", "--lines", big}, true, false},
      {{"validate", "--lines", small}, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " " + c.args[2] : "") + (c.ci ? " in CI" : "") +
                 " " + c.args.back());
    const pty_run r = run_on_terminal(c.args, c.ci);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.shown) {
      EXPECT_NE(r.err.find(big + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("GB/s"), std::string::npos) << r.err;
      // Erased at the end: nothing is left on the line.
      ASSERT_GE(r.err.size(), 4u);
      EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K") << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
