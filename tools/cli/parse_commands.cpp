// `validate` and `format`, and `minify --stream`: everything that parses.
#include "commands.h"

namespace tarnwick_cli {

int run_validate(const cli_options&, output_sink&) {
  complain("validate: not built yet");
  return exit_failure;
}
int run_format(const cli_options&, output_sink&) {
  complain("format: not built yet");
  return exit_failure;
}
int run_minify_stream(const cli_options&, output_sink&) {
  complain("minify --stream: not built yet");
  return exit_failure;
}

}  // namespace tarnwick_cli
