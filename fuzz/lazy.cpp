// The lazy reader against the element view, in every kernel:
//  - a document the full parse accepts is walked whole with the same values,
//    and validate() accepts it; one it rejects, validate() rejects too;
//  - lookups by pointer and reads of earlier handles in a random order
//    (drawn from the input's hash) give the element view's value, or
//    OUT_OF_ORDER_ITERATION exactly when the handle's container is no longer
//    on the cursor's path;
//  - on any input, reading anything in any order never crashes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;
using tarnwick_fuzz::fail;

constexpr size_t depth_limit = 64;
// Stands for the document, the container of the root.
const char* const root_parent = "#";

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The value of `l` equals `d` (containers: their kind and size).
bool same_here(const lazy::value& l, const dom::element& d) {
  const auto kind = l.kind();
  if (kind.error != SUCCESS || kind.value != d.kind()) return false;
  switch (d.kind()) {
    case dom::kind_int64:
      return l.as_int64().error == SUCCESS && l.as_int64().value == d.as_int64().value;
    case dom::kind_uint64:
      return l.as_uint64().error == SUCCESS && l.as_uint64().value == d.as_uint64().value;
    case dom::kind_double:
      return l.as_double().error == SUCCESS &&
             bits_of(l.as_double().value) == bits_of(d.as_double().value);
    case dom::kind_string:
      return l.as_string().error == SUCCESS && l.as_string().value == d.as_string().value;
    case dom::kind_bool:
      return l.as_bool().error == SUCCESS && l.as_bool().value == d.as_bool().value;
    case dom::kind_null:
      return l.is_null();
    case dom::kind_array:
      return l.count().error == SUCCESS && l.count().value == d.as_array().value.size();
    case dom::kind_object:
      return l.count().error == SUCCESS && l.count().value == d.as_object().value.size();
    default:
      return false;
  }
}

bool same_walk(const lazy::value& l, const dom::element& d) {
  if (!same_here(l, d)) return false;
  if (d.kind() == dom::kind_array) {
    auto it = d.as_array().value.begin();
    const auto stop = d.as_array().value.end();
    for (tarnwick_result<lazy::value> child : l.as_array()) {
      if (child.error != SUCCESS || it == stop || !same_walk(child.value, *it)) return false;
      ++it;
    }
    return it == stop;
  }
  if (d.kind() == dom::kind_object) {
    auto it = d.as_object().value.begin();
    const auto stop = d.as_object().value.end();
    for (tarnwick_result<lazy::field> f : l.as_object()) {
      if (f.error != SUCCESS || it == stop) return false;
      const dom::member m = *it;
      if (f.value.unescaped_key().value != m.key) return false;
      if (!same_walk(f.value.value().value, m.value)) return false;
      ++it;
    }
    return it == stop;
  }
  return true;
}

std::string escape_token(std::string_view key) {
  std::string out;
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

struct pointed {
  std::string pointer;
  std::string parent;  // the pointer of the container that holds it
  dom::element element;
};

// Every value behind keys that are unique in their object.
void collect(const dom::element& d, const std::string& path, const std::string& parent,
             std::vector<pointed>& out) {
  if (out.size() > 4000) return;
  out.push_back({path, parent, d});
  if (d.kind() == dom::kind_array) {
    size_t i = 0;
    for (const dom::element child : d.as_array().value) {
      collect(child, path + "/" + std::to_string(i++), path, out);
    }
  } else if (d.kind() == dom::kind_object) {
    std::vector<std::string_view> keys;
    for (const dom::member m : d.as_object().value) keys.push_back(m.key);
    for (const dom::member m : d.as_object().value) {
      size_t same = 0;
      for (const std::string_view k : keys) same += k == m.key;
      if (same == 1) collect(m.value, path + "/" + escape_token(m.key), path, out);
    }
  }
}

// Whether `ancestor` is `path` itself or a container on the way to it.
bool on_path(const std::string& ancestor, const std::string& path) {
  if (ancestor.empty()) return true;
  return path.compare(0, ancestor.size(), ancestor) == 0 &&
         (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

struct xorshift {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

uint64_t hash_of(const uint8_t* data, size_t size) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 0x100000001B3ull;
  return h | 1;
}

void random_access(lazy::parser& reader, const padded_string& input,
                   const std::vector<pointed>& all, uint64_t seed) {
  const auto doc = reader.parse(input);
  if (doc.error != SUCCESS) fail("lazy parse failed on an accepted document");
  xorshift rng{seed};
  struct held {
    lazy::value handle;
    const pointed* where;
  };
  std::vector<held> handles;
  // The containers the cursor is inside: the proper prefixes of `last`
  // (the document always).
  std::string last;
  for (int step = 0; step < 64; ++step) {
    const uint64_t r = rng.next();
    if (handles.empty() || r % 3 == 0) {
      const pointed& p = all[(r >> 8) % all.size()];
      const auto found = doc.value.at_pointer(p.pointer);
      if (found.error != SUCCESS) fail("pointer lookup failed", p.pointer + " " + error_message(found.error));
      if (!same_here(found.value, p.element)) fail("pointer lookup gives another value", p.pointer);
      handles.push_back({found.value, &p});
      // The lookup enters every container on the way; the empty pointer
      // does not move the cursor at all.
      if (!p.pointer.empty()) last = p.pointer;
      continue;
    }
    const held& h = handles[(r >> 8) % handles.size()];
    // Usable exactly while the container holding it is on the path; the
    // root always.
    const bool usable = h.where->parent == root_parent ||
                        (on_path(h.where->parent, last) && h.where->parent != last);
    const bool iterate = (r >> 40) % 4 == 0 && (h.where->element.kind() == dom::kind_array ||
                                                  h.where->element.kind() == dom::kind_object);
    if (iterate) {
      if (!usable) {
        if (h.handle.kind().error != OUT_OF_ORDER_ITERATION) fail("stale container handle read");
        continue;
      }
      if (!same_walk(h.handle, h.where->element)) fail("iteration of an earlier handle differs", h.where->pointer);
      last = h.where->pointer;  // its container stays open, it is closed
      continue;
    }
    if (usable) {
      if (!same_here(h.handle, h.where->element)) fail("earlier handle gives another value", h.where->pointer + " after " + last);
    } else if (h.handle.kind().error != OUT_OF_ORDER_ITERATION) {
      fail("handle outside the cursor's path not refused", h.where->pointer + " after " + last);
    }
  }
}

// Any input: read it in some order, only to see nothing breaks.
void poke(lazy::parser& reader, const padded_string& input, uint64_t seed) {
  const auto doc = reader.parse(input);
  if (doc.error != SUCCESS) return;
  xorshift rng{seed};
  std::vector<lazy::value> seen{doc.value};
  for (int step = 0; step < 48; ++step) {
    const uint64_t r = rng.next();
    const lazy::value v = seen[(r >> 8) % seen.size()];
    switch (r % 7) {
      case 0:
        for (lazy::value child : v.as_array()) {
          seen.push_back(child);
          if (rng.next() % 4 == 0) break;
        }
        break;
      case 1:
        for (lazy::field f : v.as_object()) {
          (void)f.key();
          (void)f.unescaped_key();
          seen.push_back(f.value());
          if (rng.next() % 4 == 0) break;
        }
        break;
      case 2:
        seen.push_back(v.at((r >> 20) % 4));
        break;
      case 3:
        seen.push_back(v[std::string(1, char('a' + (r >> 20) % 4))]);
        break;
      case 4:
        (void)v.as_double();
        (void)v.as_string();
        (void)v.kind();
        break;
      case 5:
        (void)v.count();
        (void)v.source();
        break;
      default:
        (void)doc.value.at_end();
        break;
    }
  }
  (void)doc.value.validate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const padded_string input(reinterpret_cast<const char*>(data), size);
  const uint64_t seed = hash_of(data, size);
  for (const implementation* kernel : tarnwick_fuzz::runnable_kernels()) {
    tarnwick::parser dom_parser(kernel, 0xFFFFFFFF, depth_limit);
    lazy::parser reader(kernel, 0xFFFFFFFF, depth_limit);
    const auto element = dom_parser.parse(input);
    const auto doc = reader.parse(input);
    const error_code verdict = doc.error != SUCCESS ? doc.error : doc.value.validate();
    if ((element.error == SUCCESS) != (verdict == SUCCESS)) {
      fail("validate() disagrees with the full parse",
           kernel->name() + " " + error_message(element.error) + " / " + error_message(verdict));
    }
    if (element.error == SUCCESS) {
      if (!same_walk(doc.value, element.value)) fail("walk differs", kernel->name());
      if (doc.value.at_end() != SUCCESS) fail("at_end after a whole document");
      std::vector<pointed> all;
      collect(element.value, "", root_parent, all);
      random_access(reader, input, all, seed);
    }
    poke(reader, input, seed);
  }
  return 0;
}
