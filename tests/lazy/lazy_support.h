/*
 * Compares a lazy value with a dom element node by node, taking the element as the reference.
 * same_walk has same_here check the node itself, then recurses into arrays and objects in step
 * with the element view's iterators. They share the caller's why string, which must start out
 * empty, because an empty string is what counts as a match; the first mismatch fills it and ends
 * the walk. collect_pointers uses the element tree alone and lists the values a test can look up
 * again by pointer.
 */
#ifndef TARNWICK_TESTS_LAZY_SUPPORT_H
#define TARNWICK_TESTS_LAZY_SUPPORT_H

// Holding the lazy reader against the element view: a full walk of both at
// once, and the JSON pointers of every value of an element tree.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/lazy.h"

namespace lazy_test {

using namespace tarnwick;

// Comparing bits instead of doubles tells -0.0 from 0.0 and lets a NaN match an identical NaN,
// neither of which == does.
inline uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Compares the scalar or container header of `l` with `d`; containers
// compare their counts, not their children.
inline bool same_here(const lazy::value& l, const dom::element& d, std::string& why) {
  const auto kind = l.kind();
  if (kind.error != SUCCESS) {
    why = std::string("kind: ") + error_message(kind.error);
    return false;
  }
  // Past this check both sides have the same kind, so the switch on d.kind() also picks the
  // matching accessor for l.
  if (kind.value != d.kind()) {
    why = "kind " + std::string(1, char(kind.value)) + " vs " + std::string(1, char(d.kind()));
    return false;
  }
  const auto type = l.type();
  if (type.error != SUCCESS || type.value != d.type().value) {
    why = "type differs";
    return false;
  }
  switch (d.kind()) {
    case dom::kind_int64: {
      const auto v = l.as_int64();
      if (v.error != SUCCESS || v.value != d.as_int64().value) why = "int64 differs";
      break;
    }
    case dom::kind_uint64: {
      const auto v = l.as_uint64();
      if (v.error != SUCCESS || v.value != d.as_uint64().value) why = "uint64 differs";
      break;
    }
    case dom::kind_double: {
      const auto v = l.as_double();
      if (v.error != SUCCESS || bits_of(v.value) != bits_of(d.as_double().value)) {
        why = "double differs: " + std::string(l.source().value);
      }
      break;
    }
    case dom::kind_string: {
      const auto v = l.as_string();
      if (v.error != SUCCESS || v.value != d.as_string().value) why = "string differs";
      break;
    }
    case dom::kind_bool: {
      const auto v = l.as_bool();
      if (v.error != SUCCESS || v.value != d.as_bool().value) why = "bool differs";
      break;
    }
    case dom::kind_null:
      if (!l.is_null()) why = "null differs";
      break;
    case dom::kind_array: {
      const auto n = l.count();
      if (n.error != SUCCESS || n.value != d.as_array().value.size()) why = "array count differs";
      break;
    }
    case dom::kind_object: {
      const auto n = l.count();
      if (n.error != SUCCESS || n.value != d.as_object().value.size()) why = "object count differs";
      break;
    }
    default:
      why = "unexpected kind";
  }
  // Relies on why being empty on entry: text left from an earlier failure would turn a match into
  // false.
  return why.empty();
}

// Walks both in document order, reading every value through the lazy
// reader's iteration.
inline bool same_walk(const lazy::value& l, const dom::element& d, std::string& why,
                      const std::string& path = "") {
  if (!same_here(l, d, why)) {
    // Only the node's own mismatch gets its path here; a failure in a nested same_walk already
    // carries its full path and is passed up unchanged.
    why = path + ": " + why;
    return false;
  }
  if (d.kind() == dom::kind_array) {
    auto it = d.as_array().value.begin();
    const auto stop = d.as_array().value.end();
    size_t i = 0;
    for (tarnwick_result<lazy::value> child : l.as_array()) {
      const std::string where = path + "/" + std::to_string(i);
      if (child.error != SUCCESS) {
        why = where + ": iteration: " + error_message(child.error);
        return false;
      }
      // Tested before *it is read, since the lazy side may yield more children than the element
      // view holds.
      if (it == stop) {
        why = where + ": more elements than the element view";
        return false;
      }
      if (!same_walk(child.value, *it, why, where)) return false;
      ++it;
      ++i;
    }
    // same_here compared count(), but iteration is checked on its own as well, so ending too early
    // is also a failure.
    if (it != stop) {
      why = path + ": fewer elements than the element view";
      return false;
    }
  } else if (d.kind() == dom::kind_object) {
    auto it = d.as_object().value.begin();
    const auto stop = d.as_object().value.end();
    for (tarnwick_result<lazy::field> f : l.as_object()) {
      if (f.error != SUCCESS) {
        why = path + ": iteration: " + error_message(f.error);
        return false;
      }
      if (it == stop) {
        why = path + ": more fields than the element view";
        return false;
      }
      const dom::member m = *it;
      const auto key = f.value.unescaped_key();
      if (key.error != SUCCESS || key.value != m.key) {
        why = path + ": key differs";
        return false;
      }
      const auto raw = f.value.key();
      if (raw.error != SUCCESS || (raw.value.find('\\') == std::string_view::npos && raw.value != m.key)) {
        why = path + ": raw key differs";
        return false;
      }
      // This path only labels messages, so the key goes in as it is, without the escape_token that
      // collect_pointers applies.
      if (!same_walk(f.value.value().value, m.value, why, path + "/" + std::string(m.key))) {
        return false;
      }
      ++it;
    }
    if (it != stop) {
      why = path + ": fewer fields than the element view";
      return false;
    }
  }
  return true;
}

using tarnwick_test::escape_token;

struct pointed {
  std::string pointer;
  dom::element element;
};

// Every value with its pointer, except those behind a key that occurs twice
// in its object (which occurrence a lookup finds depends on the cursor).
inline void collect_pointers(const dom::element& d, const std::string& path,
                             std::vector<pointed>& out) {
  out.push_back({path, d});
  if (d.kind() == dom::kind_array) {
    size_t i = 0;
    for (const dom::element child : d.as_array().value) {
      collect_pointers(child, path + "/" + std::to_string(i++), out);
    }
  } else if (d.kind() == dom::kind_object) {
    std::vector<std::string_view> keys;
    for (const dom::member m : d.as_object().value) keys.push_back(m.key);
    for (const dom::member m : d.as_object().value) {
      // The count includes the member itself, so 1 means unique. In {"a":1,"b":2,"a":3} the key a
      // counts 2 and both its values are left out with everything below them, while b is kept.
      size_t same = 0;
      for (const std::string_view k : keys) same += k == m.key;
      if (same == 1) collect_pointers(m.value, path + "/" + escape_token(m.key), out);
    }
  }
}

}  // namespace lazy_test

#endif
