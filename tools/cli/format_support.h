// The formatter, set up once from the command line.
#ifndef TARNWICK_TOOLS_CLI_FORMAT_SUPPORT_H
#define TARNWICK_TOOLS_CLI_FORMAT_SUPPORT_H

#include <memory>
#include <string>

#include "io.h"
#include "options.h"
#include "tarnwick/dom.h"

namespace tarnwick_cli {

// Takes a document's output while the document is still being written, so
// that a formatted text many times the size of its input (deep nesting
// indents every line) never has to be held whole.
class output_spill {
 public:
  virtual ~output_spill() = default;
  // Writes `text` where the document's output goes, in order, and empties
  // it. False once output has failed: the document's work then stops.
  virtual bool spill(std::string& text) = 0;
};

// Output gathered before it is spilled.
constexpr size_t spill_size = size_t{1} << 20;

// Spills straight to the tool's output.
class direct_spill final : public output_spill {
 public:
  explicit direct_spill(output_sink& out) : out_(out) {}
  bool spill(std::string& text) override {
    out_.write(text);
    text.clear();
    return !out_.failed();
  }

 private:
  output_sink& out_;
};

class formatter {
 public:
  explicit formatter(const format_settings& settings);
  ~formatter();
  formatter(const formatter&) = delete;
  formatter& operator=(const formatter&) = delete;
  // Writes the value's formatted text, without a newline.
  void write(const tarnwick::dom::element& value, output_sink& out) const;
  std::string text(const tarnwick::dom::element& value) const;
  // Appends the value's formatted text to `out` as it is produced, handing
  // `out` to `spill` (when given) whenever it holds spill_size bytes or
  // more. False when the spill failed and the text is incomplete.
  bool append(const tarnwick::dom::element& value, std::string& out, output_spill* spill) const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tarnwick_cli

#endif
