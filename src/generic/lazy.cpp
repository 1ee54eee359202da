// The lazy reader: the cursor, the value handles and the parser. Values are
// read straight from the input through the kernel's parser object (its
// number parser and unescaper); nothing here converts a number or a string
// by itself.

#include "tarnwick/lazy.h"

#include <cstring>

#include "foundation/allocation.h"
#include "foundation/kernels.h"
#include "generic/lazy_cursor.h"
#include "generic/json_pointer.h"
#include "tarnwick/numbers.h"

namespace tarnwick {
namespace lazy {
namespace internal {

// ---- Tables ----

namespace {

constexpr byte_delta_table make_bracket_delta() {
  byte_delta_table t{};
  t.v[uint8_t('[')] = 1;
  t.v[uint8_t('{')] = 1;
  t.v[uint8_t(']')] = -1;
  t.v[uint8_t('}')] = -1;
  return t;
}

constexpr byte_flag_table make_value_start() {
  byte_flag_table t{};
  for (const char c : {'"', '[', '{', 't', 'f', 'n', '-'}) t.v[static_cast<uint8_t>(c)] = 1;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = 1;
  return t;
}

bool is_whitespace(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Bytes that cannot begin a value and end or separate one instead.
bool is_separator(uint8_t c) noexcept {
  return c == ',' || c == ':' || c == ']' || c == '}';
}

}  // namespace

const byte_delta_table bracket_delta = make_bracket_delta();
const byte_flag_table value_start = make_value_start();

// ---- Setup ----

cursor::~cursor() {
  release_strings(false);
  delete[] open;
  delete[] element_index;
  delete[] level_is_array;
  delete[] scratch;
  delete[] input_copy;
}

error_code cursor::set_depth(size_t levels) noexcept {
  // Levels 1 to `levels` - 1 may be entered and level 0 is the document;
  // two entries to spare.
  if (levels > SIZE_MAX / 8 - 2) return MEMALLOC;
  uint32_t* new_open = tarnwick::internal::new_array<uint32_t>(levels + 2);
  uint32_t* new_index = tarnwick::internal::new_array<uint32_t>(levels + 2);
  uint8_t* new_kinds = tarnwick::internal::new_array<uint8_t>(levels + 2);
  if (new_open == nullptr || new_index == nullptr || new_kinds == nullptr) {
    delete[] new_open;
    delete[] new_index;
    delete[] new_kinds;
    return MEMALLOC;
  }
  delete[] open;
  delete[] element_index;
  delete[] level_is_array;
  open = new_open;
  element_index = new_index;
  level_is_array = new_kinds;
  max_depth = levels;
  depth_limit = static_cast<uint32_t>(levels > 0xFFFFFFFFu ? 0xFFFFFFFFu : levels);
  open[0] = no_entry;
  return SUCCESS;
}

void cursor::begin_document(uint32_t root_entry) noexcept {
  ++generation;
  root = root_entry;
  pos = root_entry;
  depth = 0;
  closed = no_entry;
  broken = SUCCESS;
  open[0] = no_entry;
  element_index[0] = no_entry;
  release_strings(true);
}

void cursor::release_strings(bool keep_first) noexcept {
  string_block* block = strings;
  if (keep_first && block != nullptr) {
    block->used = 0;
    block = block->next;
    strings->next = nullptr;
  } else {
    strings = nullptr;
  }
  while (block != nullptr) {
    string_block* next = block->next;
    delete[] reinterpret_cast<uint8_t*>(block);
    block = next;
  }
}

uint8_t* cursor::reserve(size_t bytes) noexcept {
  if (strings != nullptr && strings->capacity - strings->used >= bytes) {
    return strings->bytes() + strings->used;
  }
  // The first block holds every string of the input read once (unescaped
  // text is never longer than its source) plus the unescaper's block
  // overrun; more room is needed only when strings are read again.
  size_t capacity = len + 128;
  if (strings != nullptr && strings->capacity > capacity / 2) capacity = strings->capacity * 2;
  if (capacity < bytes) capacity = bytes;
  if (capacity > SIZE_MAX - sizeof(string_block)) return nullptr;
  uint8_t* memory = tarnwick::internal::new_array<uint8_t>(sizeof(string_block) + capacity);
  if (memory == nullptr) return nullptr;
  string_block* block = reinterpret_cast<string_block*>(memory);
  block->next = strings;
  block->capacity = capacity;
  block->used = 0;
  strings = block;
  return block->bytes();
}

uint8_t* cursor::scratch_room(size_t bytes) noexcept {
  if (scratch_capacity >= bytes) return scratch;
  uint8_t* grown = tarnwick::internal::new_array<uint8_t>(bytes);
  if (grown == nullptr) return nullptr;
  delete[] scratch;
  scratch = grown;
  scratch_capacity = bytes;
  return scratch;
}

// ---- Reading ----

error_code cursor::check(const value& v) const noexcept {
  if (broken != SUCCESS) return broken;
  if (v.generation_ != generation) return OUT_OF_ORDER_ITERATION;
  if (depth < v.depth_ || open[v.depth_] != v.parent_) return OUT_OF_ORDER_ITERATION;
  return SUCCESS;
}

error_code cursor::number(uint32_t entry, uint64_t* words) noexcept {
  const uint8_t* src = buf + idx[entry];
  if (entry + 1 < count) return kernel_parser->parse_number(src, words);
  // The number may end the input: the parser then reads it from a copy
  // followed by spaces, so nothing past the input decides its end.
  constexpr size_t spaces = 64;
  const size_t run = run_length(entry);
  uint8_t* copy = scratch_room(run + spaces);
  if (copy == nullptr) return MEMALLOC;
  std::memcpy(copy, src, run);
  std::memset(copy + run, ' ', spaces);
  return kernel_parser->parse_number(copy, words);
}

error_code cursor::atom(uint32_t entry, const char* text, size_t length,
                        error_code fault) const noexcept {
  const uint8_t* v = buf + idx[entry];
  const size_t rem = len - idx[entry];
  // Nothing at or past the end of the input is read: an atom that ends the
  // input is complete whatever the padding holds.
  if (rem < length + 1) {
    return rem == length && std::memcmp(v, text, length) == 0 ? SUCCESS : fault;
  }
  return std::memcmp(v, text, length) == 0 &&
                 tarnwick::internal::structural_or_whitespace_negated[v[length]] == 0
             ? SUCCESS
             : fault;
}

error_code cursor::string(uint32_t entry, bool keep, std::string_view& out) noexcept {
  // The closing quote lies before the next index, so the run bounds the
  // content; the unescaper stores whole blocks past its end.
  const size_t bound = run_length(entry);
  uint8_t* dst = reserve(bound + 64);
  if (dst == nullptr) return MEMALLOC;
  uint8_t* end = kernel_parser->parse_string(buf + idx[entry] + 1, dst, false);
  if (end == nullptr) return STRING_ERROR;
  const size_t length = static_cast<size_t>(end - dst);
  if (keep) commit(length);
  out = std::string_view(reinterpret_cast<const char*>(dst), length);
  return SUCCESS;
}

// ---- Moving ----

error_code cursor::close_containers(uint32_t from, uint32_t open_count,
                                    uint32_t& end) const noexcept {
  // Sixteen entries a step while they last. A step's depth changes are
  // summed from 0, beside its number of closing brackets, so that steps do
  // not wait on one another: a depth above that number cannot reach 0 inside
  // the step. Only a step where it might is redone entry by entry.
  const int8_t* delta = bracket_delta.v;
  const uint8_t* b = buf;
  // Walked by pointer: 32-bit entry numbers would cost an extension per
  // entry.
  const uint32_t* q = idx + from;
  const uint32_t* const last = idx + count;
  int32_t d = static_cast<int32_t>(open_count);
  while (last - q >= 16) {
    int32_t sum = 0;
    int32_t closing = 0;
    for (int k = 0; k < 16; ++k) {
      const int32_t step = delta[b[q[k]]];
      sum += step;
      closing += step < 0;
    }
    if (d <= closing) break;
    d += sum;
    q += 16;
  }
  while (q < last) {
    d += delta[b[*q++]];
    if (d == 0) {
      end = static_cast<uint32_t>(q - idx);
      return SUCCESS;
    }
  }
  return INCOMPLETE_ARRAY_OR_OBJECT;
}

error_code cursor::container_end(uint32_t start, uint32_t& end) const noexcept {
  return close_containers(start + 1, 1, end);
}

error_code cursor::field_start(uint32_t k) const noexcept {
  if (k >= count) return INCOMPLETE_ARRAY_OR_OBJECT;
  if (byte_at(k) != '"') return TAPE_ERROR;
  if (k + 2 >= count) return INCOMPLETE_ARRAY_OR_OBJECT;
  if (byte_at(k + 1) != ':' || value_start.v[byte_at(k + 2)] == 0) return TAPE_ERROR;
  return SUCCESS;
}

error_code cursor::skip_value() noexcept {
  if (pos >= count) return fail(INCOMPLETE_ARRAY_OR_OBJECT);
  const uint8_t b = byte_at(pos);
  if (b == '[' || b == '{') {
    uint32_t end;
    const error_code error = container_end(pos, end);
    if (error != SUCCESS) return fail(error);
    closed = pos;
    pos = end;
    return SUCCESS;
  }
  if (is_separator(b)) return fail(TAPE_ERROR);
  ++pos;
  closed = no_entry;
  return SUCCESS;
}

error_code cursor::leave_to(uint32_t level) noexcept {
  const uint32_t child = open[level + 1];
  uint32_t end = 0;
  const error_code error = close_containers(pos, depth - level, end);
  if (error != SUCCESS) return fail(error);
  pos = end;
  depth = level;
  closed = child;
  return SUCCESS;
}

error_code cursor::enter(const value& v, bool restart) noexcept {
  const uint32_t level = v.depth_ + 1;
  if (!restart && depth >= level && open[level] == v.start_) {
    return depth > level ? leave_to(level) : SUCCESS;
  }
  // As in stage 2, an empty container is a level like any other.
  if (level >= max_depth) return DEPTH_ERROR;
  // Whether the cursor stood at v in v's own container: then that level's
  // element index still describes where it is.
  const bool at_v = (depth == v.depth_ && (pos == v.start_ || closed == v.start_)) ||
                    (depth > v.depth_ && open[level] == v.start_);
  if (!at_v) element_index[v.depth_] = no_entry;
  depth = level;
  open[level] = v.start_;
  element_index[level] = 0;
  pos = v.start_ + 1;
  closed = no_entry;
  return SUCCESS;
}

error_code cursor::move_past(const value& v) noexcept {
  const uint32_t level = v.depth_ + 1;
  if (depth >= level && open[level] == v.start_) return leave_to(v.depth_);
  if (depth == v.depth_ && closed == v.start_) return SUCCESS;
  if (!(depth == v.depth_ && pos == v.start_)) element_index[v.depth_] = no_entry;
  depth = v.depth_;
  pos = v.start_;
  closed = no_entry;
  return skip_value();
}

// Whether the stream content at `entry` may follow a document.
bool may_follow_document(const cursor& c, uint32_t entry) noexcept {
  return entry >= c.count || !is_separator(c.byte_at(entry));
}

}  // namespace internal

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

// A big integer as the number parser left it (BIGINT_ERROR is decided
// after the digits, before the byte that follows them is tested): only
// digits, then a byte that may follow a number or the end of the input.
bool big_integer_ends_well(const cursor& c, uint32_t entry) noexcept {
  const uint8_t* begin = c.buf + c.idx[entry];
  const uint8_t* end = c.buf + c.len;
  const uint8_t* p = begin + (*begin == '-' ? 1 : 0);
  while (p < end && uint8_t(*p - '0') <= 9) ++p;
  return p == end || tarnwick::internal::structural_or_whitespace_negated[*p] == 0;
}

struct number_reading {
  error_code error;
  uint64_t words[2];
};

}  // namespace

// ---- value ----

#define TARNWICK_LAZY_PROLOGUE(type, fail_value)                              \
  if (error_ != SUCCESS) return make_result<type>(fail_value, error_);        \
  if (cursor_ == nullptr) return make_result<type>(fail_value, UNINITIALIZED); \
  cursor& c = cursor::of(cursor_);                                                       \
  if (const error_code usable = c.check(*this); usable != SUCCESS)           \
    return make_result<type>(fail_value, usable);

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
  if (error_ != SUCCESS || cursor_ == nullptr) return false;
  cursor& c = cursor::of(cursor_);
  if (c.check(*this) != SUCCESS) return false;
  return c.byte_at(start_) == 'n' && c.atom(start_, "null", 4, N_ATOM_ERROR) == SUCCESS;
}

tarnwick_result<std::string_view> value::as_string() const noexcept {
  TARNWICK_LAZY_PROLOGUE(std::string_view, std::string_view())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::string) return {std::string_view(), s == shape::invalid ? TAPE_ERROR : INCORRECT_TYPE};
  std::string_view out;
  const error_code error = c.string(start_, true, out);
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
  if (s != shape::array) return make_result(array(), wrong_shape(s, depth_));
  return make_result(array(*this), SUCCESS);
}

tarnwick_result<object> value::checked_object() const noexcept {
  TARNWICK_LAZY_PROLOGUE(object, object())
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::object) return make_result(object(), wrong_shape(s, depth_));
  return make_result(object(*this), SUCCESS);
}

#undef TARNWICK_LAZY_PROLOGUE

// Results with a base class need their own prologue.
#define TARNWICK_LAZY_VALUE_PROLOGUE()                                    \
  if (error_ != SUCCESS) return make_result(value(), error_);             \
  if (cursor_ == nullptr) return make_result(value(), UNINITIALIZED);     \
  cursor& c = cursor::of(cursor_);                                                   \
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
  std::string_view key;
  const error_code error = c.string(k, false, key);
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
  if (s != shape::object) return make_result(value(), wrong_shape(s, depth_));
  error_code error = c.enter(*this, false);
  if (error != SUCCESS) return make_result(value(), error);
  const uint32_t level = depth_ + 1;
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
  if (s != shape::array) return make_result(value(), wrong_shape(s, depth_));
  error_code error = c.enter(*this, false);
  if (error != SUCCESS) return make_result(value(), error);
  const uint32_t level = depth_ + 1;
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
      return make_result(value(), wrong_shape(s, current.depth_));
    }
    if (next.error != SUCCESS) return next;
    current = next.value;
  }
  return make_result(current, SUCCESS);
}

#undef TARNWICK_LAZY_VALUE_PROLOGUE

tarnwick_result<std::string_view> value::source() const noexcept {
  if (error_ != SUCCESS) return {std::string_view(), error_};
  if (cursor_ == nullptr) return {std::string_view(), UNINITIALIZED};
  cursor& c = cursor::of(cursor_);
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
  if (error_ != SUCCESS) return {0, error_};
  if (cursor_ == nullptr) return {0, UNINITIALIZED};
  cursor& c = cursor::of(cursor_);
  if (const error_code usable = c.check(*this); usable != SUCCESS) return {0, usable};
  const shape s = shape_of(c.byte_at(start_));
  if (s != shape::array && s != shape::object) return {0, wrong_shape(s, depth_)};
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
    c.depth = level;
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
error_code iterator_usable(const cursor& c, uint32_t generation, uint32_t level,
                           uint32_t start) noexcept {
  if (c.broken != SUCCESS) return c.broken;
  if (generation != c.generation) return OUT_OF_ORDER_ITERATION;
  if (c.depth < level || c.open[level] != start) return OUT_OF_ORDER_ITERATION;
  return SUCCESS;
}

}  // namespace

array::iterator array::checked_begin() const noexcept {
  iterator it;
  it.cursor_ = handle_.cursor_;
  it.start_ = handle_.start_;
  it.level_ = handle_.depth_ + 1;
  it.generation_ = handle_.generation_;
  it.done_ = false;
  if (handle_.error_ != SUCCESS) {
    it.error_ = handle_.error_;
    return it;
  }
  if (handle_.cursor_ == nullptr) {
    it.error_ = UNINITIALIZED;
    return it;
  }
  cursor& c = cursor::of(handle_.cursor_);
  error_code error = c.check(handle_);
  if (error == SUCCESS) error = c.enter(handle_, true);
  if (error != SUCCESS) {
    it.error_ = error;
    return it;
  }
  if (c.pos >= c.count) {
    it.error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return it;
  }
  const uint8_t b = c.byte_at(c.pos);
  if (b == ']') {
    c.depth = handle_.depth_;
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
  cursor& c = cursor::of(cursor_);
  error_code error = iterator_usable(c, generation_, level_, start_);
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
    c.depth = level_ - 1;
    ++c.pos;
    c.closed = start_;
    done_ = true;
    return;
  }
  error_ = c.fail(TAPE_ERROR);
}

// ---- object ----

object::iterator object::begin() const noexcept {
  iterator it;
  it.cursor_ = handle_.cursor_;
  it.start_ = handle_.start_;
  it.level_ = handle_.depth_ + 1;
  it.generation_ = handle_.generation_;
  it.done_ = false;
  if (handle_.error_ != SUCCESS) {
    it.error_ = handle_.error_;
    return it;
  }
  if (handle_.cursor_ == nullptr) {
    it.error_ = UNINITIALIZED;
    return it;
  }
  cursor& c = cursor::of(handle_.cursor_);
  error_code error = c.check(handle_);
  if (error == SUCCESS) error = c.enter(handle_, true);
  if (error != SUCCESS) {
    it.error_ = error;
    return it;
  }
  const uint32_t k = c.pos;
  if (k >= c.count) {
    it.error_ = c.fail(INCOMPLETE_ARRAY_OR_OBJECT);
    return it;
  }
  if (c.byte_at(k) == '}') {
    c.depth = handle_.depth_;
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

tarnwick_result<field> object::iterator::operator*() const noexcept {
  if (error_ != SUCCESS) return {field(), error_};
  const value key(cursor_, current_ - 2, level_, start_, generation_);
  const value v(cursor_, current_, level_, start_, generation_);
  return {field(key, v), SUCCESS};
}

void object::iterator::advance() noexcept {
  if (error_ != SUCCESS) {
    done_ = true;
    return;
  }
  if (done_) return;
  cursor& c = cursor::of(cursor_);
  error_code error = iterator_usable(c, generation_, level_, start_);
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
    c.depth = level_ - 1;
    ++c.pos;
    c.closed = start_;
    done_ = true;
    return;
  }
  error_ = c.fail(TAPE_ERROR);
}

// ---- field ----

tarnwick_result<std::string_view> field::key() const noexcept {
  if (key_.error_ != SUCCESS) return {std::string_view(), key_.error_};
  if (key_.cursor_ == nullptr) return {std::string_view(), UNINITIALIZED};
  const cursor& c = cursor::of(key_.cursor_);
  if (const error_code usable = c.check(key_); usable != SUCCESS) return {std::string_view(), usable};
  // The closing quote is the last byte before the ':' entry that is not
  // whitespace.
  const size_t begin = c.idx[key_.start_] + 1;
  size_t end = c.idx[key_.start_ + 1];
  while (end > begin && c.buf[end - 1] != '"') --end;
  return {std::string_view(reinterpret_cast<const char*>(c.buf) + begin, end - 1 - begin), SUCCESS};
}

tarnwick_result<std::string_view> field::unescaped_key() const noexcept {
  return key_.as_string();
}

tarnwick_result<lazy::value> field::value() const noexcept {
  return make_result(value_, value_.error_);
}

// ---- document ----

error_code document::at_end() const noexcept {
  if (error_ != SUCCESS) return error_;
  if (cursor_ == nullptr) return UNINITIALIZED;
  cursor& c = cursor::of(cursor_);
  error_code error = c.check(*this);
  if (error == SUCCESS) error = c.move_past(*this);
  if (error != SUCCESS) return error;
  if (c.in_stream) return internal::may_follow_document(c, c.pos) ? SUCCESS : TRAILING_CONTENT;
  return c.pos == c.count ? SUCCESS : TRAILING_CONTENT;
}

error_code document::validate() const noexcept {
  if (error_ != SUCCESS) return error_;
  if (cursor_ == nullptr) return UNINITIALIZED;
  cursor& c = cursor::of(cursor_);
  // Independent of where the cursor is (and of a fault the cursor has
  // kept): only a handle of another document is refused.
  const bool current = generation_ == c.generation ||
                       (c.broken != SUCCESS && generation_ == c.broken_generation);
  if (!current) return OUT_OF_ORDER_ITERATION;
  uint32_t end = 0;
  const error_code error = internal::validate_document(c, start_, end);
  if (error != SUCCESS) return error;
  if (c.in_stream) return internal::may_follow_document(c, end) ? SUCCESS : TRAILING_CONTENT;
  return end == c.count ? SUCCESS : TRAILING_CONTENT;
}

namespace internal {

namespace {

// A scalar as stage 2 checks it: at the root only '-' and digits go to the
// number parser, inside containers every byte up to '9' does (so '+' or
// '.' fail there as numbers).
error_code check_scalar(cursor& c, uint32_t entry, bool at_root) noexcept {
  const uint8_t b = c.byte_at(entry);
  switch (b) {
    case '"': {
      std::string_view text;
      return c.string(entry, false, text);
    }
    case 't':
      return c.atom(entry, "true", 4, T_ATOM_ERROR);
    case 'f':
      return c.atom(entry, "false", 5, F_ATOM_ERROR);
    case 'n':
      return c.atom(entry, "null", 4, N_ATOM_ERROR);
    default:
      break;
  }
  const bool number = at_root ? (b == '-' || uint8_t(b - '0') <= 9) : b <= '9';
  if (!number) return TAPE_ERROR;
  uint64_t words[2];
  const error_code error = c.number(entry, words);
  if (error == BIGINT_ERROR && c.keep_big_integers) {
    return big_integer_ends_well(c, entry) ? SUCCESS : NUMBER_ERROR;
  }
  return error;
}

}  // namespace

error_code validate_document(cursor& c, uint32_t root, uint32_t& end) noexcept {
  const uint32_t n = c.count;
  uint8_t* const is_array = c.level_is_array;
  const size_t limit = c.max_depth;
  uint32_t p = root;
  uint32_t depth = 0;
  error_code error = SUCCESS;
  uint8_t b;
  if (p >= n) return EMPTY;
  b = c.byte_at(p);
  if (b != '[' && b != '{') {
    end = p + 1;
    return check_scalar(c, p, true);
  }

open_container:
  // p is at b, an opening bracket. Empty containers, recognised one entry
  // ahead, take no stack entry, but they are a level like any other.
  if (p + 1 >= n) return INCOMPLETE_ARRAY_OR_OBJECT;
  if (depth + size_t{1} >= limit) return DEPTH_ERROR;
  if (c.byte_at(p + 1) == b + 2) {
    p += 2;
    goto after_value;
  }
  ++depth;
  is_array[depth] = b == '[';
  ++p;
  if (b == '[') goto element;

key:
  if (p >= n) return INCOMPLETE_ARRAY_OR_OBJECT;
  if (c.byte_at(p) != '"') return TAPE_ERROR;
  {
    std::string_view text;
    error = c.string(p, false, text);
    if (error != SUCCESS) return error;
  }
  ++p;
  if (p >= n) return INCOMPLETE_ARRAY_OR_OBJECT;
  if (c.byte_at(p) != ':') return TAPE_ERROR;
  ++p;

element:
  if (p >= n) return INCOMPLETE_ARRAY_OR_OBJECT;
  b = c.byte_at(p);
  if (b == '[' || b == '{') goto open_container;
  error = check_scalar(c, p, false);
  if (error != SUCCESS) return error;
  ++p;

after_value:
  if (depth == 0) {
    end = p;
    return SUCCESS;
  }
  if (p >= n) return INCOMPLETE_ARRAY_OR_OBJECT;
  b = c.byte_at(p);
  ++p;
  if (b == ',') {
    if (is_array[depth]) goto element;
    goto key;
  }
  if (b == (is_array[depth] ? ']' : '}')) {
    --depth;
    goto after_value;
  }
  return TAPE_ERROR;
}

}  // namespace internal

// ---- parser ----

parser::parser(size_t max_capacity, size_t max_depth) noexcept
    : parser(nullptr, max_capacity, max_depth) {}

parser::parser(const implementation* kernel, size_t max_capacity, size_t max_depth) noexcept
    : kernel_(kernel),
      max_capacity_(max_capacity < 0xFFFFFFFFull ? max_capacity : 0xFFFFFFFFull),
      max_depth_(max_depth) {}

parser::~parser() = default;
parser::parser(parser&& other) noexcept = default;
parser& parser::operator=(parser&& other) noexcept = default;

const implementation* parser::kernel() const noexcept {
  return kernel_ != nullptr ? kernel_ : get_active_implementation().load();
}

void parser::set_keep_big_integers(bool keep) noexcept {
  keep_big_integers_ = keep;
  if (state_) state_->keep_big_integers = keep;
}

error_code parser::prepare(size_t len) noexcept {
  if (len > max_capacity_) return CAPACITY;
  if (!state_) {
    cursor* state = tarnwick::internal::new_object<cursor>();
    if (state == nullptr) return MEMALLOC;
    state_.reset(state);
    if (state->set_depth(max_depth_) != SUCCESS) {
      state_.reset();
      return MEMALLOC;
    }
  }
  cursor& c = *state_;
  c.keep_big_integers = keep_big_integers_;
  if (!c.kernel_parser) {
    // A kernel this processor cannot execute would fault on its first
    // vector instruction.
    if (kernel_ != nullptr && !tarnwick::internal::can_run_on_this_processor(*kernel_)) {
      return UNSUPPORTED_ARCHITECTURE;
    }
    // Stage 2's depth arrays are not used here.
    const error_code error = kernel()->create_dom_parser_implementation(len, 1, c.kernel_parser);
    if (error != SUCCESS) {
      c.kernel_parser.reset();
      c.kernel = nullptr;
      return error;
    }
    c.kernel = c.kernel_parser.get();
    return SUCCESS;
  }
  tarnwick::internal::dom_parser_implementation& impl = *c.kernel_parser;
  if (len > impl.byte_capacity || impl.structural_positions == nullptr) {
    return impl.set_capacity(len);
  }
  return SUCCESS;
}

namespace {

// A UTF-8 byte-order mark, which parse() and parse_stream() skip as the
// full parse does.
size_t byte_order_mark(const uint8_t* buf, size_t len) noexcept {
  return len >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF ? 3 : 0;
}

}  // namespace

tarnwick_result<document> parser::parse_padded(const uint8_t* buf, size_t len) noexcept {
  const size_t mark = byte_order_mark(buf, len);
  buf += mark;
  len -= mark;
  // Whatever happens, handles of the previous document must not read the
  // index array that this stage 1 overwrites.
  if (state_) ++state_->generation;
  error_code error = prepare(len);
  if (error != SUCCESS) return make_result(document(), error);
  cursor& c = *state_;
  tarnwick::internal::dom_parser_implementation& impl = *c.kernel_parser;
  error = impl.stage1(buf, len, whole_input);
  if (error != SUCCESS) return make_result(document(), error);
  c.buf = buf;
  c.len = len;
  c.idx = impl.structural_positions;
  c.count = impl.structural_count;
  c.in_stream = false;
  c.begin_document(0);
  return make_result(document(c.make(0, 0)), SUCCESS);
}

tarnwick_result<document> parser::parse(const padded_string& input) noexcept {
  return parse_padded(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

tarnwick_result<document> parser::parse(const char* buf, size_t len) noexcept {
  error_code error = prepare(len);
  if (error != SUCCESS) return make_result(document(), error);
  cursor& c = *state_;
  ++c.generation;
  if (c.input_copy_capacity < len + TARNWICK_PADDING) {
    uint8_t* grown = tarnwick::internal::new_array<uint8_t>(len + TARNWICK_PADDING);
    if (grown == nullptr) return make_result(document(), MEMALLOC);
    delete[] c.input_copy;
    c.input_copy = grown;
    c.input_copy_capacity = len + TARNWICK_PADDING;
  }
  if (len != 0) std::memcpy(c.input_copy, buf, len);
  std::memset(c.input_copy + len, 0, TARNWICK_PADDING);
  return parse_padded(c.input_copy, len);
}

document_stream parser::parse_stream(const padded_string& input, size_t batch_size) noexcept {
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(input.data());
  const size_t mark = byte_order_mark(buf, input.size());
  // Offsets of the stream's documents still count from the buffer's start.
  document_stream stream(*this, buf, input.size(), batch_size);
  stream.batch_start_ = mark;
  return stream;
}

}  // namespace lazy

tarnwick_result<lazy::field>::operator lazy::field() const noexcept {
  if (error == SUCCESS) return value;
  return lazy::field(lazy::value().with_error(error), lazy::value().with_error(error));
}

}  // namespace tarnwick
