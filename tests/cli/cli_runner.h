// Runs the built tarnwick executable as a child process.
#ifndef TARNWICK_TESTS_CLI_RUNNER_H
#define TARNWICK_TESTS_CLI_RUNNER_H

#include <map>
#include <string>
#include <vector>

namespace tarnwick_cli_test {

enum class stdout_target {
  capture,      // a pipe read to the end
  closed_pipe,  // a pipe whose reading end is closed before the child starts
  dev_full,     // /dev/full: every write fails with ENOSPC
};

struct run_request {
  std::vector<std::string> args;   // without the program name
  std::string input;               // written to standard input, then closed
  stdout_target out{stdout_target::capture};
  // Standard error into standard output's pipe, as a shell's 2>&1.
  bool merge_stderr{false};
  // Environment changes for the child; an empty value removes the variable.
  std::map<std::string, std::string> env;
};

struct run_outcome {
  int status{-1};      // exit status; -1 when the child did not exit normally
  int signal{0};       // the signal that ended it, if any
  std::string out;
  std::string err;
};

// Whether the tool accepts `--kernel name`: it goes by the public
// supported_by_runtime_system(), so in a build that emulates AVX-512 it still
// refuses icelake on a processor without AVX-512.
bool tool_runs_kernel(const std::string& name);

// Empty when this build has no tool.
std::string tool_path();
// The words that start the tool: in a cross build the emulator and its
// arguments, then tool_path(). Empty when this build has no tool.
std::vector<std::string> tool_command();
// tool_command() joined by spaces, for a shell command line (the paths hold
// no spaces).
std::string tool_command_line();
// Whether the tool runs under an emulator.
bool tool_is_emulated();
run_outcome run_tool(const run_request& request);

// What the tool names after a message about byte `offset` of `text`:
// " (found ',')", " (found byte 0xC3)" or " (found end of input)", worked out
// here independently of the tool.
std::string found_suffix(const std::string& text, size_t offset);

// A private directory removed with its content at destruction.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to path()/name and returns the full path.
  std::string file(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace tarnwick_cli_test

#define TARNWICK_REQUIRE_TOOL()                                                 \
  do {                                                                          \
    if (::tarnwick_cli_test::tool_path().empty())                               \
      GTEST_SKIP() << "the tarnwick tool is not part of this build";            \
  } while (0)

#endif
