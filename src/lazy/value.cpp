// The lazy reader's handles: values, arrays, objects, fields and documents.
// Each accessor checks that its handle is usable, then reads at its entry
// through the cursor.

#include "tarnwick/lazy.h"

#include <cstring>

#include "generic/json_pointer.h"
#include "lazy/cursor.h"
#include "tarnwick/numbers.h"

namespace tarnwick {
namespace lazy {

using internal::cursor;
using internal::make_result;
using internal::no_entry;

namespace {

// ---- Kinds and numbers ----

enum class shape { string, array, object, true_atom, false_atom, null_atom, number, invalid };

shape shape_of(uint8_t b) noexcept {
  switch (b) {
    case '"':
      return shape::string;
    case '[':
      return shape::array;
    case '{':
      return shape::object;
    case 't':
      return shape::true_atom;
    case 'f':
      return shape::false_atom;
    case 'n':
      return shape::null_atom;
    default:
      return (b == '-' || uint8_t(b - '0') <= 9) ? shape::number : shape::invalid;
  }
}

bool is_scalar(shape s) noexcept { return s != shape::array && s != shape::object && s != shape::invalid; }


struct number_reading {
  error_code error;
  uint64_t words[2];
};

}  // namespace

// ---- value ----

#define TARNWICK_LAZY_PROLOGUE(type, fail_value)                              \
  if (frame_ == nullptr) return make_result<type>(fail_value, frameless_error()); \
  cursor& c = cursor::of(frame_->core);                                          \
  if (const error_code usable = c.check(*this); usable != SUCCESS)           \
    return make_result<type>(fail_value, usable);

tarnwick_result<json_type> value::checked_type() const noexcept {
  TARNWICK_LAZY_PROLOGUE(json_type, json_type::null)
  const uint8_t t = internal::value_start.v[c.byte_at(start_)];
  if (t == 0) return {json_type::null, TAPE_ERROR};
  return {static_cast<json_type>(t - 1), SUCCESS};
}

tarnwick_result<dom::element_kind> value::kind() const noexcept {
  TARNWICK_LAZY_PROLOGUE(dom::element_kind, dom::kind_null)
  switch (shape_of(c.byte_at(start_))) {
    case shape::string:
      return {dom::kind_string, SUCCESS};
    case shape::array:
      return {dom::kind_array, SUCCESS};
    case shape::object:
      return {dom::kind_object, SUCCESS};
    case shape::true_atom:
      return {dom::kind_bool, c.atom(start_, "true", 4, T_ATOM_ERROR)};
    case shape::false_atom:
      return {dom::kind_bool, c.atom(start_, "false", 5, F_ATOM_ERROR)};
    case shape::null_atom:
      return {dom::kind_null, c.atom(start_, "null", 4, N_ATOM_ERROR)};
    case shape::number: {
      uint64_t words[2];
      const error_code error = c.number(start_, words);
      if (error == BIGINT_ERROR && c.keep_big_integers) {
        if (!big_integer_ends_well(c, start_)) return {dom::kind_null, NUMBER_ERROR};
        return {dom::kind_big_integer, SUCCESS};
      }
      if (error != SUCCESS) return {dom::kind_null, error};
      return {static_cast<dom::element_kind>(words[0] >> 56), SUCCESS};
    }
    case shape::invalid:
      break;
  }
  return {dom::kind_null, TAPE_ERROR};
}

namespace {

// The number at the value, or INCORRECT_TYPE for another kind.
error_code read_number(cursor& c, uint32_t entry, uint64_t* words) noexcept {
  const shape s = shape_of(c.byte_at(entry));
  if (s == shape::invalid) return TAPE_ERROR;
  if (s != shape::number) return INCORRECT_TYPE;
  const error_code error = c.number(entry, words);
  // A kept big integer is a kind of its own, not a number of 64 bits.
  if (error == BIGINT_ERROR && c.keep_big_integers) {
    return big_integer_ends_well(c, entry) ? INCORRECT_TYPE : NUMBER_ERROR;
  }
  return error;
}

}  // namespace

tarnwick_result<int64_t> value::checked_int64() const noexcept {
  TARNWICK_LAZY_PROLOGUE(int64_t, 0)
  uint64_t w[2];
  const error_code error = read_number(c, start_, w);
  if (error != SUCCESS) return {0, error};
  if (w[0] == dom::tape_word(dom::tag_int64)) return {static_cast<int64_t>(w[1]), SUCCESS};
  if (w[0] == dom::tape_word(dom::tag_uint64)) {
    if (w[1] > 9223372036854775807ull) return {0, NUMBER_OUT_OF_RANGE};
    return {static_cast<int64_t>(w[1]), SUCCESS};
  }
  return {0, INCORRECT_TYPE};
}

tarnwick_result<uint64_t> value::checked_uint64() const noexcept {
  TARNWICK_LAZY_PROLOGUE(uint64_t, 0)
  uint64_t w[2];
  const error_code error = read_number(c, start_, w);
  if (error != SUCCESS) return {0, error};
  if (w[0] == dom::tape_word(dom::tag_uint64)) return {w[1], SUCCESS};
  if (w[0] == dom::tape_word(dom::tag_int64)) {
    if (static_cast<int64_t>(w[1]) < 0) return {0, NUMBER_OUT_OF_RANGE};
    return {w[1], SUCCESS};
  }
  return {0, INCORRECT_TYPE};
}

tarnwick_result<double> value::checked_double() const noexcept {
  TARNWICK_LAZY_PROLOGUE(double, 0.0)
  uint64_t w[2];
  const error_code error = read_number(c, start_, w);
  if (error != SUCCESS) return {0.0, error};
  if (w[0] == dom::tape_word(dom::tag_double)) {
    double d;
    std::memcpy(&d, &w[1], sizeof d);
    return {d, SUCCESS};
  }
  if (w[0] == dom::tape_word(dom::tag_uint64)) return {static_cast<double>(w[1]), SUCCESS};
  return {static_cast<double>(static_cast<int64_t>(w[1])), SUCCESS};
}

tarnwick_result<bool> value::as_bool() const noexcept {
  TARNWICK_LAZY_PROLOGUE(bool, false)
  switch (shape_of(c.byte_at(start_))) {
    case shape::true_atom:
      return {true, c.atom(start_, "true", 4, T_ATOM_ERROR)};
    case shape::false_atom:
      return {false, c.atom(start_, "false", 5, F_ATOM_ERROR)};
    case shape::invalid:
      return {false, TAPE_ERROR};
    default:
      return {false, INCORRECT_TYPE};
  }
}

bool value::is_null() const noexcept {
  if (frame_ == nullptr) return false;
  cursor& c = cursor::of(frame_->core);
  if (c.check(*this) != SUCCESS) return false;
  return c.byte_at(start_) == 'n' && c.atom(start_, "null", 4, N_ATOM_ERROR) == SUCCESS;
}

tarnwick_result<std::string_view> value::checked_string() const noexcept {
  TARNWICK_LAZY_PROLOGUE(std::string_view, std::string_view())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::string) return {std::string_view(), s == shape::invalid ? TAPE_ERROR : INCORRECT_TYPE};
  error_code error;
  const std::string_view out = c.string(start_, true, error);
  return {out, error};
}

tarnwick_result<std::string_view> value::as_big_integer() const noexcept {
  TARNWICK_LAZY_PROLOGUE(std::string_view, std::string_view())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::number) return {std::string_view(), s == shape::invalid ? TAPE_ERROR : INCORRECT_TYPE};
  uint64_t w[2];
  const error_code error = c.number(start_, w);
  if (error == SUCCESS) return {std::string_view(), INCORRECT_TYPE};
  if (error != BIGINT_ERROR || !c.keep_big_integers) return {std::string_view(), error};
  if (!big_integer_ends_well(c, start_)) return {std::string_view(), NUMBER_ERROR};
  const uint8_t* begin = c.buf + c.idx[start_];
  const uint8_t* p = begin + 1;
  const uint8_t* end = c.buf + c.len;
  while (p < end && uint8_t(*p - '0') <= 9) ++p;
  return {std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(p - begin)),
          SUCCESS};
}

bool value::is_kept_big_integer() const noexcept {
  const auto k = kind();
  return k.error == SUCCESS && k.value == dom::kind_big_integer;
}

tarnwick_result<double> value::big_integer_as_double() const noexcept {
  const auto digits = as_big_integer();
  if (digits.error != SUCCESS) return {0.0, digits.error};
  const double d = tarnwick::internal::from_chars(digits.value.data(),
                                                  digits.value.data() + digits.value.size());
  if (d - d != 0.0) return {0.0, NUMBER_OUT_OF_RANGE};  // beyond the largest double
  return {d, SUCCESS};
}

namespace {

// The error for a container accessor on a value of another shape.
error_code wrong_shape(shape s, uint32_t depth) noexcept {
  if (s == shape::invalid) return TAPE_ERROR;
  if (depth == 0 && is_scalar(s)) return SCALAR_DOCUMENT_AS_VALUE;
  return INCORRECT_TYPE;
}

}  // namespace

tarnwick_result<array> value::checked_array() const noexcept {
  TARNWICK_LAZY_PROLOGUE(array, array())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::array) return make_result(array(), wrong_shape(s, depth()));
  return make_result(array(*this), SUCCESS);
}

tarnwick_result<object> value::checked_object() const noexcept {
  TARNWICK_LAZY_PROLOGUE(object, object())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::object) return make_result(object(), wrong_shape(s, depth()));
  return make_result(object(*this), SUCCESS);
}

#undef TARNWICK_LAZY_PROLOGUE

// Results with a base class need their own prologue.
#define TARNWICK_LAZY_VALUE_PROLOGUE()                                    \
  if (frame_ == nullptr) return make_result(value(), frameless_error()); \
  cursor& c = cursor::of(frame_->core);                                  \
  if (const error_code usable = c.check(*this); usable != SUCCESS)       \
    return make_result(value(), usable);

namespace {

// Compares the key whose quote is at `k` with `wanted`. `plain`: `wanted`
// holds no backslash and no quote, so raw bytes equal to it followed by a
// quote are the whole key, unescaped.
error_code key_equals(cursor& c, uint32_t k, std::string_view wanted, bool plain,
                      bool& equal) noexcept {
  const uint8_t* raw = c.buf + c.idx[k] + 1;
  // From after the quote to the ':' entry: the content, its closing quote
  // and any whitespace.
  const size_t room = c.idx[k + 1] - c.idx[k] - 1;
  if (wanted.size() >= room) {
    equal = false;
    return SUCCESS;
  }
  if (plain) {
    // Most keys passed differ at their first byte, and one that does not
    // start with an escape then differs once unescaped too.
    if (!wanted.empty() && raw[0] != static_cast<uint8_t>(wanted[0]) && raw[0] != '\\') {
      equal = false;
      return SUCCESS;
    }
    if (std::memcmp(raw, wanted.data(), wanted.size()) == 0 && raw[wanted.size()] == '"') {
      equal = true;
      return SUCCESS;
    }
    // Written with escapes, the key may still be equal once unescaped.
    if (std::memchr(raw, '\\', room) == nullptr) {
      equal = false;
      return SUCCESS;
    }
  }
  error_code error;
  const std::string_view key = c.string(k, false, error);
  if (error != SUCCESS) return error;
  equal = key == wanted;
  return SUCCESS;
}

// Forward search in the object at `start` (open at `level`, cursor in state
// A or C there) for `wanted`, looking at keys before entry `limit` only.
// Found: the cursor stands at the value (state B). Not found: at the
// closing brace, or at `limit`.
error_code scan_fields(cursor& c, uint32_t start, uint32_t level, uint32_t limit,
                       std::string_view wanted, bool plain, uint32_t& found) noexcept {
  for (;;) {
    uint32_t k;
    if (c.pos >= c.count) return c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    const uint8_t b = c.byte_at(c.pos);
    if (c.pos == start + 1) {
      if (b == '}') return NO_SUCH_FIELD;
      k = c.pos;
    } else if (b == ',') {
      k = c.pos + 1;
    } else if (b == '}') {
      return NO_SUCH_FIELD;
    } else {
      return c.fail(TAPE_ERROR);
    }
    if (k >= limit) return NO_SUCH_FIELD;
    const error_code at_field = c.field_start(k);
    if (at_field != SUCCESS) return c.fail(at_field);
    bool equal = false;
    const error_code error = key_equals(c, k, wanted, plain, equal);
    if (error != SUCCESS) return c.fail(error);
    c.pos = k + 2;
    c.closed = no_entry;
    if (equal) {
      found = k + 2;
      return SUCCESS;
    }
    const error_code skipped = c.skip_value();
    if (skipped != SUCCESS) return skipped;
    (void)level;
  }
}

}  // namespace

tarnwick_result<value> value::find_field(std::string_view key) const noexcept {
  TARNWICK_LAZY_VALUE_PROLOGUE()
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::object) return make_result(value(), wrong_shape(s, depth()));
  error_code error = c.enter(*this, false);
  if (error != SUCCESS) return make_result(value(), error);
  const uint32_t level = depth() + 1;
  bool plain = true;
  for (const char ch : key) {
    if (ch == '\\' || ch == '"') plain = false;
  }
  // Where the search started, when not at the first field: the wrapped
  // search stops there.
  uint32_t stop = no_entry;
  if (c.pos != start_ + 1) {
    if (c.pos >= c.count) return make_result(value(), c.fail(INCOMPLETE_ARRAY_OR_OBJECT));
    const uint8_t b = c.byte_at(c.pos);
    if (b != ',' && b != '}') {
      error = c.skip_value();
      if (error != SUCCESS) return make_result(value(), error);
    }
    stop = c.pos;
  }
  uint32_t found = 0;
  error = scan_fields(c, start_, level, no_entry, key, plain, found);
  if (error == NO_SUCH_FIELD && stop != no_entry) {
    c.pos = start_ + 1;
    c.closed = no_entry;
    error = scan_fields(c, start_, level, stop, key, plain, found);
    if (error == NO_SUCH_FIELD) c.pos = stop;
  }
  if (error != SUCCESS) return make_result(value(), error);
  return make_result(c.make(found, level), SUCCESS);
}

tarnwick_result<value> value::operator[](std::string_view key) const noexcept {
  return find_field(key);
}

tarnwick_result<value> value::at(size_t index) const noexcept {
  TARNWICK_LAZY_VALUE_PROLOGUE()
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::array) return make_result(value(), wrong_shape(s, depth()));
  error_code error = c.enter(*this, false);
  if (error != SUCCESS) return make_result(value(), error);
  const uint32_t level = depth() + 1;
  // k: the index of the element at the cursor (state B) or of the one just
  // passed (state C).
  uint64_t k = 0;
  bool after = false;
  if (c.pos != start_ + 1) {
    if (c.pos >= c.count) return make_result(value(), c.fail(INCOMPLETE_ARRAY_OR_OBJECT));
    const uint8_t b = c.byte_at(c.pos);
    after = b == ',' || b == ']';
    k = c.element_index[level];
  }
  if (k == no_entry || index < k || (after && index == k)) {
    c.pos = start_ + 1;
    c.closed = no_entry;
    k = 0;
    after = false;
  }
  for (;;) {
    if (c.pos >= c.count) return make_result(value(), c.fail(INCOMPLETE_ARRAY_OR_OBJECT));
    const uint8_t b = c.byte_at(c.pos);
    if (!after) {
      if (c.pos == start_ + 1 && b == ']') return make_result(value(), INDEX_OUT_OF_BOUNDS);
      if (internal::value_start.v[b] == 0) return make_result(value(), c.fail(TAPE_ERROR));
      c.element_index[level] = static_cast<uint32_t>(k);
      if (k == index) return make_result(c.make(c.pos, level), SUCCESS);
      error = c.skip_value();
      if (error != SUCCESS) return make_result(value(), error);
      after = true;
      continue;
    }
    if (b == ',') {
      ++c.pos;
      c.closed = no_entry;
      ++k;
      after = false;
      continue;
    }
    if (b == ']') return make_result(value(), INDEX_OUT_OF_BOUNDS);
    return make_result(value(), c.fail(TAPE_ERROR));
  }
}

tarnwick_result<value> value::at_pointer(std::string_view pointer) const noexcept {
  TARNWICK_LAZY_VALUE_PROLOGUE()
  tarnwick::internal::json_pointer_reader reader(pointer);
  if (reader.error() != SUCCESS) return make_result(value(), reader.error());
  // Room for one decoded token: decoding never lengthens.
  char* room = reinterpret_cast<char*>(c.scratch_room(pointer.size() + 1));
  if (room == nullptr) return make_result(value(), MEMALLOC);
  value current = *this;
  tarnwick::internal::pointer_token token;
  while (reader.next(token)) {
    const shape s = shape_of(c.byte_at(current.start_));
    tarnwick_result<value> next;
    if (s == shape::object) {
      const std::string_view key =
          token.escaped() ? std::string_view(room, token.decode(room)) : token.raw();
      next = current.find_field(key);
    } else if (s == shape::array) {
      const tarnwick::internal::pointer_index index = token.index();
      if (index.kind == tarnwick::internal::pointer_index_kind::not_an_index) {
        return make_result(value(), INVALID_JSON_POINTER);
      }
      if (index.kind == tarnwick::internal::pointer_index_kind::past_the_end) {
        return make_result(value(), INDEX_OUT_OF_BOUNDS);
      }
      next = current.at(index.value);
    } else {
      return make_result(value(), wrong_shape(s, current.depth()));
    }
    if (next.error != SUCCESS) return next;
    current = next.value;
  }
  return make_result(current, SUCCESS);
}

#undef TARNWICK_LAZY_VALUE_PROLOGUE

tarnwick_result<std::string_view> value::source() const noexcept {
  if (frame_ == nullptr) return {std::string_view(), frameless_error()};
  cursor& c = cursor::of(frame_->core);
  if (const error_code usable = c.check(*this); usable != SUCCESS) return {std::string_view(), usable};
  const size_t begin = c.idx[start_];
  size_t end;
  const uint8_t b = c.byte_at(start_);
  if (b == '[' || b == '{') {
    uint32_t after = 0;
    const error_code error = c.container_end(start_, after);
    if (error != SUCCESS) return {std::string_view(), error};
    end = c.idx[after - 1] + 1;
  } else {
    end = begin + c.run_length(start_);
    while (end > begin + 1 && internal::is_whitespace(c.buf[end - 1])) --end;
  }
  return {std::string_view(reinterpret_cast<const char*>(c.buf) + begin, end - begin), SUCCESS};
}

tarnwick_result<size_t> value::count() const noexcept {
  if (frame_ == nullptr) return {0, frameless_error()};
  cursor& c = cursor::of(frame_->core);
  if (const error_code usable = c.check(*this); usable != SUCCESS) return {0, usable};
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::array && s != shape::object) return {0, wrong_shape(s, depth())};
  const bool fields = s == shape::object;
  const uint8_t close = fields ? '}' : ']';
  // The container's own grammar is read (keys, colons, commas, its closing
  // bracket); its children are skipped, checked for balance only.
  uint32_t p = start_ + 1;
  if (p >= c.count) return {0, INCOMPLETE_ARRAY_OR_OBJECT};
  if (c.byte_at(p) == close) return {0, SUCCESS};
  size_t children = 0;
  for (;;) {
    if (fields) {
      const error_code at_field = c.field_start(p);
      if (at_field != SUCCESS) return {0, at_field};
      p += 2;
    }
    if (p >= c.count) return {0, INCOMPLETE_ARRAY_OR_OBJECT};
    const uint8_t b = c.byte_at(p);
    if (b == '[' || b == '{') {
      uint32_t end = 0;
      const error_code error = c.container_end(p, end);
      if (error != SUCCESS) return {0, error};
      p = end;
    } else if (internal::value_start.v[b] == 0) {
      return {0, TAPE_ERROR};
    } else {
      ++p;
    }
    ++children;
    if (p >= c.count) return {0, INCOMPLETE_ARRAY_OR_OBJECT};
    const uint8_t after = c.byte_at(p);
    if (after == ',') {
      ++p;
      continue;
    }
    if (after == close) return {children, SUCCESS};
    return {0, TAPE_ERROR};
  }
}

// ---- array ----

namespace {

// Moves the cursor, inside the container open at `level`, past its child
// at `current` to the separator after it.
error_code step_past_child(cursor& c, uint32_t level, uint32_t current) noexcept {
  if (c.depth > level) {
    if (c.open[level + 1] == current) return c.leave_to(level);
    c.close_to(level);
  } else if (c.pos == current) {
    return c.skip_value();
  } else if (c.closed == current) {
    return SUCCESS;
  }
  // The program moved elsewhere in the container meanwhile: the element
  // count of this level no longer describes the cursor.
  c.element_index[level] = no_entry;
  c.pos = current;
  c.closed = no_entry;
  return c.skip_value();
}

// Whether an iterator's container is still open on the cursor's path.
error_code iterator_usable(const cursor& c, const internal::frame_record* frame,
                           uint32_t serial) noexcept {
  if (c.broken != SUCCESS) return c.broken;
  if (frame->live != serial) return OUT_OF_ORDER_ITERATION;
  return SUCCESS;
}

}  // namespace

array::iterator array::checked_begin() const noexcept {
  iterator it;
  it.start_ = handle_.start_;
  it.done_ = false;
  if (handle_.frame_ == nullptr) {
    it.error_ = handle_.frameless_error();
    return it;
  }
  it.level_ = handle_.depth() + 1;
  cursor& c = cursor::of(handle_.frame_->core);
  error_code error = c.check(handle_);
  if (error == SUCCESS) error = c.enter(handle_, true);
  if (error != SUCCESS) {
    it.error_ = error;
    return it;
  }
  it.frame_ = c.frames + it.level_;
  it.serial_ = it.frame_->live;
  if (c.pos >= c.count) {
    it.error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return it;
  }
  const uint8_t b = c.byte_at(c.pos);
  if (b == ']') {
    c.close_to(handle_.depth());
    ++c.pos;
    c.closed = handle_.start_;
    it.done_ = true;
    return it;
  }
  if (internal::value_start.v[b] == 0) {
    it.error_ = c.fail(TAPE_ERROR);
    return it;
  }
  it.current_ = c.pos;
  return it;
}

void array::iterator::advance() noexcept {
  if (error_ != SUCCESS) {
    done_ = true;
    return;
  }
  if (done_) return;
  cursor& c = cursor::of(frame_->core);
  error_code error = iterator_usable(c, frame_, serial_);
  if (error == SUCCESS) error = step_past_child(c, level_, current_);
  if (error != SUCCESS) {
    error_ = error;
    return;
  }
  if (c.pos >= c.count) {
    error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return;
  }
  const uint8_t b = c.byte_at(c.pos);
  if (b == ',') {
    ++c.pos;
    if (c.pos >= c.count) {
      error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
      return;
    }
    if (internal::value_start.v[c.byte_at(c.pos)] == 0) {
      error_ = c.fail(TAPE_ERROR);
      return;
    }
    current_ = c.pos;
    c.element_index[level_] = no_entry;
    c.closed = no_entry;
    return;
  }
  if (b == ']') {
    c.close_to(level_ - 1);
    ++c.pos;
    c.closed = start_;
    done_ = true;
    return;
  }
  error_ = c.fail(TAPE_ERROR);
}

// ---- object ----

object::iterator object::checked_begin() const noexcept {
  iterator it;
  it.start_ = handle_.start_;
  it.done_ = false;
  if (handle_.frame_ == nullptr) {
    it.error_ = handle_.frameless_error();
    return it;
  }
  it.level_ = handle_.depth() + 1;
  cursor& c = cursor::of(handle_.frame_->core);
  error_code error = c.check(handle_);
  if (error == SUCCESS) error = c.enter(handle_, true);
  if (error != SUCCESS) {
    it.error_ = error;
    return it;
  }
  it.frame_ = c.frames + it.level_;
  it.serial_ = it.frame_->live;
  const uint32_t k = c.pos;
  if (k >= c.count) {
    it.error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return it;
  }
  if (c.byte_at(k) == '}') {
    c.close_to(handle_.depth());
    ++c.pos;
    c.closed = handle_.start_;
    it.done_ = true;
    return it;
  }
  if (const error_code at_field = c.field_start(k); at_field != SUCCESS) {
    it.error_ = c.fail(at_field);
    return it;
  }
  it.current_ = k + 2;
  c.pos = k + 2;
  return it;
}


void object::iterator::advance() noexcept {
  if (error_ != SUCCESS) {
    done_ = true;
    return;
  }
  if (done_) return;
  cursor& c = cursor::of(frame_->core);
  error_code error = iterator_usable(c, frame_, serial_);
  if (error == SUCCESS) error = step_past_child(c, level_, current_);
  if (error != SUCCESS) {
    error_ = error;
    return;
  }
  if (c.pos >= c.count) {
    error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return;
  }
  const uint8_t b = c.byte_at(c.pos);
  if (b == ',') {
    const uint32_t k = c.pos + 1;
    if (const error_code at_field = c.field_start(k); at_field != SUCCESS) {
      error_ = c.fail(at_field);
      return;
    }
    current_ = k + 2;
    c.pos = k + 2;
    c.closed = no_entry;
    return;
  }
  if (b == '}') {
    c.close_to(level_ - 1);
    ++c.pos;
    c.closed = start_;
    done_ = true;
    return;
  }
  error_ = c.fail(TAPE_ERROR);
}

// ---- field ----

tarnwick_result<std::string_view> field::key() const noexcept {
  if (key_.frame_ == nullptr) return {std::string_view(), key_.frameless_error()};
  const cursor& c = cursor::of(key_.frame_->core);
  if (const error_code usable = c.check(key_); usable != SUCCESS) return {std::string_view(), usable};
  // The closing quote is the last byte before the ':' entry that is not
  // whitespace.
  const size_t begin = c.idx[key_.start_] + 1;
  size_t end = c.idx[key_.start_ + 1];
  while (end > begin && c.buf[end - 1] != '"') --end;
  return {std::string_view(reinterpret_cast<const char*>(c.buf) + begin, end - 1 - begin), SUCCESS};
}



// ---- document ----

error_code document::at_end() const noexcept {
  if (frame_ == nullptr) return frameless_error();
  cursor& c = cursor::of(frame_->core);
  error_code error = c.check(*this);
  if (error == SUCCESS) error = c.move_past(*this);
  if (error != SUCCESS) return error;
  const bool ends_well = c.in_stream ? internal::may_follow_document(c, c.pos) : c.pos == c.count;
  if (ends_well) return SUCCESS;
  c.fault_offset = c.offset_of(c.pos, TRAILING_CONTENT);
  return TRAILING_CONTENT;
}

error_code document::validate() const noexcept {
  if (frame_ == nullptr) return frameless_error();
  cursor& c = cursor::of(frame_->core);
  // Independent of where the cursor is (and of a fault the cursor has
  // kept): only a handle of another document is refused.
  const bool current = frame_ == c.frames && serial_ == c.document_serial;
  if (!current) return OUT_OF_ORDER_ITERATION;
  uint32_t end = 0;
  error_code error = internal::validate_document(c, start_, end);
  if (error == SUCCESS) {
    const bool ends_well = c.in_stream ? internal::may_follow_document(c, end) : end == c.count;
    if (!ends_well) error = TRAILING_CONTENT;
  }
  if (error != SUCCESS) c.fault_offset = c.offset_of(end, error);
  return error;
}
}  // namespace lazy
}  // namespace tarnwick
