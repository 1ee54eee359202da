// The formatter, set up once from the command line.
#ifndef TARNWICK_TOOLS_CLI_FORMAT_SUPPORT_H
#define TARNWICK_TOOLS_CLI_FORMAT_SUPPORT_H

#include <memory>
#include <string>

#include "io.h"
#include "options.h"
#include "tarnwick/dom.h"

namespace tarnwick_cli {

class formatter {
 public:
  explicit formatter(const format_settings& settings);
  ~formatter();
  formatter(const formatter&) = delete;
  formatter& operator=(const formatter&) = delete;
  // Writes the value's formatted text, without a newline.
  void write(const tarnwick::dom::element& value, output_sink& out) const;
  std::string text(const tarnwick::dom::element& value) const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tarnwick_cli

#endif
