// The one-line progress report on a terminal for large inputs.
#ifndef TARNWICK_TOOLS_CLI_PROGRESS_H
#define TARNWICK_TOOLS_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwick_cli {

// Shown only when standard error is a terminal, --quiet is not given, the
// environment does not say CI, and the input is larger than 256 MiB (of an
// input of unknown size, once that much has been read). Redrawn at most
// five times a second; erased before other messages and at the end, so it
// never stays in the terminal's scrollback.
class progress_report {
 public:
  // `total` is the input's size, or 0 when it is not known (a pipe).
  progress_report(bool quiet, const std::string& name, uint64_t total);
  ~progress_report() { clear(); }
  progress_report(const progress_report&) = delete;
  progress_report& operator=(const progress_report&) = delete;

  void update(uint64_t done);
  // Erases the line if it is shown; the next update draws it again.
  void clear();

 private:
  bool allowed_;
  bool shown_{false};
  std::string name_;
  uint64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace tarnwick_cli

#endif
