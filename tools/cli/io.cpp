#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tarnwick_cli {

struct input_reader {
  // Makes room for at least `want` content bytes plus the padding, keeping
  // what was read. Doubling keeps the total copying linear.
  static bool reserve(input_buffer& buf, size_t want) {
    const size_t needed = want + input_buffer::padding_bytes;
    if (needed < want) return false;
    if (needed <= buf.capacity_) return true;
    size_t capacity = buf.capacity_ < 4096 ? 4096 : buf.capacity_;
    while (capacity < needed) {
      if (capacity > SIZE_MAX / 2) {
        capacity = needed;
        break;
      }
      capacity *= 2;
    }
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
    if (!bigger) return false;
    if (buf.size_ != 0) std::memcpy(bigger.get(), buf.data_.get(), buf.size_);
    buf.data_ = std::move(bigger);
    buf.capacity_ = capacity;
    return true;
  }

  static read_result read_fd(int fd, uint64_t limit, input_buffer& out) {
    out.size_ = 0;
    struct stat st;
    size_t expected = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      if (static_cast<uint64_t>(st.st_size) > limit)
        return {read_status::too_large, 0, static_cast<uint64_t>(st.st_size)};
      expected = static_cast<size_t>(st.st_size);
    }
    // One byte beyond the known size lets the read that sees the end of the
    // file land in the block, so a file that did not grow is read without
    // any reallocation.
    if (!reserve(out, expected == 0 ? 65536 - input_buffer::padding_bytes : expected + 1))
      return {read_status::no_memory, 0, expected};
    for (;;) {
      size_t room = out.capacity_ - input_buffer::padding_bytes - out.size_;
      if (room == 0) {
        if (!reserve(out, out.size_ + 1)) return {read_status::no_memory, 0, out.size_};
        room = out.capacity_ - input_buffer::padding_bytes - out.size_;
      }
      // Never read more than one byte past the limit: an endless pipe is
      // refused after limit + 1 bytes, not after filling memory.
      size_t chunk = room > (size_t{1} << 30) ? (size_t{1} << 30) : room;
      if (limit - out.size_ < chunk) chunk = static_cast<size_t>(limit - out.size_) + 1;
      const ssize_t got = ::read(fd, out.data_.get() + out.size_, chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return {read_status::io_failure, errno, out.size_};
      }
      if (got == 0) break;
      out.size_ += static_cast<size_t>(got);
      if (out.size_ > limit) {
        const uint64_t seen = out.size_;
        out.size_ = 0;
        return {read_status::too_large, 0, seen};
      }
    }
    std::memset(out.data_.get() + out.size_, 0, input_buffer::padding_bytes);
    return {read_status::ok, 0, out.size_};
  }
};

read_result read_input(const std::string& path, uint64_t limit, input_buffer& out) {
  if (path == "-") return input_reader::read_fd(STDIN_FILENO, limit, out);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {read_status::io_failure, errno, 0};
  read_result result = input_reader::read_fd(fd, limit, out);
  ::close(fd);
  return result;
}

void output_sink::write_all(const char* data, size_t len) {
  while (len != 0 && error_ == 0) {
    const ssize_t put = ::write(fd_, data, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    data += put;
    len -= static_cast<size_t>(put);
  }
}

void output_sink::drain() {
  if (used_ != 0) write_all(buffer_, used_);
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
  if (len < sizeof(buffer_)) {
    std::memcpy(buffer_, data, len);
    used_ = len;
  } else {
    write_all(data, len);
  }
}

void output_sink::put_decimal(uint64_t value) {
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

text_position locate(const char* text, size_t size, size_t offset) {
  if (offset > size) offset = size;
  uint64_t line = 1;
  size_t line_start = 0;
  const char* p = text;
  const char* end = text + offset;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit) + 1;
    ++line;
    line_start = static_cast<size_t>(p - text);
  }
  return {line, offset - line_start + 1};
}

}  // namespace tarnwick_cli
