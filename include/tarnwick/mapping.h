#ifndef TARNWICK_MAPPING_H
#define TARNWICK_MAPPING_H

/// \file
/// \brief Mapping between JSON and the program's own C++ types: to_json(T)
/// and writer::value(T) to write, get<T>() on the element view and the lazy
/// reader to read, TARNWICK_FIELDS and the tarnwick_write / tarnwick_read
/// hooks for user types.
///
/// The types mapped, both ways unless noted:
///
/// | C++ type                                               | JSON |
/// |--------------------------------------------------------|------|
/// | bool                                                   | true, false |
/// | every integer type (char included)                     | a number, its exact value; reading checks the range (NUMBER_OUT_OF_RANGE) |
/// | float, double, long double                             | a number (to_chars); reading converts integers too |
/// | std::string, std::string_view                          | a string; a string_view read refers to the document |
/// | const char*, char arrays (writing only)                | a string; a null pointer is null |
/// | std::nullptr_t, std::monostate                         | null |
/// | std::optional<T>                                       | null when empty; a missing member reads as empty |
/// | std::vector, std::deque, std::list, std::set, std::unordered_set | an array |
/// | std::array<T, N>, T[N], std::pair, std::tuple          | an array of exactly N elements (INDEX_OUT_OF_BOUNDS otherwise) |
/// | std::map, std::unordered_map with std::string or std::string_view keys | an object; with duplicate keys the first counts |
/// | std::variant                                           | the held alternative; reading takes the first alternative that reads |
/// | dom::element                                           | written as to_json writes it; read from the element view only |
/// | lazy::value (writing only)                             | its source text, validated |
/// | tarnwick_result<T> (writing only)                      | its value, or the writer fails with its error |
/// | a type with TARNWICK_FIELDS                            | an object of its members, by name |
/// | a type with tarnwick_write / tarnwick_read             | whatever the hooks write and read |
///
/// Reading a struct walks the object once: members are matched by name
/// (unescaped keys, byte for byte), unknown members are ignored, with
/// duplicate keys the first counts (as find_field does), and a member that
/// is missing is NO_SUCH_FIELD unless it is a std::optional (then empty).
/// A value of the wrong kind is INCORRECT_TYPE; an integer out of range
/// NUMBER_OUT_OF_RANGE. get<T>(&pointer) also gives the JSON Pointer of the
/// value that failed ("/statuses/3/user/id"; "" for the value itself).
///
/// User types, in their own namespace:
///
///     struct user { int64_t id; std::string screen_name; std::optional<std::string> url; };
///     TARNWICK_FIELDS(user, id, screen_name, url)
///
/// or, for anything else, two functions found by argument-dependent lookup:
///
///     void tarnwick_write(tarnwick::writer& w, const money& m);
///     tarnwick::error_code tarnwick_read(tarnwick::dom::element e, money& m);
///     tarnwick::error_code tarnwick_read(tarnwick::lazy::value v, money& m);  // for the lazy reader
///
/// (one function template of the value type serves both readers). Hooks
/// report faults through the error code they return (tarnwick_write
/// through writer::fail()); an exception other than std::bad_alloc that
/// escapes a read hook is reported as UNEXPECTED_ERROR, std::bad_alloc as
/// MEMALLOC.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <list>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/lazy.h"
#include "tarnwick/to_json.h"
#include "tarnwick/writer.h"

/// \cond
namespace tarnwick {
namespace internal {

// ---- What a type is ----

template <class T>
inline constexpr bool dependent_false = false;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_tuple : std::false_type {};
template <class... Ts>
struct is_tuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class T, size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

// Containers read by appending each element.
template <class T>
struct is_sequence : std::false_type {};
template <class T, class A>
struct is_sequence<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct is_sequence<std::deque<T, A>> : std::true_type {};
template <class T, class A>
struct is_sequence<std::list<T, A>> : std::true_type {};

// Containers read by inserting each element.
template <class T>
struct is_set : std::false_type {};
template <class K, class C, class A>
struct is_set<std::set<K, C, A>> : std::true_type {};
template <class K, class H, class E, class A>
struct is_set<std::unordered_set<K, H, E, A>> : std::true_type {};

template <class T>
struct is_string_key : std::bool_constant<std::is_same_v<T, std::string> ||
                                          std::is_same_v<T, std::string_view>> {};

// Maps with string keys: objects.
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : is_string_key<K> {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : is_string_key<K> {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<tarnwick_result<T>> : std::true_type {};

template <class T>
struct is_char_array : std::false_type {};
template <size_t N>
struct is_char_array<char[N]> : std::true_type {};

template <class T, class = void>
struct is_range : std::false_type {};
template <class T>
struct is_range<T, std::void_t<typename T::value_type, decltype(std::declval<const T&>().begin()),
                               decltype(std::declval<const T&>().end())>> : std::true_type {};

// The user's hooks, found by argument-dependent lookup.
template <class T, class = void>
struct has_fields : std::false_type {};
template <class T>
struct has_fields<T, std::void_t<decltype(tarnwick_fields(static_cast<const T*>(nullptr)))>>
    : std::true_type {};

template <class T, class = void>
struct has_write_hook : std::false_type {};
template <class T>
struct has_write_hook<T, std::void_t<decltype(tarnwick_write(std::declval<writer&>(),
                                                             std::declval<const T&>()))>>
    : std::true_type {};

template <class T, class V, class = void>
struct has_read_hook : std::false_type {};
template <class T, class V>
struct has_read_hook<T, V, std::void_t<decltype(tarnwick_read(std::declval<V>(), std::declval<T&>()))>>
    : std::true_type {};

// Whether get<T>() reads T through the mapping (the element view's and the
// lazy reader's own types are read by their own get).
template <class T, class = void>
struct readable : std::false_type {};
template <class T>
struct readable<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                    std::is_same_v<T, std::string_view> ||
                                    std::is_same_v<T, std::nullptr_t> ||
                                    std::is_same_v<T, std::monostate> ||
                                    std::is_same_v<T, dom::element>>> : std::true_type {};
template <class T>
struct readable<std::optional<T>> : readable<T> {};
template <class T, class A>
struct readable<std::vector<T, A>> : readable<T> {};
template <class T, class A>
struct readable<std::deque<T, A>> : readable<T> {};
template <class T, class A>
struct readable<std::list<T, A>> : readable<T> {};
template <class K, class C, class A>
struct readable<std::set<K, C, A>> : readable<K> {};
template <class K, class H, class E, class A>
struct readable<std::unordered_set<K, H, E, A>> : readable<K> {};
template <class K, class V, class C, class A>
struct readable<std::map<K, V, C, A>> : std::bool_constant<is_string_key<K>::value && readable<V>::value> {};
template <class K, class V, class H, class E, class A>
struct readable<std::unordered_map<K, V, H, E, A>>
    : std::bool_constant<is_string_key<K>::value && readable<V>::value> {};
template <class T, size_t N>
struct readable<std::array<T, N>> : readable<T> {};
template <class A, class B>
struct readable<std::pair<A, B>> : std::bool_constant<readable<A>::value && readable<B>::value> {};
template <class... Ts>
struct readable<std::tuple<Ts...>> : std::bool_constant<(readable<Ts>::value && ...)> {};
template <class... Ts>
struct readable<std::variant<Ts...>> : std::bool_constant<(readable<Ts>::value && ...)> {};
template <class T>
struct readable<T, std::enable_if_t<std::is_class_v<T> && (has_fields<T>::value ||
                                                           has_read_hook<T, dom::element>::value ||
                                                           has_read_hook<T, lazy::value>::value)>>
    : std::true_type {};

// ---- Members of user types ----

/// One member of a type mapped by TARNWICK_FIELDS: its name and where it is.
template <class S, class M>
struct field_info {
  const char* name;  ///< the member's name, as the JSON key
  size_t length;     ///< its length
  M S::*member;      ///< the member
};

/// The field_info of one member; used by TARNWICK_FIELDS.
template <class S, class M>
constexpr field_info<S, M> make_field(const char* name, size_t length, M S::*member) noexcept {
  return field_info<S, M>{name, length, member};
}

template <class T>
constexpr auto fields_of() noexcept {
  return tarnwick_fields(static_cast<const T*>(nullptr));
}

template <class T, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> field_names(std::index_sequence<I...>) noexcept {
  [[maybe_unused]] constexpr auto fields = fields_of<T>();
  return {{std::string_view(std::get<I>(fields).name, std::get<I>(fields).length)...}};
}

/// The writer's entry for keys that are known to need neither a UTF-8 check
/// nor an escape (the names of C++ members).
struct writer_access {
  static void key_verbatim(writer& w, const char* name, size_t length) noexcept {
    w.key_verbatim(name, length);
  }
};

// ---- The JSON Pointer of a failure ----

// Puts "/token" (with '~' as "~0" and '/' as "~1") in front of the pointer:
// a failure is reported from the inside out.
inline void prepend_token(std::string* pointer, std::string_view token) {
  if (pointer == nullptr) return;
  std::string step;
  step.reserve(token.size() + 1);
  step += '/';
  for (char c : token) {
    if (c == '~') {
      step += "~0";
    } else if (c == '/') {
      step += "~1";
    } else {
      step += c;
    }
  }
  pointer->insert(0, step);
}

inline void prepend_index(std::string* pointer, size_t index) {
  if (pointer != nullptr) prepend_token(pointer, std::to_string(index));
}

// ---- Walking either front end ----

// Returned by a callback of for_each_member to end the walk early with
// SUCCESS; not an error code.
constexpr error_code stop_walk = NUM_ERROR_CODES;

// A scalar root read as a container is a value of the wrong kind.
inline error_code kind_error(error_code e) noexcept {
  return e == SCALAR_DOCUMENT_AS_VALUE ? INCORRECT_TYPE : e;
}

template <class F>
error_code for_each_element(const dom::element& v, F&& f) {
  const tarnwick_result<dom::array> a = v.get<dom::array>();
  if (a.error != SUCCESS) return a.error;
  size_t i = 0;
  for (dom::element e : a.value) {
    const error_code r = f(i, e);
    if (r != SUCCESS) return r;
    ++i;
  }
  return SUCCESS;
}

template <class F>
error_code for_each_element(const lazy::value& v, F&& f) {
  const tarnwick_result<lazy::array> a = v.as_array();
  if (a.error != SUCCESS) return kind_error(a.error);
  size_t i = 0;
  for (tarnwick_result<lazy::value> e : a.value) {
    if (e.error != SUCCESS) return e.error;
    const error_code r = f(i, e.value);
    if (r != SUCCESS) return r;
    ++i;
  }
  return SUCCESS;
}

template <class F>
error_code for_each_member(const dom::element& v, F&& f) {
  const tarnwick_result<dom::object> o = v.get<dom::object>();
  if (o.error != SUCCESS) return o.error;
  for (dom::member m : o.value) {
    const error_code r = f(m.key, m.value);
    if (r != SUCCESS) return r == stop_walk ? SUCCESS : r;
  }
  return SUCCESS;
}

template <class F>
error_code for_each_member(const lazy::value& v, F&& f) {
  const tarnwick_result<lazy::object> o = v.as_object();
  if (o.error != SUCCESS) return kind_error(o.error);
  for (tarnwick_result<lazy::field> m : o.value) {
    if (m.error != SUCCESS) return m.error;
    const tarnwick_result<std::string_view> raw = m.value.key();
    if (raw.error != SUCCESS) return raw.error;
    std::string_view key = raw.value;
    // Keys are compared unescaped; most have no escape to undo (and are
    // too short for a call to pay).
    bool escaped = false;
    for (char c : key) escaped |= c == '\\';
    if (escaped) {
      const tarnwick_result<std::string_view> plain = m.value.unescaped_key();
      if (plain.error != SUCCESS) return plain.error;
      key = plain.value;
    }
    const tarnwick_result<lazy::value> value = m.value.value();
    if (value.error != SUCCESS) return value.error;
    const error_code r = f(key, value.value);
    if (r != SUCCESS) return r == stop_walk ? SUCCESS : r;
  }
  return SUCCESS;
}

// ---- Writing ----

template <class T>
void write_any(writer& w, const T& v);

template <class T>
void write_fields(writer& w, const T& v) {
  w.start_object();
  std::apply(
      [&](const auto&... f) {
        ((writer_access::key_verbatim(w, f.name, f.length), write_any(w, v.*(f.member))), ...);
      },
      fields_of<T>());
  w.end_object();
}

template <class T>
void write_any(writer& w, const T& v) {
  if constexpr (has_write_hook<T>::value) {
    tarnwick_write(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.value(v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    w.value(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.value(std::string_view(v));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (v == nullptr) {
      w.value(nullptr);
    } else {
      w.value(std::string_view(v));
    }
  } else if constexpr (is_char_array<T>::value) {
    // Up to the first 0 byte, within the array.
    size_t n = 0;
    while (n < std::extent_v<T> && v[n] != 0) ++n;
    w.value(std::string_view(v, n));
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::monostate>) {
    w.value(nullptr);
  } else if constexpr (std::is_same_v<T, dom::element>) {
    w.value(v);
  } else if constexpr (std::is_base_of_v<lazy::value, T>) {
    const tarnwick_result<std::string_view> text = v.source();
    if (text.error != SUCCESS) {
      w.fail(text.error);
    } else {
      w.raw_json(text.value);
    }
  } else if constexpr (is_result<T>::value) {
    if (v.error != SUCCESS) {
      w.fail(v.error);
    } else {
      write_any(w, v.value);
    }
  } else if constexpr (is_optional<T>::value) {
    if (v.has_value()) {
      write_any(w, *v);
    } else {
      w.value(nullptr);
    }
  } else if constexpr (is_variant<T>::value) {
    if (v.valueless_by_exception()) {
      w.fail(INCORRECT_TYPE);
    } else {
      std::visit([&](const auto& held) { write_any(w, held); }, v);
    }
  } else if constexpr (is_map<T>::value) {
    w.start_object();
    for (const auto& entry : v) {
      w.key(std::string_view(entry.first));
      write_any(w, entry.second);
    }
    w.end_object();
  } else if constexpr (is_pair<T>::value) {
    w.start_array();
    write_any(w, v.first);
    write_any(w, v.second);
    w.end_array();
  } else if constexpr (is_tuple<T>::value) {
    w.start_array();
    std::apply([&](const auto&... x) { (write_any(w, x), ...); }, v);
    w.end_array();
  } else if constexpr (std::is_array_v<T>) {
    w.start_array();
    for (const auto& x : v) write_any(w, x);
    w.end_array();
  } else if constexpr (is_range<T>::value) {
    // Through the value type, so that std::vector<bool>'s proxies read as bool.
    using element_type = typename T::value_type;
    w.start_array();
    for (const auto& x : v) write_any<element_type>(w, x);
    w.end_array();
  } else if constexpr (has_fields<T>::value) {
    write_fields(w, v);
  } else {
    static_assert(dependent_false<T>,
                  "tarnwick: no mapping to JSON for this type; give it TARNWICK_FIELDS or a "
                  "tarnwick_write(tarnwick::writer&, const T&) found by argument-dependent lookup");
  }
}

template <class T>
void write_mapped(writer& w, const T& v) {
  write_any(w, v);
}

// ---- Reading ----

template <class T, class V>
error_code read_any(const V& v, T& out, std::string* pointer);

// Reads the elements of an array of exactly `n` elements through
// slot(i, element).
template <class V, class F>
error_code read_fixed(const V& v, size_t n, std::string* pointer, F&& slot) {
  size_t count = 0;
  const error_code e = for_each_element(v, [&](size_t i, const V& x) -> error_code {
    count = i + 1;
    if (i >= n) {
      if (pointer != nullptr) pointer->clear();
      prepend_index(pointer, i);
      return INDEX_OUT_OF_BOUNDS;
    }
    const error_code r = slot(i, x);
    if (r != SUCCESS) prepend_index(pointer, i);
    return r;
  });
  if (e != SUCCESS) return e;
  if (count < n) {
    prepend_index(pointer, count);
    return INDEX_OUT_OF_BOUNDS;
  }
  return SUCCESS;
}

template <class Tuple, class V, size_t... I>
error_code read_tuple_slot([[maybe_unused]] const V& x, [[maybe_unused]] Tuple& out,
                           [[maybe_unused]] size_t i, [[maybe_unused]] std::string* pointer,
                           std::index_sequence<I...>) {
  error_code e = SUCCESS;
  (void)((i == I ? (e = read_any(x, std::get<I>(out), pointer), true) : false) || ...);
  return e;
}

template <class T, class V, size_t I = 0>
error_code read_variant(const V& v, T& out, std::string* pointer) {
  using alternative = std::variant_alternative_t<I, T>;
  std::string inner;
  alternative held{};
  const error_code e = read_any(v, held, pointer != nullptr ? &inner : nullptr);
  if (e == SUCCESS) {
    out = std::move(held);
    return SUCCESS;
  }
  if constexpr (I + 1 < std::variant_size_v<T>) {
    return read_variant<T, V, I + 1>(v, out, pointer);
  } else {
    if (pointer != nullptr) *pointer = std::move(inner);
    return e;
  }
}

template <class T, class V, size_t... I>
error_code read_fields(const V& v, T& out, std::string* pointer, std::index_sequence<I...> seq) {
  constexpr size_t n = sizeof...(I);
  static constexpr std::array<std::string_view, n> names = field_names<T>(seq);
  [[maybe_unused]] constexpr auto fields = fields_of<T>();
  bool seen[n > 0 ? n : 1] = {};
  size_t next = 0;  // members usually come in declaration order
  size_t found = 0;
  error_code e = for_each_member(v, [&](std::string_view key, const V& x) -> error_code {
    size_t i = next;
    size_t tried = 0;
    while (tried < n && names[i] != key) {
      ++tried;
      i = i + 1 == n ? 0 : i + 1;
    }
    // Unknown members are ignored; with duplicate keys the first counts.
    if (tried == n || seen[i]) return SUCCESS;
    seen[i] = true;
    next = i + 1 == n ? 0 : i + 1;
    error_code r = SUCCESS;
    (void)((i == I ? (r = read_any(x, out.*(std::get<I>(fields).member), pointer), true) : false) ||
           ...);
    if (r != SUCCESS) {
      prepend_token(pointer, key);
      return r;
    }
    // Once every member is read, what follows is unknown or a duplicate:
    // ignored either way, so the walk ends (the readers skip the rest).
    return ++found == n ? stop_walk : SUCCESS;
  });
  if (e != SUCCESS) return e;
  // Members that were missing: empty optionals, or the first non-optional
  // one is the error.
  (void)((seen[I] ? false : [&] {
    auto& member = out.*(std::get<I>(fields).member);
    if constexpr (is_optional<std::remove_reference_t<decltype(member)>>::value) {
      member.reset();
      return false;
    } else {
      if (pointer != nullptr) pointer->clear();
      prepend_token(pointer, names[I]);
      e = NO_SUCH_FIELD;
      return true;
    }
  }()) || ...);
  return e;
}

template <class T, class V>
error_code read_any(const V& v, T& out, std::string* pointer) {
  constexpr bool dom_front = std::is_same_v<V, dom::element>;
  if constexpr (has_read_hook<T, V>::value) {
    return tarnwick_read(v, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    const tarnwick_result<bool> r = v.template get<bool>();
    out = r.value;
    return r.error;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    const tarnwick_result<int64_t> r = v.template get<int64_t>();
    if (r.error != SUCCESS) return r.error;
    if (r.value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        r.value > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      return NUMBER_OUT_OF_RANGE;
    }
    out = static_cast<T>(r.value);
    return SUCCESS;
  } else if constexpr (std::is_integral_v<T>) {
    const tarnwick_result<uint64_t> r = v.template get<uint64_t>();
    if (r.error != SUCCESS) return r.error;
    if (r.value > static_cast<uint64_t>(std::numeric_limits<T>::max())) return NUMBER_OUT_OF_RANGE;
    out = static_cast<T>(r.value);
    return SUCCESS;
  } else if constexpr (std::is_same_v<T, float>) {
    const tarnwick_result<float> r = v.template get<float>();
    out = r.value;
    return r.error;
  } else if constexpr (std::is_floating_point_v<T>) {
    const tarnwick_result<double> r = v.template get<double>();
    out = static_cast<T>(r.value);
    return r.error;
  } else if constexpr (std::is_same_v<T, std::string>) {
    const tarnwick_result<std::string_view> r = v.template get<std::string_view>();
    if (r.error != SUCCESS) return r.error;
    out.assign(r.value.data(), r.value.size());
    return SUCCESS;
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    const tarnwick_result<std::string_view> r = v.template get<std::string_view>();
    out = r.value;
    return r.error;
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::monostate>) {
    return v.is_null() ? SUCCESS : INCORRECT_TYPE;
  } else if constexpr (std::is_same_v<T, dom::element>) {
    static_assert(dom_front, "tarnwick: a dom::element is read from the element view only");
    const tarnwick_result<dom::element> r = v.template get<dom::element>();
    out = r.value;
    return r.error;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return SUCCESS;
    }
    if (!out.has_value()) out.emplace();
    return read_any(v, *out, pointer);
  } else if constexpr (is_variant<T>::value) {
    return read_variant(v, out, pointer);
  } else if constexpr (is_map<T>::value) {
    out.clear();
    return for_each_member(v, [&](std::string_view key, const V& x) -> error_code {
      auto placed = out.try_emplace(typename T::key_type(key));
      // With duplicate keys the first counts.
      if (!placed.second) return SUCCESS;
      const error_code r = read_any(x, placed.first->second, pointer);
      if (r != SUCCESS) prepend_token(pointer, key);
      return r;
    });
  } else if constexpr (is_std_array<T>::value || std::is_array_v<T>) {
    return read_fixed(v, std::size(out), pointer,
                      [&](size_t i, const V& x) { return read_any(x, out[i], pointer); });
  } else if constexpr (is_pair<T>::value) {
    return read_fixed(v, 2, pointer, [&](size_t i, const V& x) {
      return i == 0 ? read_any(x, out.first, pointer) : read_any(x, out.second, pointer);
    });
  } else if constexpr (is_tuple<T>::value) {
    constexpr size_t n = std::tuple_size_v<T>;
    return read_fixed(v, n, pointer, [&](size_t i, const V& x) {
      return read_tuple_slot(x, out, i, pointer, std::make_index_sequence<n>());
    });
  } else if constexpr (is_sequence<T>::value) {
    out.clear();
    if constexpr (dom_front && std::is_same_v<T, std::vector<typename T::value_type,
                                                              typename T::allocator_type>>) {
      const tarnwick_result<dom::array> a = v.template get<dom::array>();
      if (a.error == SUCCESS) out.reserve(a.value.size());
    }
    return for_each_element(v, [&](size_t i, const V& x) -> error_code {
      error_code r;
      if constexpr (std::is_same_v<typename T::value_type, bool>) {
        bool b = false;
        r = read_any(x, b, pointer);
        out.push_back(b);
      } else {
        r = read_any(x, out.emplace_back(), pointer);
      }
      if (r != SUCCESS) prepend_index(pointer, i);
      return r;
    });
  } else if constexpr (is_set<T>::value) {
    out.clear();
    return for_each_element(v, [&](size_t i, const V& x) -> error_code {
      typename T::value_type element{};
      const error_code r = read_any(x, element, pointer);
      if (r != SUCCESS) {
        prepend_index(pointer, i);
        return r;
      }
      out.insert(std::move(element));
      return SUCCESS;
    });
  } else if constexpr (has_fields<T>::value) {
    constexpr size_t n = std::tuple_size_v<decltype(fields_of<T>())>;
    return read_fields(v, out, pointer, std::make_index_sequence<n>());
  } else if constexpr (has_read_hook<T, dom::element>::value) {
    static_assert(dependent_false<T>,
                  "tarnwick: this type has a tarnwick_read for the element view only; add "
                  "tarnwick_read(tarnwick::lazy::value, T&) (or make it a template) for the lazy reader");
    return INCORRECT_TYPE;
  } else {
    static_assert(dependent_false<T>,
                  "tarnwick: no mapping from JSON for this type; give it TARNWICK_FIELDS or a "
                  "tarnwick_read(tarnwick::dom::element, T&) found by argument-dependent lookup");
    return INCORRECT_TYPE;
  }
}

// get<T>() of both front ends, for every type the mapping reads.
template <class T>
struct get_hook<T, std::enable_if_t<readable<T>::value>> {
  static constexpr bool mapped = true;
  template <class V>
  static tarnwick_result<T> read(const V& v, std::string* pointer) noexcept {
    try {
      if (pointer != nullptr) pointer->clear();
      tarnwick_result<T> r{T(), SUCCESS};
      r.error = read_any(v, r.value, pointer);
      return r;
    } catch (const std::bad_alloc&) {
      return {T(), MEMALLOC};
    } catch (...) {
      return {T(), UNEXPECTED_ERROR};
    }
  }
};

}  // namespace internal

/// \endcond

/// The compact JSON text of any value the mapping writes (see the file
/// comment): `to_json(std::vector<status>{...})`. Throws tarnwick_error
/// with the writer's error for a value that cannot be written (a
/// non-finite double, a string that is not valid UTF-8, a failed result).
template <class T>
std::string to_json(const T& v) {
  writer w;
  w.value(v);
  tarnwick_result<std::string> text = w.finish();
  if (text.error != SUCCESS) throw tarnwick_error(text.error);
  return std::move(text.value);
}

/// Appends the compact JSON text of `v` to `out`; throws as to_json(v)
/// does, with `out` then as it was.
template <class T>
void to_json(const T& v, std::string& out) {
  writer w(out);
  w.value(v);
  const error_code e = w.complete();
  if (e != SUCCESS) throw tarnwick_error(e);
}

}  // namespace tarnwick

/// \def TARNWICK_FIELDS
/// Maps an aggregate to a JSON object of its members, both ways, by member
/// name: `TARNWICK_FIELDS(status, id, text, user)`. Put it in the type's
/// own namespace (at namespace scope, after the type); up to 64 members.
#define TARNWICK_FIELDS(type, ...)                                                          \
  inline constexpr auto tarnwick_fields(const type*) noexcept {                             \
    return ::std::make_tuple(TARNWICK_INTERNAL_MAP(TARNWICK_INTERNAL_FIELD, type, __VA_ARGS__)); \
  }

/// \cond
#define TARNWICK_INTERNAL_FIELD(type, member) \
  ::tarnwick::internal::make_field(#member, sizeof(#member) - 1, &type::member)
#define TARNWICK_INTERNAL_NARGS(...) TARNWICK_INTERNAL_NARGS_(__VA_ARGS__, 64,63,62,61,60,59,58,57,56,55,54,53,52,51,50,49,48,47,46,45,44,43,42,41,40,39,38,37,36,35,34,33,32,31,30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1, 0)
#define TARNWICK_INTERNAL_NARGS_(_1,_2,_3,_4,_5,_6,_7,_8,_9,_10,_11,_12,_13,_14,_15,_16,_17,_18,_19,_20,_21,_22,_23,_24,_25,_26,_27,_28,_29,_30,_31,_32,_33,_34,_35,_36,_37,_38,_39,_40,_41,_42,_43,_44,_45,_46,_47,_48,_49,_50,_51,_52,_53,_54,_55,_56,_57,_58,_59,_60,_61,_62,_63,_64, N, ...) N
#define TARNWICK_INTERNAL_CAT(a, b) TARNWICK_INTERNAL_CAT_(a, b)
#define TARNWICK_INTERNAL_CAT_(a, b) a##b
#define TARNWICK_INTERNAL_MAP(f, t, ...) \
  TARNWICK_INTERNAL_CAT(TARNWICK_INTERNAL_MAP_, TARNWICK_INTERNAL_NARGS(__VA_ARGS__))(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_1(f, t, x) f(t, x)
#define TARNWICK_INTERNAL_MAP_2(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_1(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_3(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_2(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_4(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_3(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_5(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_4(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_6(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_5(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_7(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_6(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_8(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_7(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_9(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_8(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_10(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_9(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_11(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_10(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_12(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_11(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_13(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_12(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_14(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_13(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_15(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_14(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_16(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_15(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_17(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_16(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_18(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_17(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_19(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_18(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_20(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_19(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_21(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_20(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_22(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_21(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_23(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_22(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_24(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_23(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_25(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_24(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_26(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_25(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_27(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_26(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_28(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_27(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_29(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_28(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_30(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_29(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_31(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_30(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_32(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_31(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_33(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_32(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_34(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_33(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_35(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_34(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_36(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_35(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_37(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_36(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_38(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_37(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_39(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_38(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_40(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_39(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_41(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_40(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_42(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_41(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_43(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_42(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_44(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_43(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_45(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_44(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_46(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_45(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_47(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_46(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_48(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_47(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_49(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_48(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_50(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_49(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_51(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_50(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_52(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_51(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_53(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_52(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_54(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_53(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_55(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_54(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_56(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_55(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_57(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_56(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_58(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_57(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_59(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_58(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_60(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_59(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_61(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_60(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_62(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_61(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_63(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_62(f, t, __VA_ARGS__)
#define TARNWICK_INTERNAL_MAP_64(f, t, x, ...) f(t, x), TARNWICK_INTERNAL_MAP_63(f, t, __VA_ARGS__)
/// \endcond

#endif
