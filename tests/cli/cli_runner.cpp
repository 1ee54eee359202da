/*
 * Starts the tool as a child process with pipes on its standard streams, and reports what it wrote
 * and how it ended. The command words come from compile-time macros, and the request adds
 * arguments, input, environment changes and the standard output target. After fork the parent runs
 * one poll loop that feeds input and drains both outputs, then reaps the child. run_tool() takes
 * the first command word as its program, so a caller has to make sure that tool_path() is not
 * empty first. Smaller helpers supply scratch directories and expected message endings.
 */
#include "cli_runner.h"

#include "tarnwick/implementation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tarnwick_cli_test {

std::string tool_path() {
#ifdef TARNWICK_CLI_PATH
  return TARNWICK_CLI_PATH;
#else
  return "";
#endif
}

std::vector<std::string> tool_command() {
  std::vector<std::string> words;
  // A launcher without a tool is not returned alone, so an empty list reliably means that there is
  // nothing to run.
  if (tool_path().empty()) return words;
#ifdef TARNWICK_CLI_LAUNCHER
  // A cross build's tool runs under the emulator (qemu-user starts a host
  // program for the tool, as it would for any program it is asked to exec).
  const std::string launcher = TARNWICK_CLI_LAUNCHER;
  size_t start = 0;
  for (;;) {
    const size_t end = launcher.find('|', start);
    // For the last word end is npos, so end - start is a huge count and substr() stops at the end
    // of the string. A launcher "a|b" gives "a", "b" and then the tool path.
    words.push_back(launcher.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
#endif
  words.push_back(tool_path());
  return words;
}

std::string tool_command_line() {
  std::string line;
  for (const std::string& word : tool_command()) line += (line.empty() ? "" : " ") + word;
  return line;
}

bool tool_is_emulated() {
#ifdef TARNWICK_CLI_LAUNCHER
  return true;
#else
  return false;
#endif
}

bool tool_runs_kernel(const std::string& name) {
  const tarnwick::implementation* impl = tarnwick::get_available_implementations()[name];
  return impl != nullptr && impl->supported_by_runtime_system();
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

run_outcome run_tool(const run_request& request) {
  // A child that exits before reading all of its input must not kill the
  // test program through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  run_outcome outcome;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies on 0, 1 and 2
  // stay open. If the child kept the write end of its own input pipe, it would never see end of
  // input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  int full_fd = -1;
  if (request.out == stdout_target::dev_full) {
    full_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full_fd < 0) throw std::runtime_error("cannot open /dev/full");
  }
  if (request.out == stdout_target::closed_pipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  // Everything the child needs is prepared before fork.
  std::vector<std::string> arg_store = tool_command();
  const std::string program = arg_store.front();
  for (const std::string& a : request.args) arg_store.push_back(a);
  std::vector<char*> argv;
  // The pointers are taken once arg_store has its final size, since a later push_back could move
  // the strings and leave argv dangling.
  for (std::string& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Variables named in the request are left out here, so a new value replaces the inherited one
    // instead of standing beside it.
    if (request.env.count(key) == 0) env_store.push_back(entry);
  }
  for (const auto& [key, value] : request.env)
    if (!value.empty()) env_store.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The test runner may ignore SIGPIPE; the child starts with the default.
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(full_fd >= 0 ? full_fd : out_pipe[1], 1);
    dup2(request.merge_stderr ? out_pipe[1] : err_pipe[1], 2);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. A failed execve
    // shows up as status 127.
    _exit(127);
  }
  // While the parent held the write ends, its reads would not reach end of file and the loop below
  // would not finish.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (full_fd >= 0) close(full_fd);

  // Feed standard input and drain both outputs together, so that neither
  // side blocks on a full pipe.
  int in_fd = in_pipe[1];
  size_t fed = 0;
  if (request.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // poll reports room for some bytes, not for the whole rest; a blocking write could stall here
    // while the child waits for its output to be drained.
    set_nonblocking(in_fd);
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  char chunk[65536];
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == in_fd) {
        const ssize_t put = write(in_fd, request.input.data() + fed, request.input.size() - fed);
        if (put > 0) fed += static_cast<size_t>(put);
        // A lasting error such as EPIPE, when the child has stopped reading, counts the input as
        // fully fed, so the pipe is closed just below.
        if (put < 0 && errno != EAGAIN && errno != EINTR) fed = request.input.size();
        if (fed == request.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
      } else {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got > 0) {
          (fd == out_fd ? outcome.out : outcome.err).append(chunk, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          close(fd);
          if (fd == out_fd) out_fd = -1;
          else err_fd = -1;
        }
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
  return outcome;
}

std::string found_suffix(const std::string& text, size_t offset) {
  if (offset >= text.size()) return " (found end of input)";
  // Where char is signed, byte 0xC3 would otherwise be negative and print as 0xFFFFFFC3.
  const unsigned char c = static_cast<unsigned char>(text[offset]);
  char buf[32];
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(buf, sizeof buf, " (found '%c')", c);
  } else {
    std::snprintf(buf, sizeof buf, " (found byte 0x%02X)", c);
  }
  return buf;
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-cli-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so path_ is copied from pattern afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::file(const std::string& name, const std::string& content) const {
  const std::string full = path_ + "/" + name;
  std::ofstream f(full, std::ios::binary);
  // The explicit length keeps NUL bytes in the content. The stream is flushed and closed on
  // return, before a child can be given the path.
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

}  // namespace tarnwick_cli_test
