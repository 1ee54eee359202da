// The tool's commands. Each returns the exit status it earned.
#ifndef TARNWICK_TOOLS_CLI_COMMANDS_H
#define TARNWICK_TOOLS_CLI_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "io.h"
#include "options.h"

namespace tarnwick_cli {

// validate, format, minify and get.
int run_records(const cli_options& options, output_sink& out);
int run_index(const cli_options& options, output_sink& out);
int run_kernels(const cli_options& options, output_sink& out);
int run_bench(const cli_options& options, output_sink& out);

// ---- Shared by the commands ----

// The inputs to process: the files given, or standard input.
std::vector<std::string> input_paths(const cli_options& options);
// How an input is named in messages.
std::string display_name(const std::string& path);
// Reads one input, reporting a failure on standard error. False when the
// input cannot be used; the exit status is then exit_failure.
bool load_input(const std::string& path, uint64_t limit, input_buffer& buffer);
// Reports a failed write on standard error, once. A closed pipe is not
// reported: the process ends quietly through SIGPIPE, as filters do.
void report_write_failure(const output_sink& out);
// The worse of two exit statuses.
inline int worse(int a, int b) { return a > b ? a : b; }

// Prints "tarnwick: " and the formatted text and a newline on standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A finding about an input: "NAME: " and the formatted text and a newline on
// standard error, without the tool's prefix, as compilers report findings.
void diagnose(const std::string& path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace tarnwick_cli

#endif
