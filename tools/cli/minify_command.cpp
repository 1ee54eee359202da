// `minify`: the minifier's output bytes, exactly.
#include <memory>
#include <new>

#include "commands.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"

namespace tarnwick_cli {

int run_minify_stream(const cli_options& options, output_sink& out);

int run_minify(const cli_options& options, output_sink& out) {
  if (options.stream) return run_minify_stream(options, out);
  int status = exit_ok;
  input_buffer input;
  for (const std::string& path : input_paths(options)) {
    if (!load_input(path, UINT64_MAX, input)) {
      status = worse(status, exit_failure);
      continue;
    }
    // The minifier may write anywhere in the first input-length bytes.
    const size_t len = input.size();
    std::unique_ptr<char[]> minified(new (std::nothrow) char[len == 0 ? 1 : len]);
    if (!minified) {
      complain("%s: out of memory", display_name(path).c_str());
      status = worse(status, exit_failure);
      continue;
    }
    size_t minified_len = 0;
    const tarnwick::error_code rc = tarnwick::minify(input.data(), len, minified.get(), minified_len);
    if (rc != tarnwick::SUCCESS) {
      // Nothing of a failed input is written: half a string is worse than
      // none in a pipeline.
      diagnose(path, "%s", tarnwick::error_message(rc));
      status = worse(status, rc == tarnwick::UNCLOSED_STRING ? exit_invalid : exit_failure);
      continue;
    }
    out.write(minified.get(), minified_len);
    if (out.failed()) {
      report_write_failure(out);
      return exit_failure;
    }
  }
  return status;
}

}  // namespace tarnwick_cli
