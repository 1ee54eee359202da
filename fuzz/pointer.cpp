// JSON Pointer lookup against a simple reference walk. The input is a
// pointer text, a line feed, and a document. For the pointer as given, and
// for pointers built from the document's own keys and indexes (in both
// forms, steered by the input's bytes), at_pointer must give what the
// reference gives: the same error, or the same value. The reference decodes
// the pointer into a list of tokens first and walks the document by
// iteration alone.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_fuzz::fail;
using tarnwick::error_code;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pointer's tokens, or the error of its text.
error_code reference_tokens(std::string text, std::vector<std::string>& tokens) {
  if (!text.empty() && text[0] == '#') {
    std::string decoded;
    for (size_t i = 1; i < text.size(); i++) {
      if (text[i] != '%') {
        decoded += text[i];
        continue;
      }
      if (i + 2 >= text.size()) return tarnwick::INVALID_URI_FRAGMENT;
      if (hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return tarnwick::INVALID_URI_FRAGMENT;
      decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    }
    text = decoded;
  }
  if (text.empty()) return tarnwick::SUCCESS;
  if (text[0] != '/') return tarnwick::INVALID_JSON_POINTER;
  std::string token;
  for (size_t i = 1; i <= text.size(); i++) {
    if (i == text.size() || text[i] == '/') {
      tokens.push_back(token);
      token.clear();
    } else if (text[i] == '~') {
      if (i + 1 == text.size() || (text[i + 1] != '0' && text[i + 1] != '1')) {
        return tarnwick::INVALID_JSON_POINTER;
      }
      token += text[i + 1] == '0' ? '~' : '/';
      i++;
    } else {
      token += text[i];
    }
  }
  return tarnwick::SUCCESS;
}

struct lookup {
  error_code error;
  uint64_t index;  // tape index of the value found
};

lookup reference_lookup(tarnwick::dom::element e, const std::string& pointer) {
  std::vector<std::string> tokens;
  const error_code syntax = reference_tokens(pointer, tokens);
  if (syntax != tarnwick::SUCCESS) return {syntax, 0};
  for (const std::string& token : tokens) {
    if (e.kind() == tarnwick::dom::kind_object) {
      bool found = false;
      for (tarnwick::dom::member m : e.get<tarnwick::dom::object>().value) {
        if (m.key == token) {
          e = m.value;
          found = true;
          break;
        }
      }
      if (!found) return {tarnwick::NO_SUCH_FIELD, 0};
    } else if (e.kind() == tarnwick::dom::kind_array) {
      if (token == "-") return {tarnwick::INDEX_OUT_OF_BOUNDS, 0};
      bool digits = !token.empty() && (token[0] != '0' || token.size() == 1);
      for (char c : token) digits = digits && c >= '0' && c <= '9';
      if (!digits) return {tarnwick::INVALID_JSON_POINTER, 0};
      // Compared as text: no array is longer than 20 digits can say.
      const std::vector<tarnwick::dom::element> items(e.get<tarnwick::dom::array>().value.begin(),
                                                      e.get<tarnwick::dom::array>().value.end());
      const std::string size = std::to_string(items.size());
      if (token.size() > size.size() || (token.size() == size.size() && token >= size)) {
        return {tarnwick::INDEX_OUT_OF_BOUNDS, 0};
      }
      e = items[std::stoul(token)];
    } else {
      return {tarnwick::INCORRECT_TYPE, 0};
    }
  }
  return {tarnwick::SUCCESS, e.tape_index};
}

void check(const tarnwick::tarnwick_result<tarnwick::dom::element>& root, const std::string& pointer) {
  const lookup want = reference_lookup(root.value, pointer);
  const auto got = root.at_pointer(pointer);
  if (got.error != want.error) {
    fail("pointer error differs", "'" + pointer + "': " + std::to_string(got.error) + " vs " +
                                      std::to_string(want.error));
  }
  if (got.error == tarnwick::SUCCESS && got.value.tape_index != want.index) {
    fail("pointer finds another value", "'" + pointer + "'");
  }
  if (root.value.at_pointer(pointer).error != got.error) fail("element and result differ");
}

// Pointers of values below `e`, one path per call, steered by the bytes.
std::string fragment_of(const std::string& pointer, uint8_t steer) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (char c : pointer) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '~';
    if (plain && (steer & 1) == 0) {
      out += c;
    } else if (b == '/' && (steer & 2) == 0) {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    steer = static_cast<uint8_t>(steer * 37 + 11);
  }
  return out;
}

std::string walk(tarnwick::dom::element e, const uint8_t*& steer, const uint8_t* end) {
  std::string path;
  while (steer != end && (e.is_array() || e.is_object())) {
    const uint8_t choice = *steer++;
    if (choice == 0xFF) break;
    if (e.is_array()) {
      const auto a = e.get<tarnwick::dom::array>().value;
      const size_t n = a.size();
      if (n == 0) break;
      const size_t i = choice % (n + 1);  // n: one past the end
      path += "/" + std::to_string(i);
      if (i == n) break;
      e = a.at(i).value;
    } else {
      const auto o = e.get<tarnwick::dom::object>().value;
      const size_t n = o.size();
      if (n == 0) break;
      auto it = o.begin();
      for (size_t k = choice % n; k != 0; --k) ++it;
      path += '/';
      for (char c : it->key) path += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
      // A pointer names the first member of a key: with duplicate keys the
      // member chosen by position may be a later one, which no pointer reaches.
      e = o.find_field(it->key).value;
    }
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* newline =
      size == 0 ? nullptr : static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  const size_t pointer_length = newline == nullptr ? size : static_cast<size_t>(newline - data);
  const std::string pointer(reinterpret_cast<const char*>(data), pointer_length);
  const uint8_t* doc = newline == nullptr ? data + size : newline + 1;
  const size_t doc_size = static_cast<size_t>(data + size - doc);

  tarnwick::parser parser(tarnwick_fuzz::runnable_kernels().back(), 0xFFFFFFFF, 64);
  parser.set_keep_big_integers(true);
  const auto root = parser.parse(reinterpret_cast<const char*>(doc), doc_size);
  // A failed parse passes its error on, whatever the pointer.
  if (root.error != tarnwick::SUCCESS) {
    if (root.at_pointer(pointer).error != root.error) fail("a failed result's error is lost");
    return 0;
  }
  check(root, pointer);
  // Pointers built from the document, steered by the pointer's bytes.
  const uint8_t* steer = data;
  const uint8_t* const steer_end = data + pointer_length;
  for (int round = 0; round < 16 && steer != steer_end; round++) {
    const std::string path = walk(root.value, steer, steer_end);
    check(root, path);
    check(root, fragment_of(path, static_cast<uint8_t>(round)));
    // Every value on the way is found.
    const auto found = root.at_pointer(path);
    if (found.error != tarnwick::SUCCESS && found.error != tarnwick::INDEX_OUT_OF_BOUNDS) {
      fail("a pointer of the document's own values fails", path + " " + std::to_string(found.error));
    }
  }
  return 0;
}
