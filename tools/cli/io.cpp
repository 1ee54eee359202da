/*
 * Reads a whole input into one padded block and writes output through a fixed buffer. `read_input`
 * opens the path and hands the descriptor to `read_fd`, which fills the block directly when a
 * regular file reports a size and otherwise gathers chunks for `assemble` to join. On the output
 * side, `output_sink` collects small pieces and `drain` sends them on in order through
 * `write_all`. The first errno stored in `error_` stops further write calls.
 */
#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick_cli {

struct input_reader {
  // A padded string of `length` bytes whose text is to be filled in place.
  static bool make_blank(size_t length, tarnwick::padded_string& out) {
    try {
      out = tarnwick::padded_string(length);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Reads until the end of input into chunks that double in size, so the
  // total work stays linear; returns false on a read error (errno set).
  struct chunks {
    std::vector<std::pair<std::unique_ptr<char[]>, size_t>> parts;  // block, bytes used
    uint64_t total{0};
  };

  static read_result read_rest(int fd, uint64_t limit, chunks& gathered) {
    size_t next_size = 65536;
    for (;;) {
      std::unique_ptr<char[]> block(new (std::nothrow) char[next_size]);
      if (!block) return {read_status::no_memory, 0, gathered.total};
      size_t used = 0;
      while (used < next_size) {
        // Never more than one byte past the limit: an endless pipe is
        // refused after limit + 1 bytes, not after filling memory.
        size_t want = next_size - used;
        // With a limit of 10 and 8 bytes gathered, 2 is less than the room left, so 3 bytes are
        // requested, and an 11th byte proves the input too long. Comparing before adding 1 keeps a
        // limit of UINT64_MAX from overflowing.
        if (limit - gathered.total < want) want = static_cast<size_t>(limit - gathered.total) + 1;
        const ssize_t got = ::read(fd, block.get() + used, want);
        if (got < 0) {
          if (errno == EINTR) continue;
          return {read_status::io_failure, errno, gathered.total};
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
        gathered.total += static_cast<uint64_t>(got);
        if (gathered.total > limit) return {read_status::too_large, 0, gathered.total};
      }
      // The inner loop leaves a block part full only at the end of input, so `used < next_size`
      // means done. Input that ends exactly on a block boundary takes one more round, whose empty
      // block is not kept.
      if (used != 0) gathered.parts.emplace_back(std::move(block), used);
      if (used < next_size) return {read_status::ok, 0, gathered.total};
      if (next_size < (size_t{64} << 20)) next_size *= 2;
    }
  }

  static read_result assemble(chunks& gathered, input_buffer& out) {
    tarnwick::padded_string text;
    if (!make_blank(static_cast<size_t>(gathered.total), text))
      return {read_status::no_memory, 0, gathered.total};
    size_t at = 0;
    for (auto& part : gathered.parts) {
      std::memcpy(text.data() + at, part.first.get(), part.second);
      at += part.second;
      part.first.reset();
    }
    out.text_ = std::move(text);
    return {read_status::ok, 0, gathered.total};
  }

  static read_result read_fd(int fd, uint64_t limit, input_buffer& out) {
    // Clearing `out` first means a failed read leaves it empty rather than holding the previous
    // input.
    out.text_ = tarnwick::padded_string();
    struct stat st;
    // A reported size of zero takes the chunked path too, since some special files report 0 yet
    // have content.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const uint64_t expected = static_cast<uint64_t>(st.st_size);
      if (expected > limit) return {read_status::too_large, 0, expected};
      tarnwick::padded_string text;
      if (!make_blank(static_cast<size_t>(expected), text))
        return {read_status::no_memory, 0, expected};
      size_t used = 0;
      while (used < expected) {
        const size_t want = expected - used > (size_t{1} << 30) ? (size_t{1} << 30)
                                                                : static_cast<size_t>(expected - used);
        const ssize_t got = ::read(fd, text.data() + used, want);
        if (got < 0) {
          if (errno == EINTR) continue;
          return {read_status::io_failure, errno, used};
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
      }
      chunks rest;
      rest.total = used;
      // Reads on past the size fstat gave, to learn whether the file grew. The total starts at
      // `used`, so the limit covers both parts together.
      const read_result tail = read_rest(fd, limit, rest);
      if (tail.status != read_status::ok) return tail;
      if (used == expected && rest.parts.empty()) {
        out.text_ = std::move(text);
        return {read_status::ok, 0, used};
      }
      // The file changed size while it was read: gather what was read and
      // what followed into one block.
      std::unique_ptr<char[]> head(new (std::nothrow) char[used == 0 ? 1 : used]);
      if (!head) return {read_status::no_memory, 0, rest.total};
      std::memcpy(head.get(), text.data(), used);
      text = tarnwick::padded_string();
      rest.parts.insert(rest.parts.begin(), {std::move(head), used});
      return assemble(rest, out);
    }
    chunks gathered;
    const read_result r = read_rest(fd, limit, gathered);
    if (r.status != read_status::ok) return r;
    return assemble(gathered, out);
  }
};

input_file::input_file(const std::string& path) : fd_(STDIN_FILENO) {
  if (path == "-") return;
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) error_ = errno;
}

input_file::~input_file() {
  if (fd_ >= 0 && fd_ != STDIN_FILENO) ::close(fd_);
}

read_result read_input(const std::string& path, uint64_t limit, input_buffer& out) {
  const input_file input(path);
  if (input.fd() < 0) return {read_status::io_failure, input.error(), 0};
  return input_reader::read_fd(input.fd(), limit, out);
}

void output_sink::write_all(const char* data, size_t len) {
  while (len != 0 && error_ == 0) {
    const ssize_t put = ::write(fd_, data, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    // `write` may take only part of the data, so the loop goes on with what remains.
    data += put;
    len -= static_cast<size_t>(put);
  }
}

void output_sink::drain() {
  if (used_ != 0) write_all(buffer_, used_);
  // Reset even after a failure, so that `put` and `put_decimal`, which don't check `error_`, still
  // find room in the buffer.
  used_ = 0;
}

void output_sink::write(const char* data, size_t len) {
  if (error_ != 0) return;
  if (len <= sizeof(buffer_) - used_) {
    std::memcpy(buffer_ + used_, data, len);
    used_ += len;
    return;
  }
  drain();
  // A piece at least as large as the buffer goes straight out; the drain before it keeps the bytes
  // in order.
  if (len < sizeof(buffer_)) {
    std::memcpy(buffer_, data, len);
    used_ = len;
  } else {
    write_all(data, len);
  }
}

void output_sink::put_decimal(uint64_t value) {
  // Twenty digits hold the largest 64-bit value. Digits come out lowest first, so 305 is stored as
  // 5, 0, 3 and copied backwards; the do-while gives 0 its one digit.
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (sizeof(buffer_) - used_ < n) drain();
  while (n != 0) buffer_[used_++] = digits[--n];
}

bool output_sink::flush() {
  drain();
  return error_ == 0;
}

}  // namespace tarnwick_cli
