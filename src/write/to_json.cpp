// The compact writer: a parsed value back to JSON text without whitespace.
//
// The tape already lists every value in document order, so the writer is one
// forward walk over the value's tape words with no recursion: a bit per open
// container says whether it is an object (where every other string is a
// key), and the separators follow from what the next word is. The output is
// reserved once up front from the number of tape words; each value checks
// that its longest text fits before it writes, and in the rare case that it
// does not, the output grows to what the share of the tape written so far
// projects. A measuring walk over the tape before writing would size the
// text exactly but costs a quarter of the whole on structure-heavy documents:
// its switch over the tags mispredicts as often as the writer's does.
//
// The walk keeps its tape position, its output position and limit, and the
// open-container bits in registers; everything else (the string, the growth
// estimate, deep nesting) lives in a struct that only the out-of-line paths
// touch. A position spilled to the stack puts a store and a reload on the
// path from each value to the next, which cost a fifth of the time.
//
// String bytes are scanned and copied sixteen at a time (SSE2, part of
// every x86-64 processor; two general-purpose words elsewhere); the writer
// is baseline code like the rest of the host layer.

#include "tarnwick/to_json.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "write/json_text.h"
#include "generic/to_chars_room.h"

namespace tarnwick {
namespace {

using dom::document;
using dom::element;

// ---- Tape words ----

inline uint8_t tag_of(uint64_t word) noexcept { return static_cast<uint8_t>(word >> 56); }

// Integers, the escape check of sixteen bytes and the escapes' text are the
// shared ones of write/json_text.h.
using internal::write_escape;
using internal::write_int64;
using internal::write_uint64;

// A signed integer's text. Identifiers, the bulk of the integers in
// records, mostly have nine digits: that length is tested first, with one
// comparison (the unsigned difference also rejects negative values), before
// the general length search.
inline char* write_integer(char* o, uint64_t bits) noexcept {
  if (bits - 100000000u < 900000000u) return internal::digits_of<9>(o, bits);
  return write_int64(o, bits);
}

// The case of the walk for each tag a value's first word can have; 0
// (null) for the rest.
enum : uint8_t {
  case_index_null,
  case_index_container,
  case_index_string,
  case_index_int64,
  case_index_uint64,
  case_index_double,
  case_index_big_integer,
  case_index_true,
  case_index_false,
  value_case_count
};

struct value_case_table {
  uint8_t of[256];
  constexpr value_case_table() : of() {
    of[dom::tag_object_open] = case_index_container;
    of[dom::tag_array_open] = case_index_container;
    of[dom::tag_string] = case_index_string;
    of[dom::tag_int64] = case_index_int64;
    of[dom::tag_uint64] = case_index_uint64;
    of[dom::tag_double] = case_index_double;
    of[dom::tag_big_integer] = case_index_big_integer;
    of[dom::tag_true] = case_index_true;
    of[dom::tag_false] = case_index_false;
  }
};
constexpr value_case_table value_cases{};

// ---- Writing ----

// Room every value makes sure of before it writes: the longest scalar text
// (a double, 24 bytes) with a separator, the sixteen-byte stores of string
// copies that reach past their end, and the closing brackets that may follow
// it: up to 63 before the walk checks again (a word of open containers
// holds 63; the next word's return checks). A string asks for its own
// length on top.
constexpr size_t value_room = 128;

// Output bytes planned per tape word at first: structure-heavy documents
// write about 5, number-heavy ones 6 to 7, string-heavy ones 15 (and grow
// once).
constexpr size_t bytes_per_word = 8;

// With the string bytes known, the rest takes about 1.5 bytes a word
// (structure-heavy), 0.3 (string-heavy) or 6.3 (number-heavy): planned at 6
// beside the strings, and never below the plain estimate, which a
// number-heavy value (few string bytes) keeps.
constexpr size_t bytes_per_word_beside_strings = 6;

// How far the estimate looks for the value's first and last string.
constexpr ptrdiff_t string_search_words = 64;

// The first text size to plan for the tape words [first, stop). Strings
// and big integers keep their records in the string buffer in tape order,
// so the records from the value's first string to the end of its last one
// are about its string text. Those two are looked for near the ends only
// (a long run of numbers at an end falls back to the plain estimate). The
// backward search may take the second word of a number for a string's word:
// then the span is bounded by the buffer and only the estimate suffers.
// Out of line: it runs once, and inlined it moved the walk's hot loops to
// a layout measurably slower (5% on string-heavy text).
__attribute__((noinline)) size_t planned_size(const document& doc, const uint64_t* first, const uint64_t* stop) noexcept {
  const size_t words = static_cast<size_t>(stop - first);
  const auto holds_text = [](uint64_t word) {
    const uint8_t tag = tag_of(word);
    return tag == dom::tag_string || tag == dom::tag_big_integer;
  };
  const uint64_t* a = first;
  while (a < stop && a - first < string_search_words && !holds_text(*a)) {
    const uint8_t tag = tag_of(*a);
    a += (tag == dom::tag_int64 || tag == dom::tag_uint64 || tag == dom::tag_double) ? 2 : 1;
  }
  const uint64_t* b = stop;
  while (b > a && stop - b < string_search_words && !holds_text(b[-1])) --b;
  if (a >= stop || b <= a) return bytes_per_word * words + value_room;
  const size_t capacity = doc.string_capacity();
  const uint64_t begin = *a & dom::payload_mask;
  const uint64_t last = b[-1] & dom::payload_mask;
  if (last < begin || capacity < 4 || last > capacity - 4) return bytes_per_word * words + value_room;
  uint32_t length;
  std::memcpy(&length, doc.string_bytes + last, sizeof length);
  const uint64_t end = last + 4 + length;
  const uint64_t span = end <= capacity ? end - begin : capacity - begin;
  const size_t beside = bytes_per_word_beside_strings * words + static_cast<size_t>(span);
  const size_t plain = bytes_per_word * words;
  return (beside > plain ? beside : plain) + value_room;
}

// The output is zero-filled (the only way a string grows) a piece at a time,
// just ahead of the writer, so the fill stays in the first-level cache for
// the writes that follow and is never larger than the text by more than a
// piece.
constexpr size_t fill_piece = 16384;

// What the writer needs only now and then, kept out of the registers that
// the walk itself uses: the output string, where the text starts in it, the
// tape span (for growth estimates), the end of the string buffer (for reads
// of string tails), and the open containers beyond the innermost 63, in
// words of 63 as the walk keeps them (below), which only documents nested
// deeper than 63 levels ever touch.
struct writer_state {
  std::string* out;
  size_t start;
  char* base;  // &(*out)[start], renewed by every growth
  const uint64_t* first;
  const uint64_t* stop;
  const uint8_t* safe_end16;  // sixteen-byte loads from here on would leave the string buffer (null: none fits)
  std::vector<uint64_t> outer;
};

// The writer's position and the end of the zero-filled output after it.
struct room {
  char* o;
  char* limit;
};

// Makes room for `need` more bytes at o, the tape walk being at w. Within
// the capacity reserved it fills the next piece. Beyond it, the capacity
// grows to what the text would take if the rest of the tape wrote as much
// per word as the part done so far, with an eighth more, and at least half as
// much again as before, so that moving the text stays rare however the
// estimate errs.
__attribute__((noinline)) room grow(writer_state& st, char* o, size_t need, const uint64_t* w) {
  std::string& out = *st.out;
  const size_t used = static_cast<size_t>(o - st.base);
  const size_t size = out.size();
  const size_t want = size + (need > fill_piece ? need : fill_piece);
  if (want > out.capacity()) {
    size_t capacity = want;
    const uint64_t done = static_cast<uint64_t>(w - st.first);
    if (done > 0) {
      const double projected = static_cast<double>(used) / static_cast<double>(done) *
                               static_cast<double>(st.stop - st.first);
      const double padded = projected * 1.125 + static_cast<double>(st.start + need);
      if (padded < 1e18 && static_cast<size_t>(padded) > capacity) capacity = static_cast<size_t>(padded);
    }
    const size_t have = out.capacity();
    if (capacity < have + have / 2) capacity = have + have / 2;
    out.reserve(capacity);
  }
  out.resize(want);
  st.base = &out[st.start];
  return room{st.base + used, &out[0] + out.size()};
}

__attribute__((noinline)) void push_outer(writer_state& st, uint64_t levels) {
  st.outer.push_back(levels);
}

__attribute__((noinline)) uint64_t pop_outer(writer_state& st) noexcept {
  const uint64_t levels = st.outer.back();
  st.outer.pop_back();
  return levels;
}

// Makes sure `n` bytes are free at o.
#define TARNWICK_ROOM(n)                              \
  do {                                                \
    const size_t room_needed = (n);                   \
    if (static_cast<size_t>(limit - o) < room_needed) { \
      const room r = grow(st, o, room_needed, w);     \
      o = r.o;                                        \
      limit = r.limit;                                \
    }                                                 \
  } while (0)

// The walk's form: makes sure that `extra` bytes beyond a value's room
// are free at o.
#define TARNWICK_ROOM_BEYOND(extra)                                           \
  do {                                                                        \
    const size_t room_extra = (extra);                                        \
    if (reinterpret_cast<uintptr_t>(o) + room_extra > reinterpret_cast<uintptr_t>(room_end)) { \
      const room r = grow(st, o, room_extra + value_room, w);                 \
      o = r.o;                                                                \
      room_end = r.limit - value_room;                                        \
    }                                                                         \
  } while (0)

// The second byte of the two-byte escapes, by the byte escaped; 0 for the
// control bytes written as \u00XX. Only bytes that need an escape index it.
struct short_escape_table {
  char of[0x5D];
  constexpr short_escape_table() : of() {
    of[0x22] = '"';   // quotation mark
    of[0x5C] = '\\';  // backslash
    of[0x08] = 'b';
    of[0x0C] = 'f';
    of[0x0A] = 'n';
    of[0x0D] = 'r';
    of[0x09] = 't';
  }
};
constexpr short_escape_table short_escapes{};

// The rest of a string, from s to its end, when it holds a byte that needs
// an escape or ends too close to the end of the string buffer for
// sixteen-byte reads: plain runs sixteen bytes at a time as in write_string
// (byte by byte near the buffer's end), each escape with a room check of
// its own.
__attribute__((noinline, aligned(64))) room write_escaped(writer_state& st, char* o, char* limit,
                                             const uint8_t* s, const uint8_t* se,
                                             const uint64_t* w) {
  for (;;) {
    // The plain bytes up to the next escape, or to the end.
    for (;;) {
      const size_t left = static_cast<size_t>(se - s);
      if (left == 0) return room{o, limit};
      uint32_t mask;
      size_t step;
      if (left >= 16 || s <= st.safe_end16) {
        mask = internal::copy16_escape_mask(o, s);
        step = 16;
        if (left < 16) {
          mask &= (uint32_t{1} << left) - 1;
          step = left;
        }
      } else {
        const uint8_t b = *s;
        mask = (b < 0x20 || b == '"' || b == '\\') ? 1 : 0;
        *o = static_cast<char>(b);
        step = 1;
      }
      if (mask != 0) {
        const size_t clean = static_cast<size_t>(__builtin_ctz(mask));
        s += clean;
        o += clean;
        break;
      }
      s += step;
      o += step;
    }
    // At s is a byte that needs an escape, which writes up to five bytes
    // more than the room the string asked for. The usual ones (quotes,
    // backslashes, line breaks, tabs) take two bytes: their length is no
    // branch on which of them it is, and the output position does not wait
    // for a table.
    TARNWICK_ROOM(static_cast<size_t>(se - s) + 6 + value_room);
    const unsigned char c = *s++;
    const char second = short_escapes.of[c];
    if (second != 0) {
      o[0] = '\\';
      o[1] = second;
      o += 2;
    } else {
      o += write_escape(o, c);
    }
  }
}

// Writes the string of `length` bytes at s with its quotes. The caller made
// room for the string unchanged (length + value_room); escapes make their
// own. Out of line: the walk writes short strings itself, and this loop
// inlined kept so many values live that the walk's short paths spilled
// them to the stack.
__attribute__((noinline, aligned(64))) room write_string(writer_state& st, char* o, char* limit,
                                            const uint8_t* s, uint32_t length,
                                            const uint64_t* w) {
  const uint8_t* const se = s + length;
  *o++ = '"';
  // Sixteen bytes at a time: store them all, keep those before the first
  // byte that needs an escape. The last step reads and stores past the
  // string's end (inside the string buffer and the room asked for) and
  // keeps only the bytes that belong to it.
  for (;;) {
    const size_t left = static_cast<size_t>(se - s);
    if (left < 16) {
      if (left == 0) break;
      if (s > st.safe_end16) {
        const room r = write_escaped(st, o, limit, s, se, w);
        *r.o = '"';
        return room{r.o + 1, r.limit};
      }
      const uint32_t mask = internal::copy16_escape_mask(o, s) & ((uint32_t{1} << left) - 1);
      if (mask != 0) {
        const size_t clean = static_cast<size_t>(__builtin_ctz(mask));
        const room r = write_escaped(st, o + clean, limit, s + clean, se, w);
        *r.o = '"';
        return room{r.o + 1, r.limit};
      }
      o += left;
      break;
    }
    const uint32_t mask = internal::copy16_escape_mask(o, s);
    if (mask != 0) {
      const size_t clean = static_cast<size_t>(__builtin_ctz(mask));
      const room r = write_escaped(st, o + clean, limit, s + clean, se, w);
      *r.o = '"';
      return room{r.o + 1, r.limit};
    }
    s += 16;
    o += 16;
  }
  *o = '"';
  return room{o + 1, limit};
}

// The walk's speed moves by up to 6% with where its hot blocks fall
// against 64-byte lines (measured: the same code placed 16, 32 or 48 bytes
// further on), so it is not left to what is linked before it: the function
// starts on a line and, on x86-64, its body 16 bytes in, the placement that
// measured best on both structure-heavy and string-heavy text. The 16
// one-byte no-ops run once per call. The string helpers above start on a
// line for the same reason.
__attribute__((aligned(64))) void write_value(const element& value, std::string& out) {
#if defined(__x86_64__)
  asm volatile(".skip 16, 0x90");
#endif
  const document& doc = *value.document_ptr;
  const uint8_t* const strings = doc.string_bytes;
  const uint64_t* w = doc.tape_words + value.tape_index;

  writer_state st;
  st.out = &out;
  st.start = out.size();
  st.first = w;
  st.stop = doc.tape_words + value.next_index();
  // Sixteen-byte loads of a string's last bytes may read past its record while
  // they stay inside the string buffer (which has room after its last
  // record); a tail that ends closer to the buffer's end goes byte by byte.
  st.safe_end16 = doc.string_capacity() >= 16 ? strings + doc.string_capacity() - 16 : nullptr;
  // A small value (a number, a short string: what a tool printing one value
  // per record writes) fills only what it may take, not a whole piece.
  const size_t planned = planned_size(doc, st.first, st.stop);
  out.reserve(st.start + planned);
  out.resize(st.start + (planned < fill_piece ? planned : fill_piece));
  st.base = &out[st.start];
  char* o = st.base;
  // The walk keeps the last position from which a value's room is free,
  // so the common check (nothing beyond a value's room) is one comparison.
  char* room_end = &out[0] + out.size() - value_room;

  // A bit per open container, 1 for an object, the innermost in bit 0, up
  // to 63 of them below a marker bit: 1 alone means none open in this word.
  // A full word (the marker in bit 63) moves to st.outer when one more
  // opens and comes back when its last inner container closes, so depth
  // costs the walk no counter.
  uint64_t levels = 1;

  // One indirect jump at each place where a value starts (the root, after
  // an opening bracket, after a comma in an array, after a key), each with
  // its own prediction: what follows a key differs from what follows a
  // comma in an array, and a single shared jump mispredicts on the mix.
  static const void* const cases[value_case_count] = {
      &&case_null,   &&case_container, &&case_string, &&case_int64, &&case_uint64,
      &&case_double, &&case_big_integer, &&case_true, &&case_false};
  uint64_t word;
#define TARNWICK_DISPATCH()                  \
  do {                                       \
    word = *w;                               \
    goto* cases[value_cases.of[tag_of(word)]]; \
  } while (0)

  TARNWICK_ROOM_BEYOND(0);
  TARNWICK_DISPATCH();

case_container : {
  const uint8_t open = tag_of(word);
  // Empty when the next word is its end ('}' and ']' follow their openers
  // by 2); a value's first word is never an end.
  if (tag_of(w[1]) == open + 2) {
    o[0] = static_cast<char>(open);
    o[1] = static_cast<char>(open + 2);  // '}' and ']' follow their openers by 2
    o += 2;
    w += 2;
    goto after_value;
  }
  *o++ = static_cast<char>(open);
  if (levels >> 63) {
    push_outer(st, levels);
    levels = 1;
  }
  const uint64_t is_object = open == dom::tag_object_open ? 1 : 0;
  levels = (levels << 1) | is_object;
  ++w;
  if (is_object) goto key;
  TARNWICK_ROOM_BEYOND(0);
  TARNWICK_DISPATCH();
}
case_string : {
  const uint8_t* record = strings + (word & dom::payload_mask);
  uint32_t length;
  std::memcpy(&length, record, sizeof length);
  TARNWICK_ROOM_BEYOND(length);
  // Short strings as short keys are, in one copy.
  if (length < 16 && record + 4 <= st.safe_end16) {
    *o = '"';
    if ((internal::copy16_escape_mask(o + 1, record + 4) & ((uint32_t{1} << length) - 1)) == 0) {
      o[1 + length] = '"';
      o += 2 + length;
      ++w;
      goto after_value;
    }
  }
  const room r = write_string(st, o, room_end + value_room, record + 4, length, w);
  o = r.o;
  room_end = r.limit - value_room;
  ++w;
  goto after_value;
}
case_int64:
  o = write_integer(o, w[1]);
  w += 2;
  goto after_value;
case_uint64:
  o = write_uint64(o, w[1]);
  w += 2;
  goto after_value;
case_double : {
  // The value's room (value_room) takes the whole-word stores past the end.
  o = internal::to_chars_in_room(o, w[1]);
  w += 2;
  goto after_value;
}
case_big_integer : {
  const uint8_t* record = strings + (word & dom::payload_mask);
  uint32_t length;
  std::memcpy(&length, record, sizeof length);
  TARNWICK_ROOM_BEYOND(length);
  std::memcpy(o, record + 4, length);
  o += length;
  ++w;
  goto after_value;
}
case_true:
  std::memcpy(o, "true", 4);
  o += 4;
  ++w;
  goto after_value;
case_false:
  std::memcpy(o, "false", 5);
  o += 5;
  ++w;
  goto after_value;
case_null:  // and anything else; a finished tape holds nothing else here
  std::memcpy(o, "null", 4);
  o += 4;
  ++w;
  goto after_value;

key : {
  const uint8_t* record = strings + (*w & dom::payload_mask);
  uint32_t length;
  std::memcpy(&length, record, sizeof length);
  TARNWICK_ROOM_BEYOND(length);
  ++w;
  // Most keys are shorter than sixteen bytes: one copy, one escape test,
  // and the closing quote and the colon as one store.
  if (__builtin_expect(length < 16, 1) && record + 4 <= st.safe_end16) {
    *o = '"';
    if ((internal::copy16_escape_mask(o + 1, record + 4) & ((uint32_t{1} << length) - 1)) == 0) {
      o += 1 + length;
      std::memcpy(o, "\":", 2);
      o += 2;
      TARNWICK_DISPATCH();
    }
  } else if (length < 32) {
    // Sixteen to 31 bytes: the first sixteen and the last sixteen, which
    // overlap; no read leaves the key.
    *o = '"';
    const uint8_t* const s = record + 4;
    if ((internal::copy16_escape_mask(o + 1, s) |
         internal::copy16_escape_mask(o + 1 + length - 16, s + length - 16)) == 0) {
      o += 1 + length;
      std::memcpy(o, "\":", 2);
      o += 2;
      TARNWICK_DISPATCH();
    }
  }
  {
    const room r = write_string(st, o, room_end + value_room, record + 4, length, w - 1);
    o = r.o;
    room_end = r.limit - value_room;
  }
  // The key asked for its length and a value's room, and used three bytes
  // of the room on its quotes and colon: enough for any value but a string,
  // which asks for its own.
  *o++ = ':';
  TARNWICK_DISPATCH();
}

after_value:
  for (;;) {
    if (levels == 1) {
      if (st.outer.empty()) break;
      levels = pop_outer(st);
      TARNWICK_ROOM_BEYOND(0);
    }
    const uint8_t tag = tag_of(*w);
    if (tag == dom::tag_object_close || tag == dom::tag_array_close) {
      // No check per bracket: the value's room holds the 63 that one word
      // of open containers can close.
      *o++ = static_cast<char>(tag);
      ++w;
      levels >>= 1;
      continue;
    }
    *o++ = ',';
    if (levels & 1) goto key;
    TARNWICK_ROOM_BEYOND(0);
    TARNWICK_DISPATCH();
  }

  out.resize(st.start + static_cast<size_t>(o - st.base));
}

#undef TARNWICK_DISPATCH
#undef TARNWICK_ROOM
#undef TARNWICK_ROOM_BEYOND

}  // namespace

void to_json(dom::element value, std::string& out) {
  // A handle that refers to no value (a default one, the value of a failed
  // result, the root of a document never parsed into) reads a root word.
  if (value.document_ptr == nullptr || value.document_ptr->tape_words == nullptr) {
    throw tarnwick_error(INCORRECT_TYPE);
  }
  switch (value.kind()) {
    case dom::kind_array:
    case dom::kind_object:
    case dom::kind_int64:
    case dom::kind_uint64:
    case dom::kind_double:
    case dom::kind_string:
    case dom::kind_bool:
    case dom::kind_null:
    case dom::kind_big_integer:
      break;
    default:
      throw tarnwick_error(INCORRECT_TYPE);
  }
  write_value(value, out);
}

std::string to_json(dom::element value) {
  std::string text;
  to_json(value, text);
  // The first estimate may be well above the text (structure-heavy values):
  // give back what a doubling string would not hold on to.
  if (text.capacity() / 2 > text.size()) text.shrink_to_fit();
  return text;
}

std::string to_json(const tarnwick_result<dom::element>& result) {
  if (result.error != SUCCESS) throw tarnwick_error(result.error);
  return to_json(result.value);
}

namespace dom {

std::ostream& operator<<(std::ostream& os, element value) {
  return os << to_json(value);
}

}  // namespace dom
}  // namespace tarnwick
