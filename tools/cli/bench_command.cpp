// `bench`: throughput of each stage per kernel, on the user's own files.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "format_support.h"
#include "records.h"
#include "tarnwick/parser.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick_cli {

namespace {

using clock_type = std::chrono::steady_clock;

// Repeats `op` until `budget` seconds have passed (at least three runs) and
// keeps the fastest run: the minimum is the least disturbed by the rest of
// the machine. Returns bytes per second, or a negative value when `op`
// failed.
template <typename Op>
double measure(size_t bytes, double budget, Op&& op) {
  if (!op()) return -1;  // warm-up, and the check that it works at all
  double best = 1e300;
  const auto start = clock_type::now();
  for (int runs = 0;; ++runs) {
    const auto t0 = clock_type::now();
    op();
    const auto t1 = clock_type::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    if (seconds < best) best = seconds;
    if (runs >= 2 && std::chrono::duration<double>(t1 - start).count() >= budget) break;
  }
  if (best <= 0) best = 1e-9;
  return static_cast<double>(bytes) / best;
}

class progress_line {
 public:
  progress_line() : tty_(isatty(2) != 0) {}
  // On a terminal the line is rewritten for every step; elsewhere (a log)
  // one line per file and kernel is enough.
  void show(const std::string& subject, const char* step) {
    if (tty_) {
      std::fprintf(stderr, "\r\033[Kbench: %s %s", subject.c_str(), step);
    } else if (subject != last_) {
      std::fprintf(stderr, "bench: %s\n", subject.c_str());
      last_ = subject;
    }
    std::fflush(stderr);
  }
  void done() {
    if (tty_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool tty_;
  std::string last_;
};

constexpr double not_measured = -2;

// Full parse and formatting of the file with this kernel, both in bytes of
// input per second. The parser is reused from run to run, as a host would.
void measure_parse_and_format(const tarnwick::implementation* impl, const cli_options& options,
                              const input_buffer& input, double budget, double& parse_rate,
                              double& format_rate) {
  tarnwick::parser parser(impl, parse_size_limit,
                          options.max_depth >= SIZE_MAX ? SIZE_MAX
                                                        : static_cast<size_t>(options.max_depth) + 1);
  parser.set_keep_big_integers(options.big_integers);
  parse_rate = measure(input.size(), budget,
                       [&] { return parser.parse(input.padded()).error == tarnwick::SUCCESS; });
  const auto parsed = parser.parse(input.padded());
  if (parsed.error != tarnwick::SUCCESS) {
    format_rate = -1;
    return;
  }
  const formatter format(options.format);
  format_rate = measure(input.size(), budget, [&] {
    const std::string text = format.text(parsed.value);
    return !text.empty();
  });
}

const char* const column_names[] = {"utf8", "stage1", "parse", "minify", "format"};
constexpr size_t column_count = sizeof(column_names) / sizeof(column_names[0]);

struct row {
  std::string file;
  std::string kernel;
  size_t bytes;
  double rate[column_count];  // bytes per second; negative: failed
};

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void write_table(const std::vector<row>& rows, output_sink& out) {
  size_t file_width = 4, kernel_width = 6;
  for (const row& r : rows) {
    if (r.file.size() > file_width) file_width = r.file.size();
    if (r.kernel.size() > kernel_width) kernel_width = r.kernel.size();
  }
  auto cell = [&out](const std::string& text, size_t width, bool right) {
    if (!right) out.write(text);
    for (size_t n = text.size(); n < width; ++n) out.put(' ');
    if (right) out.write(text);
  };
  cell("FILE", file_width, false);
  out.write("  ");
  cell("KERNEL", kernel_width, false);
  out.write("  ");
  cell("BYTES", 11, true);
  for (const char* name : column_names) {
    out.write("  ");
    cell(std::string(name) + " GB/s", 11, true);
  }
  out.put('\n');
  for (const row& r : rows) {
    cell(r.file, file_width, false);
    out.write("  ");
    cell(r.kernel, kernel_width, false);
    out.write("  ");
    cell(std::to_string(r.bytes), 11, true);
    for (double rate : r.rate) {
      char text[32];
      if (rate == not_measured)
        std::snprintf(text, sizeof(text), "n/a");
      else if (rate < 0)
        std::snprintf(text, sizeof(text), "failed");
      else
        std::snprintf(text, sizeof(text), "%.3f", rate / 1e9);
      out.write("  ");
      cell(text, 11, true);
    }
    out.put('\n');
  }
}

}  // namespace

int run_bench(const cli_options& options, output_sink& out) {
  int status = exit_ok;
  progress_line progress;
  std::vector<row> rows;
  const double budget = 0.25;
  std::vector<const tarnwick::implementation*> kernels;
  for (const tarnwick::implementation* impl : tarnwick::get_available_implementations()) {
    if (!impl->supported_by_runtime_system()) continue;
    // With --kernel (or the environment) only that kernel is measured.
    if (!options.kernel.empty() && impl->name() != options.kernel) continue;
    kernels.push_back(impl);
  }
  input_buffer input;
  for (const std::string& path : options.files) {
    if (!load_input(path, parse_size_limit, input)) {
      status = worse(status, exit_failure);
      continue;
    }
    const size_t len = input.size();
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[len == 0 ? 1 : len]);
    if (!scratch) {
      complain("%s: out of memory", display_name(path).c_str());
      status = worse(status, exit_failure);
      continue;
    }
    for (const tarnwick::implementation* impl : kernels) {
      row r{base_name(display_name(path)), impl->name(), len, {}};
      const std::string label = r.file + " " + r.kernel;
      progress.show(label, "utf8");
      // The verdict does not matter here, only the time to reach it.
      r.rate[0] = measure(len, budget, [&] {
        volatile bool valid = impl->validate_utf8(input.data(), len);
        (void)valid;
        return true;
      });

      progress.show(label, "stage1");
      std::unique_ptr<tarnwick::internal::dom_parser_implementation> indexer;
      if (impl->create_dom_parser_implementation(len, options.max_depth, indexer) ==
          tarnwick::SUCCESS) {
        r.rate[1] = measure(len, budget, [&] {
          return indexer->stage1(input.bytes(), len, tarnwick::whole_input) == tarnwick::SUCCESS;
        });
      } else {
        r.rate[1] = -1;
      }
      indexer.reset();

      progress.show(label, "parse");
      measure_parse_and_format(impl, options, input, budget, r.rate[2], r.rate[4]);

      progress.show(label, "minify");
      r.rate[3] = measure(len, budget, [&] {
        size_t out_len = 0;
        return impl->minify(input.bytes(), len, reinterpret_cast<uint8_t*>(scratch.get()),
                            out_len) == tarnwick::SUCCESS;
      });
      for (double rate : r.rate)
        if (rate < 0 && rate != not_measured) status = worse(status, exit_invalid);
      rows.push_back(r);
    }
  }
  progress.done();
  write_table(rows, out);
  return status;
}

}  // namespace tarnwick_cli
