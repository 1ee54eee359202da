// tarnwick: validate, format, minify and index JSON from a shell.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "commands.h"
#include "io.h"
#include "options.h"
#include "tarnwick/implementation.h"
#include "tarnwick/version.h"

namespace tarnwick_cli {
namespace {

std::string runnable_kernel_names() {
  std::string names;
  for (const tarnwick::implementation* impl : tarnwick::get_available_implementations()) {
    if (!impl->supported_by_runtime_system()) continue;
    if (!names.empty()) names += ", ";
    names += impl->name();
  }
  return names;
}

// Checks the requested kernel (from --kernel, else from the environment)
// before the library makes its own choice. Forcing a kernel this processor
// cannot run would end in an illegal instruction, and an unknown name would
// make every input fail as if it were invalid; both are refused here.
bool choose_kernel(const cli_options& options, std::string& error) {
  std::string requested = options.kernel;
  const char* origin = "--kernel";
  if (requested.empty()) {
    const char* forced = std::getenv("TARNWICK_FORCE_IMPLEMENTATION");
    if (forced == nullptr) return true;
    requested = forced;
    origin = "TARNWICK_FORCE_IMPLEMENTATION";
  }
  const tarnwick::implementation* impl = tarnwick::get_available_implementations()[requested];
  if (impl == nullptr) {
    error = std::string(origin) + ": unknown kernel '" + requested +
            "'; available kernels: " + runnable_kernel_names();
    return false;
  }
  if (!impl->supported_by_runtime_system()) {
    error = std::string(origin) + ": kernel '" + requested +
            "' cannot run on this processor; available kernels: " + runnable_kernel_names();
    return false;
  }
  // The environment keeps child processes and the library's own first-use
  // choice consistent; storing the descriptor makes the choice immediate.
  setenv("TARNWICK_FORCE_IMPLEMENTATION", requested.c_str(), 1);
  tarnwick::get_active_implementation().store(impl);
  return true;
}

int run(int argc, char** argv) {
  cli_options options;
  std::string error;
  if (!parse_command_line(argc, argv, options, error)) {
    complain("%s", error.c_str());
    std::fputs("Try 'tarnwick --help' for more information.\n", stderr);
    return exit_failure;
  }
  output_sink out(1);
  if (options.show_help || options.show_version) {
    if (options.show_help)
      out.write(help_text());
    else
      out.write(std::string("tarnwick ") + TARNWICK_VERSION + "\n");
    if (!out.flush()) {
      report_write_failure(out);
      return exit_failure;
    }
    return exit_ok;
  }
  if (!choose_kernel(options, error)) {
    complain("%s", error.c_str());
    return exit_failure;
  }
  int status = exit_ok;
  switch (options.command) {
    case command_kind::validate:
    case command_kind::format:
    case command_kind::minify:
    case command_kind::get: status = run_records(options, out); break;
    case command_kind::index: status = run_index(options, out); break;
    case command_kind::kernels: status = run_kernels(options, out); break;
    case command_kind::bench: status = run_bench(options, out); break;
    case command_kind::none: break;
  }
  if (!out.flush()) {
    report_write_failure(out);
    status = exit_failure;
  }
  return status;
}

}  // namespace
}  // namespace tarnwick_cli

int main(int argc, char** argv) {
  // Writes report a closed pipe as EPIPE, so that buffered output and the
  // worker threads are stopped in one place (report_write_failure), which
  // then ends the process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return tarnwick_cli::run(argc, argv);
  } catch (const std::bad_alloc&) {
    tarnwick_cli::complain("out of memory");
  } catch (const std::exception& e) {
    tarnwick_cli::complain("%s", e.what());
  }
  return tarnwick_cli::exit_failure;
}
