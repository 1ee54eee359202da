/*
 * Draws and erases a single status line on standard error. Most conditions for drawing are settled
 * once at construction, but an input of unknown size has to pass the threshold in update. The flag
 * shown_ ties the methods together: update sets it on drawing, and clear writes nothing unless it
 * is set.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwick_cli {

namespace {

constexpr uint64_t threshold = uint64_t{256} << 20;

}  // namespace

progress_report::progress_report(bool quiet, const std::string& name, uint64_t total)
    : allowed_(!quiet && isatty(STDERR_FILENO) == 1 && std::getenv("CI") == nullptr &&
               (total == 0 || total > threshold)),
      name_(name),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void progress_report::update(uint64_t done) {
  if (!allowed_ || (total_ == 0 && done <= threshold)) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw, and the first after clear, does not wait, because shown_ is false.
  if (shown_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double gb = static_cast<double>(done) / 1e9;
  char line[256];
  if (total_ != 0) {
    // Returning to column one and erasing first keeps a shorter line from leaving the old one's
    // tail behind; a long name is cut to fit the buffer.
    std::snprintf(line, sizeof line, "\r\033[K%s: %.2f GB, %.0f%%, %.2f GB/s", name_.c_str(), gb,
                  100.0 * static_cast<double>(done) / static_cast<double>(total_),
                  seconds > 0 ? gb / seconds : 0.0);
  } else {
    std::snprintf(line, sizeof line, "\r\033[K%s: %.2f GB, %.2f GB/s", name_.c_str(), gb,
                  seconds > 0 ? gb / seconds : 0.0);
  }
  std::fputs(line, stderr);
  shown_ = true;
}

void progress_report::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace tarnwick_cli
