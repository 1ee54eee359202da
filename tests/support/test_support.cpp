/*
 * Supplies what the tests share: corpus lookup, kernel and parser access, buffers that end at an
 * unreadable page, and generated JSON. Missing resources are reported through empty strings, null
 * pointers or an empty optional, not exceptions, so callers test the result first. Kernel lookups
 * by name feed both the runnable check and parser creation. Generated documents come from one
 * seeded engine that appends to a single growing string, and the length of that string decides
 * when nesting and looping stop.
 */
#include "support/test_support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/kernels.h"

// Huge requests must come back as null under AddressSanitizer too, as they do
// without it: the library's allocation-failure paths are under test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace tarnwick_test {

namespace {
bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string data_dir() {
  if (const char* env = std::getenv("TARNWICK_TEST_DATA")) {
    // A variable that is set but names no directory gives an empty result; it does not fall
    // through to the source-tree location.
    if (is_dir(env)) return env;
    return "";
  }
  std::string beside = std::string(TARNWICK_SOURCE_DIR) + "/../shared/data";
  if (is_dir(beside)) return beside;
  return "";
}

std::string data_path(const std::string& relative) {
  std::string dir = data_dir();
  if (dir.empty()) return "";
  return dir + "/" + relative;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // Streaming an empty file puts ss in a failed state, yet str() still returns "", so an empty
  // file stays distinct from nullopt, which means the open failed.
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> list_files(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    if (!is_dir(full)) out.push_back(full);
  }
  ::closedir(d);
  // readdir returns entries in no set order, so sorting keeps runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string>& kernel_names() {
#if defined(__aarch64__)
  static const std::vector<std::string> names = {"neon", "fallback"};
#else
  static const std::vector<std::string> names = {"icelake", "haswell", "westmere", "fallback"};
#endif
  return names;
}

const tarnwick::implementation* kernel(const std::string& name) {
  return tarnwick::get_available_implementations()[name];
}

bool kernel_runnable(const std::string& name) {
  const tarnwick::implementation* impl = kernel(name);
  // The null test must come first because the processor check dereferences impl.
  return impl != nullptr && tarnwick::internal::can_run_on_this_processor(*impl);
}

std::unique_ptr<tarnwick::internal::dom_parser_implementation> make_parser(
    const std::string& kernel_name, size_t capacity, size_t max_depth) {
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
  const tarnwick::implementation* impl = kernel(kernel_name);
  if (impl == nullptr) return parser;
  if (impl->create_dom_parser_implementation(capacity, max_depth, parser) != tarnwick::SUCCESS) {
    // Drops whatever a failed creation left behind, so a non-null result means success.
    parser.reset();
  }
  return parser;
}

guarded_buffer::guarded_buffer(size_t len, size_t padding) : len_(len) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds len + padding up to whole pages. With 4096-byte pages, len 100 and padding 64 give a
  // body of 4096 and a mapping of 8192; data_ starts at offset 3932 and the padding ends at 4096,
  // where the guard page begins.
  const size_t body = ((len + padding + page - 1) / page) * page;
  map_len_ = body + page;
  void* m = ::mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    // data_ stays null too, which the content constructor tests before copying, while size() still
    // reports the requested length.
    map_ = nullptr;
    return;
  }
  map_ = static_cast<uint8_t*>(m);
  ::mprotect(map_ + body, page, PROT_NONE);
  data_ = map_ + body - padding - len;
}

guarded_buffer::guarded_buffer(const std::string& content, size_t padding)
    : guarded_buffer(content.size(), padding) {
  if (data_ != nullptr) {
    std::memcpy(data_, content.data(), content.size());
    std::memset(data_ + content.size(), 0, padding);
  }
}

guarded_buffer::~guarded_buffer() {
  if (map_ != nullptr) ::munmap(map_, map_len_);
}

namespace {

struct json_generator {
  std::mt19937_64 rng;
  std::string out;
  size_t target;

  explicit json_generator(uint64_t seed, size_t t) : rng(seed), target(t) {}

  // n must not be zero. Each call advances the engine, so adding, removing or reordering calls
  // changes the document a seed produces.
  uint64_t pick(uint64_t n) { return rng() % n; }

  void whitespace() {
    static const char* ws[] = {"", "", "", " ", "\n", "  ", "\t", "\r\n"};
    out += ws[pick(8)];
  }

  void string_value() {
    out += '"';
    // Counts pieces, not bytes: one piece may be a single letter or a twelve-character escape
    // pair.
    size_t n = pick(40);
    for (size_t i = 0; i < n; i++) {
      switch (pick(16)) {
        case 0: {
          // A run of escaped backslashes, possibly long enough to cross a block.
          size_t run = 1 + pick(5);
          // Backslashes are added in pairs, so the run has even length and cannot escape the
          // character after it.
          for (size_t k = 0; k < run; k++) out += "\\\\";
          break;
        }
        case 1:
          out += "\\\"";
          break;
        case 2: {
          static const char* esc[] = {"\\n", "\\t", "\\/", "\\b", "\\f", "\\r"};
          out += esc[pick(6)];
          break;
        }
        case 3: {
          char buf[8];
          // The largest value is 0x20 + 0xCFFF = 0xD01F, below the surrogates at 0xD800, so no
          // lone surrogate appears. Six characters and the terminator fit in buf.
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(0x20 + pick(0xD000)));
          out += buf;
          break;
        }
        case 4:
          // The surrogate pair for U+1F600, the same character that case 7 writes as raw UTF-8.
          out += "\\ud83d\\ude00";
          break;
        case 5:
          out += "\xc3\xa9";  // é
          break;
        case 6:
          out += "\xe2\x82\xac";  // €
          break;
        case 7:
          out += "\xf0\x9f\x98\x80";
          break;
        case 8:
          out += "[{,:}]";  // operators inside strings are not structural
          break;
        default:
          out += static_cast<char>('a' + pick(26));
          break;
      }
    }
    out += '"';
  }

  void number_value() {
    switch (pick(6)) {
      case 0:
        out += std::to_string(static_cast<int64_t>(rng()));
        break;
      case 1:
        out += std::to_string(pick(1000));
        break;
      case 2: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(rng()) / 1e10 - 5e8);
        out += buf;
        break;
      }
      case 3:
        out += "-0.5e-3";
        break;
      case 4:
        out += "1E+2";
        break;
      default:
        // Covers the full unsigned 64-bit range, including values too large for int64_t.
        out += std::to_string(rng());
        break;
    }
  }

  void value(int depth) {
    // Choices 0 to 5 are scalars and 6 to 9 containers, so from depth 13 on nesting cannot
    // continue.
    uint64_t k = pick(depth > 12 ? 6 : 10);
    // Once the output is past the target, a container choice is redrawn as a scalar.
    if (out.size() > target && k >= 6) k = pick(6);
    switch (k) {
      case 0:
      case 1:
        string_value();
        break;
      case 2:
      case 3:
        number_value();
        break;
      case 4: {
        static const char* atoms[] = {"true", "false", "null"};
        out += atoms[pick(3)];
        break;
      }
      case 5:
        string_value();
        break;
      case 6:
      case 7: {
        out += '[';
        whitespace();
        size_t n = pick(8);
        // The size check runs before the comma is written, so every comma is followed by a value
        // even when the target cuts the loop short.
        for (size_t i = 0; i < n && out.size() < target; i++) {
          if (i) {
            out += ',';
            whitespace();
          }
          value(depth + 1);
          whitespace();
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        whitespace();
        size_t n = pick(8);
        for (size_t i = 0; i < n && out.size() < target; i++) {
          if (i) {
            out += ',';
            whitespace();
          }
          // Keys are not compared with earlier ones, so an object may hold duplicates.
          string_value();
          whitespace();
          out += ':';
          whitespace();
          value(depth + 1);
          whitespace();
        }
        out += '}';
        break;
      }
    }
  }
};

}  // namespace

std::string random_json(uint64_t seed, size_t target_len) {
  json_generator g(seed, target_len);
  // A container root that keeps growing until the target is reached.
  g.out += '[';
  bool first = true;
  // Every value adds at least one byte, so the loop ends. The last value may overshoot the target,
  // and a target of 0 or 1 gives "[]".
  while (g.out.size() < target_len) {
    if (!first) g.out += ',';
    first = false;
    g.whitespace();
    g.value(1);
  }
  g.out += ']';
  return g.out;
}

std::string escape_token(std::string_view key) {
  std::string out;
  // A single pass never revisits its own output, so an inserted '~' is not escaped again: "a/b~c"
  // becomes "a~1b~0c".
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarnwick_test
