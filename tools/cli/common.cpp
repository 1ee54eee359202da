/*
 * Gives the commands one way to name inputs, load them and report trouble on standard error. The
 * path "-" stands for standard input: input_paths supplies it when no files are given, and
 * display_name turns it into <stdin> for messages. load_input turns each read failure into a
 * message through complain, so its callers only have to act on the boolean.
 */
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace tarnwick_cli {

void complain(const char* format, ...) {
  std::fputs("tarnwick: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// Takes the raw path, since display_name is applied here.
void diagnose(const std::string& path, const char* format, ...) {
  std::fputs(display_name(path).c_str(), stderr);
  std::fputs(": ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

std::vector<std::string> input_paths(const cli_options& options) {
  if (options.files.empty()) return {"-"};
  return options.files;
}

std::string display_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

bool load_input(const std::string& path, uint64_t limit, input_buffer& buffer) {
  const read_result r = read_input(path, limit, buffer);
  const std::string name = display_name(path);
  switch (r.status) {
    case read_status::ok:
      return true;
    case read_status::too_large:
      complain("%s: input too large (more than %llu bytes)", name.c_str(),
               static_cast<unsigned long long>(limit));
      return false;
    case read_status::io_failure:
      complain("%s: %s", name.c_str(), std::strerror(r.error_number));
      return false;
    case read_status::no_memory:
      complain("%s: out of memory reading %llu bytes", name.c_str(),
               static_cast<unsigned long long>(r.size));
      return false;
  }
  return false;
}

void report_write_failure(const output_sink& out) {
  if (out.error_number() == EPIPE) {
    // The reader has gone (`tarnwick ... | head`): end as other filters do,
    // by the signal, without a message.
    std::fflush(stderr);
    // EPIPE comes back from a write only while SIGPIPE is ignored, blocked or handled, so the
    // default action must be restored before raise can end the process.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    // Reached only if the signal did not end the process, for example because it is blocked.
    std::_Exit(exit_failure);
  }
  static bool reported = false;
  if (reported) return;
  reported = true;
  complain("write error: %s", std::strerror(out.error_number()));
}

}  // namespace tarnwick_cli
