// `index`: structural positions through the C interface.
#include <memory>
#include <new>

#include "commands.h"
#include "tarnwick/stage1.h"

namespace tarnwick_cli {

namespace {

struct context_deleter {
  void operator()(tarnwick_stage1_context* ctx) const { tarnwick_stage1_destroy(ctx); }
};

}  // namespace

int run_index(const cli_options& options, output_sink& out) {
  // The C interface counts in 32 bits; a longer input is refused before it
  // is read, not truncated.
  constexpr uint64_t limit = UINT32_MAX;
  std::unique_ptr<tarnwick_stage1_context, context_deleter> ctx(tarnwick_stage1_create(0));
  if (!ctx) {
    complain("cannot create the structural indexer");
    return exit_failure;
  }
  int status = exit_ok;
  input_buffer input;
  const std::vector<std::string> paths = input_paths(options);
  // With several inputs each line names its input first, as grep does.
  const bool prefix = paths.size() > 1;
  for (const std::string& path : paths) {
    const std::string name = display_name(path) + ":";
    if (!load_input(path, limit, input)) {
      status = worse(status, exit_failure);
      continue;
    }
    const uint32_t len = static_cast<uint32_t>(input.size());
    // Never more positions than bytes. The array is only touched as far as
    // positions are written, so its untouched tail costs no memory.
    std::unique_ptr<uint32_t[]> positions(new (std::nothrow) uint32_t[len == 0 ? 1 : len]);
    if (!positions) {
      complain("%s: out of memory", display_name(path).c_str());
      status = worse(status, exit_failure);
      continue;
    }
    uint32_t count = 0;
    const int32_t rc =
        tarnwick_stage1_run(ctx.get(), input.bytes(), 0, len, positions.get(), len, &count);
    if (rc != 0) {
      diagnose(path, "%s", tarnwick_stage1_error_message(rc));
      // Only a failed allocation says nothing about the input itself.
      status = worse(status, rc == 2 ? exit_failure : exit_invalid);
      continue;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (prefix) out.write(name);
      out.put_decimal(positions[i]);
      out.put('\n');
    }
    if (out.failed()) {
      report_write_failure(out);
      return exit_failure;
    }
  }
  return status;
}

}  // namespace tarnwick_cli
