#include "lines.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "progress.h"
#include "records.h"

namespace tarnwick_cli {

// ---- Settings ----

size_t chunk_size() {
  static const size_t size = [] {
    const char* text = std::getenv("TARNWICK_CLI_CHUNK_SIZE");
    if (text != nullptr) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(text, &end, 10);
      if (end != text && *end == '\0' && v >= 1 && v <= (1ull << 32)) return static_cast<size_t>(v);
    }
    // Small enough that a worker's chunk stays in its core's cache while
    // its lines are parsed.
    return size_t{256} << 10;
  }();
  return size;
}

unsigned resolve_jobs(const cli_options& options) {
  if (options.jobs != 0) return static_cast<unsigned>(options.jobs);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void byte_buffer::reserve(size_t size, size_t keep) {
  if (size <= capacity_) return;
  size_t grown = capacity_ < 4096 ? 4096 : capacity_;
  while (grown < size) grown = grown > SIZE_MAX / 2 ? size : grown * 2;
  std::unique_ptr<char[]> block(new char[grown]);
  if (keep != 0) std::memcpy(block.get(), data_.get(), keep);
  data_ = std::move(block);
  capacity_ = grown;
}

void byte_buffer::shrink_to(size_t size) {
  if (capacity_ > 4 * size) {
    data_.reset();
    capacity_ = 0;
  }
}

namespace {

// ---- Chunks of whole lines ----

// One chunk as a source hands it out: the lines are data[begin, end) of
// the worker's buffer; they end the input or with a newline.
struct chunk {
  uint64_t sequence{0};
  size_t begin{0};
  size_t end{0};
  uint64_t end_offset{0};  // bytes of the input up to the chunk's end
  // Where begin and end count from: the worker's buffer, or a mapped file.
  const char* data{nullptr};
  // Bytes readable from `data` on: a line that ends TARNWICK_PADDING bytes
  // before this can be parsed where it lies.
  size_t readable{0};
};

class chunk_source {
 public:
  virtual ~chunk_source() = default;
  // Fills `buffer` with the next chunk. False when the input is used up or
  // could not be read (then `error_number` says why). Thread-safe.
  virtual bool next(byte_buffer& buffer, chunk& out) = 0;
  int error_number() const noexcept { return error_.load(); }

 protected:
  std::atomic<int> error_{0};
};

// A regular file: chunk k owns the lines that start in bytes
// [k * size, (k + 1) * size) (a line starts at byte 0 or after a newline),
// so every worker finds its own lines with pread, in parallel, without
// knowing where the chunk before it ended.
class file_source final : public chunk_source {
 public:
  file_source(int fd, uint64_t base, uint64_t length, size_t size)
      : fd_(fd), base_(base), length_(length), size_(size) {}

  bool next(byte_buffer& buffer, chunk& out) override {
    if (error_.load() != 0) return false;
    const uint64_t k = next_.fetch_add(1);
    if (k > length_ / size_ || k * size_ >= length_) return false;
    out.sequence = k;
    const uint64_t start = k * size_;
    // From the byte before the chunk: a newline there starts a line at
    // `start`.
    const uint64_t from = k == 0 ? 0 : start - 1;
    size_t have = 0;
    // The chunk and a little more, which usually finishes the line that
    // crosses its end.
    if (!fill(buffer, from, have, read_size())) return false;
    size_t begin = 0;
    if (k != 0) {
      // Relative bytes 0 .. size-1 hold the input bytes start-1 .. start+size-2.
      const size_t span = have < size_ ? have : size_;
      const void* hit = std::memchr(buffer.data(), '\n', span);
      if (hit == nullptr) {
        // A line that started in an earlier chunk runs through this one.
        out.begin = out.end = 0;
        out.end_offset = base_ + from + span;
        out.data = buffer.data();
        out.readable = have;
        return true;
      }
      begin = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data()) + 1;
    }
    // The chunk ends after the first newline at or beyond its last byte.
    size_t scan = static_cast<size_t>(start + size_ - 1 - from);
    if (scan < begin) scan = begin;
    size_t end = 0;
    for (;;) {
      if (scan < have) {
        const void* hit = std::memchr(buffer.data() + scan, '\n', have - scan);
        if (hit != nullptr) {
          end = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data()) + 1;
          break;
        }
        scan = have;
      }
      if (from + have >= length_) {
        end = have;
        break;
      }
      // A line longer than the chunk: this chunk grows, the next ones skip
      // the line's bytes.
      if (!fill(buffer, from, have, have * 2)) return false;
    }
    out.begin = begin;
    out.end = end;
    out.end_offset = base_ + from + end;
    out.data = buffer.data();
    out.readable = have;
    return true;
  }

 private:
  // Reads input bytes [from + have, from + want) into the buffer after the
  // `have` bytes it holds, clipped to the input's end.
  bool fill(byte_buffer& buffer, uint64_t from, size_t& have, size_t want) {
    if (from + want > length_) want = static_cast<size_t>(length_ - from);
    buffer.reserve(want, have);
    while (have < want) {
      const ssize_t got =
          ::pread(fd_, buffer.data() + have, want - have, static_cast<off_t>(base_ + from + have));
      if (got < 0) {
        if (errno == EINTR) continue;
        int expected = 0;
        error_.compare_exchange_strong(expected, errno);
        return false;
      }
      if (got == 0) {
        // The file shrank while it was read: it ends here.
        length_ = from + have;
        break;
      }
      have += static_cast<size_t>(got);
    }
    return true;
  }

  size_t read_size() const {
    const size_t extra = size_ / 8 > 4096 ? size_ / 8 : 4096;
    return static_cast<size_t>(size_) + 1 + extra;
  }

  int fd_;
  uint64_t base_;
  std::atomic<uint64_t> length_;
  uint64_t size_;
  std::atomic<uint64_t> next_{0};
};

// A regular file mapped into memory: the same chunks as file_source (the
// lines that start in bytes [k * size, (k + 1) * size)), read in place, so
// no byte is copied before it is parsed. run_lines unmaps the part behind
// the chunks written (its pages stay in the page cache), so resident memory
// does not grow with the file.
class mapped_source final : public chunk_source {
 public:
  // `map` holds the file from offset 0; the input is [base, base + length).
  mapped_source(const char* map, uint64_t base, uint64_t length, size_t size)
      : map_(map), base_(base), length_(length), size_(size) {}

  bool next(byte_buffer&, chunk& out) override {
    const uint64_t k = next_.fetch_add(1);
    if (k > length_ / size_ || k * size_ >= length_) return false;
    const char* const text = map_ + base_;
    out.sequence = k;
    out.data = text;
    out.readable = static_cast<size_t>(length_);
    const uint64_t start = k * size_;
    const uint64_t last = start + size_ - 1 < length_ ? start + size_ - 1 : length_ - 1;
    uint64_t begin = 0;
    if (k != 0) {
      // A line starts at `start` if the byte before it is a newline.
      const void* hit = std::memchr(text + start - 1, '\n', static_cast<size_t>(last - start + 1));
      if (hit == nullptr) {
        out.begin = out.end = 0;
        out.end_offset = base_ + last;
        return true;
      }
      begin = static_cast<uint64_t>(static_cast<const char*>(hit) - text) + 1;
    }
    // The chunk ends after the first newline at or beyond its last byte.
    const uint64_t scan = last < begin ? begin : last;
    const void* hit =
        scan < length_ ? std::memchr(text + scan, '\n', static_cast<size_t>(length_ - scan))
                       : nullptr;
    const uint64_t end =
        hit != nullptr ? static_cast<uint64_t>(static_cast<const char*>(hit) - text) + 1 : length_;
    out.begin = static_cast<size_t>(begin);
    out.end = static_cast<size_t>(end);
    out.end_offset = base_ + end;
    return true;
  }


 private:
  const char* map_;
  uint64_t base_;
  uint64_t length_;
  uint64_t size_;
  std::atomic<uint64_t> next_{0};
};

// A mapped file that shrinks while it is read faults (SIGBUS) where its
// pages are gone. Such a fault inside the mapping ends the run with a
// message; any other is left to the default action.
struct mapping_guard {
  static const char* begin;
  static const char* end;
  static char message[512];
  static size_t message_length;
  static std::atomic<bool> reported;  // lock-free: usable in the handler

  mapping_guard(const char* map, size_t length, const std::string& name) {
    const int n = std::snprintf(message, sizeof message,
                                "tarnwick: %s: the file shrank while it was read\n", name.c_str());
    message_length = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof message ? n : sizeof message - 1);
    begin = map;
    end = map + length;
    struct sigaction action {};
    action.sa_sigaction = &on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_);
  }
  ~mapping_guard() { sigaction(SIGBUS, &previous_, nullptr); }
  mapping_guard(const mapping_guard&) = delete;
  mapping_guard& operator=(const mapping_guard&) = delete;

  static void on_fault(int, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    if (at >= begin && at < end) {
      // One thread reports and ends the process; others that fault too
      // wait for that.
      if (reported.exchange(true)) {
        for (;;) pause();
      }
      if (message_length != 0) {
        const ssize_t ignored = ::write(2, message, message_length);
        (void)ignored;
      }
      _exit(exit_failure);
    }
    // Not ours: the default action, once the instruction faults again.
    signal(SIGBUS, SIG_DFL);
  }

 private:
  struct sigaction previous_ {};
};
const char* mapping_guard::begin = nullptr;
const char* mapping_guard::end = nullptr;
char mapping_guard::message[512];
size_t mapping_guard::message_length = 0;
std::atomic<bool> mapping_guard::reported{false};

// A pipe or other stream: chunks are read one after the other under a
// lock; the part of a line after the last newline is carried into the next
// chunk.
class stream_source final : public chunk_source {
 public:
  stream_source(int fd, size_t size) : fd_(fd), size_(size) {}

  bool next(byte_buffer& buffer, chunk& out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_ || error_.load() != 0) return false;
    out.sequence = sequence_++;
    buffer.reserve(carried_ + size_, 0);
    if (carried_ != 0) std::memcpy(buffer.data(), carry_.data(), carried_);
    size_t have = carried_;
    size_t searched = carried_;
    for (;;) {
      // One read at a time: a slow writer (`tail -f log | tarnwick ...`)
      // gets each line through as soon as it is complete.
      if (have == buffer.capacity()) buffer.reserve(have * 2, have);
      if (!read_some(buffer, have)) return false;
      const char* last =
          have > searched
              ? static_cast<const char*>(memrchr(buffer.data() + searched, '\n', have - searched))
              : nullptr;
      if (last != nullptr) {
        const size_t end = static_cast<size_t>(last - buffer.data()) + 1;
        carried_ = have - end;
        carry_.reserve(carried_, 0);
        if (carried_ != 0) std::memcpy(carry_.data(), buffer.data() + end, carried_);
        finish(out, end);
        out.data = buffer.data();
        out.readable = have;
        return true;
      }
      if (eof_) {
        carried_ = 0;
        done_ = true;
        finish(out, have);
        out.data = buffer.data();
        out.readable = have;
        return true;
      }
      searched = have;
    }
  }

 private:
  void finish(chunk& out, size_t end) {
    out.begin = 0;
    out.end = end;
    consumed_ += end;
    out.end_offset = consumed_;
    if (eof_ && carried_ == 0) done_ = true;
  }

  // Reads what is there (at least one byte, or the end of input) into the
  // buffer's free room.
  bool read_some(byte_buffer& buffer, size_t& have) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data() + have, buffer.capacity() - have);
      if (got < 0) {
        if (errno == EINTR) continue;
        error_.store(errno);
        return false;
      }
      if (got == 0) eof_ = true;
      have += static_cast<size_t>(got);
      return true;
    }
  }

  int fd_;
  size_t size_;
  std::mutex mutex_;
  byte_buffer carry_;
  size_t carried_{0};
  uint64_t sequence_{0};
  uint64_t consumed_{0};
  bool eof_{false};
  bool done_{false};
};

// ---- Results, written in input order ----

struct diagnostic {
  uint64_t line;       // within the chunk, from 0
  size_t output;       // bytes of the chunk's output written before it
  std::string detail;  // what follows "NAME:LINE"
};

struct chunk_result {
  uint64_t lines{0};
  uint64_t end_offset{0};
  uint64_t sequence{0};
  int status{exit_ok};
  std::string out;
  std::vector<diagnostic> diagnostics;
};

// Results are written in input order by whichever worker finishes the
// next one due, so writing never waits for a thread to be scheduled just
// for it; one worker writes at a time.
class ordered_results {
 public:
  // Writes a result; `whole` is false for the early part of a result still
  // being made (see write_early).
  using writer = std::function<bool(chunk_result&, bool whole)>;
  ordered_results(size_t window, writer write) : window_(window), write_(std::move(write)) {}

  // Waits for room in the window; false once the run is stopping.
  bool acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || in_flight_ < window_; });
    if (stopping_) return false;
    ++in_flight_;
    return true;
  }
  // A worker that took a place but found no chunk.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    --in_flight_;
    room_.notify_all();
  }
  void publish(uint64_t sequence, chunk_result&& result) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.emplace(sequence, std::move(result));
    if (sequence != next_) return;
    // This thread writes the results due, the ones others finished
    // meanwhile included.
    for (;;) {
      auto it = ready_.find(next_);
      if (it == ready_.end()) break;
      chunk_result due = std::move(it->second);
      ready_.erase(it);
      const bool go_on = stopping_ ? false : (lock.unlock(), write_(due, true));
      if (!lock.owns_lock()) lock.lock();
      ++next_;
      --in_flight_;
      if (!go_on) stopping_ = true;
      room_.notify_all();
    }
  }
  // Writes what `partial`, the result of chunk `sequence` still being
  // made, holds so far, once every earlier chunk is written (waiting for
  // them), and empties it: a chunk whose output grows large goes out as it
  // is produced instead of being held. While it waits its turn the chunk
  // holds its place in the window, so the results held stay bounded.
  // False once the run is stopping.
  bool write_early(uint64_t sequence, chunk_result& partial) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || next_ == sequence; });
    if (stopping_) return false;
    // Nothing else writes now: the chunks before this one are written and
    // the later ones wait for it.
    lock.unlock();
    const bool go_on = write_(partial, false);
    lock.lock();
    if (!go_on) {
      stopping_ = true;
      room_.notify_all();
    }
    return go_on;
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    room_.notify_all();
  }
  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::map<uint64_t, chunk_result> ready_;
  size_t window_;
  writer write_;
  size_t in_flight_{0};
  uint64_t next_{0};
  bool stopping_{false};
};

// ---- One line ----

bool is_blank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

void process_chunk(record_worker& worker, bool missing_ok, const char* data, const chunk& c,
                   chunk_result& result) {
  result.end_offset = c.end_offset;
  result.sequence = c.sequence;
  const char* p = data + c.begin;
  const char* const end = data + c.end;
  // Lines that end this far from the readable end are parsed in place.
  const char* const in_place_end =
      c.readable > TARNWICK_PADDING ? data + (c.readable - TARNWICK_PADDING) : data;
  uint64_t line = 0;
  while (p < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = newline != nullptr ? newline : end;
    const size_t size = static_cast<size_t>(line_end - p);
    if (!is_blank(p, size)) {
      const record_outcome o = worker.process_text(p, size, result.out, line_end <= in_place_end);
      switch (o.verdict) {
        case record_verdict::ok: break;
        case record_verdict::invalid:
          if (o.offset == SIZE_MAX) {
            result.diagnostics.push_back(
                {line, result.out.size(), ": " + describe_fault(o.code, p, size, o.offset)});
          } else {
            result.diagnostics.push_back({line, result.out.size(),
                                          ":" + std::to_string(o.at.column) + ": " +
                                              describe_fault(o.code, p, size, o.offset)});
          }
          result.status = worse(result.status, exit_invalid);
          break;
        case record_verdict::missing:
          if (!missing_ok) {
            result.diagnostics.push_back(
                {line, result.out.size(), std::string(": ") + tarnwick::error_message(o.code)});
            result.status = worse(result.status, exit_invalid);
          }
          break;
        case record_verdict::failure:
          result.diagnostics.push_back(
              {line, result.out.size(), std::string(": ") + tarnwick::error_message(o.code)});
          result.status = worse(result.status, exit_failure);
          break;
      }
    }
    ++line;
    if (newline == nullptr) break;
    p = newline + 1;
  }
  result.lines = line;
}

}  // namespace

int run_lines(const cli_options& options, const std::string& path, output_sink& out) {
  const std::string name = display_name(path);
  const input_file input(path);
  if (input.fd() < 0) {
    complain("%s: %s", name.c_str(), std::strerror(input.error()));
    return exit_failure;
  }
  const int fd = input.fd();

  const size_t size = chunk_size();
  std::unique_ptr<chunk_source> source;
  uint64_t total = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    complain("%s: %s", name.c_str(), std::strerror(errno));
    return exit_failure;
  }
  if (S_ISDIR(st.st_mode)) {
    complain("%s: %s", name.c_str(), std::strerror(EISDIR));
    return exit_failure;
  }
  const bool from_file = S_ISREG(st.st_mode);
  // validate and get read a file in place (the read() copy of the file
  // would be their largest cost); a file that shrinks under them ends the
  // run at once, with a message.
  const char* map = nullptr;
  size_t mapped = 0;
  size_t released = 0;  // bytes at the mapping's start unmapped
  uint64_t map_base = 0;  // the input's offset in the file
  std::unique_ptr<mapping_guard> guard;
  if (from_file) {
    // Standard input may be a file whose reading has already begun.
    off_t base = lseek(fd, 0, SEEK_CUR);
    if (base < 0) base = 0;
    const uint64_t length = static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(base)
                                ? static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(base)
                                : 0;
    total = length;
    if ((options.command == command_kind::validate || options.command == command_kind::get) &&
        length != 0) {
      mapped = static_cast<size_t>(base) + static_cast<size_t>(length);
      map_base = static_cast<uint64_t>(base);
      void* m = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        map = static_cast<const char*>(m);
        madvise(m, mapped, MADV_SEQUENTIAL);
        guard.reset(new mapping_guard(map, mapped, name));
        source.reset(new mapped_source(map, static_cast<uint64_t>(base), length, size));
      }
    }
    // Not mapped (another command, or the mapping failed): read in chunks.
    if (map == nullptr) source.reset(new file_source(fd, static_cast<uint64_t>(base), length, size));
  } else {
    source.reset(new stream_source(fd, size));
  }

  int status = exit_ok;
  progress_report progress(options.quiet, name, total);
  uint64_t line_base = 1;
  std::string messages;
  auto write = [&](chunk_result& r, bool whole) {
    // Each message goes out after the output of the lines before it, so
    // that with both streams on one terminal or file (2>&1) it stands
    // where its line was.
    size_t written = 0;
    for (const diagnostic& d : r.diagnostics) {
      out.write(r.out.data() + written, d.output - written);
      written = d.output;
      out.flush();
      progress.clear();
      messages = name;
      messages += ':';
      messages += std::to_string(line_base + d.line);
      messages += d.detail;
      messages += '\n';
      std::fwrite(messages.data(), 1, messages.size(), stderr);
    }
    out.write(r.out.data() + written, r.out.size() - written);
    if (!whole) {
      // The rest of the chunk follows: its messages and output start afresh,
      // its lines and status are counted when it is done.
      r.out.clear();
      r.diagnostics.clear();
      return !out.failed();
    }
    // Output of a pipe's lines goes on as they come, not when a buffer fills.
    if (!from_file) out.flush();
    status = worse(status, r.status);
    line_base += r.lines;
    progress.update(r.end_offset);
    if (map != nullptr) {
      // Every chunk up to this one is done, and the later ones read from
      // the byte before their own range on: the mapping's whole 2 MiB
      // blocks below both leave.
      const uint64_t next_reads = map_base + (r.sequence + 1) * size - 1;
      const uint64_t done = r.end_offset < next_reads ? r.end_offset : next_reads;
      const size_t upto = static_cast<size_t>(done) & ~((size_t{2} << 20) - 1);
      if (upto > released) {
        munmap(const_cast<char*>(map) + released, upto - released);
        released = upto;
      }
    }
    return !out.failed();
  };

  const unsigned jobs = resolve_jobs(options);
  // Room for several chunks per worker: a worker that finishes early goes
  // on while the one before it is still busy.
  ordered_results results(4 * static_cast<size_t>(jobs) + 4, write);
  std::vector<std::thread> workers;
  workers.reserve(jobs);
  // A worker's chunk whose output grows large is written early, in order.
  struct chunk_spill final : output_spill {
    ordered_results* results{nullptr};
    chunk_result* current{nullptr};
    uint64_t sequence{0};
    bool spill(std::string& text) override {
      // `text` is the output of `current`, the chunk being processed.
      (void)text;
      return results->write_early(sequence, *current);
    }
  };
  auto work = [&] {
    try {
      record_worker worker(options);
      chunk_spill spill;
      spill.results = &results;
      worker.set_spill(&spill);
      byte_buffer buffer;
      for (;;) {
        if (!results.acquire()) break;
        chunk c;
        if (!source->next(buffer, c)) {
          results.release();
          // After a read error no later chunk may be written: the others
          // stop rather than wait for the one that failed.
          if (source->error_number() != 0) results.stop();
          break;
        }
        chunk_result r;
        spill.current = &r;
        spill.sequence = c.sequence;
        process_chunk(worker, options.missing_ok, c.data, c, r);
        results.publish(c.sequence, std::move(r));
        buffer.shrink_to(2 * size + 8192);
      }
    } catch (const std::bad_alloc&) {
      results.stop();
      complain("out of memory");
    }
  };
  for (unsigned j = 0; j < jobs; ++j) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error& e) {
      // Fewer threads than asked for still do the job.
      if (workers.empty()) {
        complain("cannot start a thread: %s", e.what());
        return exit_failure;
      }
      break;
    }
  }
  for (std::thread& t : workers) t.join();
  if (map != nullptr) {
    guard.reset();
    if (mapped > released) munmap(const_cast<char*>(map) + released, mapped - released);
  }
  progress.clear();
  if (source->error_number() != 0) {
    complain("%s: %s", name.c_str(), std::strerror(source->error_number()));
    status = worse(status, exit_failure);
  }
  if (results.stopping() && !out.failed()) status = worse(status, exit_failure);
  return status;
}

}  // namespace tarnwick_cli
