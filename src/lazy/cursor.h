#ifndef TARNWICK_LAZY_CURSOR_H
#define TARNWICK_LAZY_CURSOR_H

// The shared state of the lazy reader: the kernel's parser object (stage 1,
// the number parser and the unescaper), the input being read, and the one
// cursor that moves through its structural indexes.
//
// Cursor model. `open[1..depth]` are the opening entries of the containers
// the cursor is inside, outermost first; open[0] stands for the document.
// Inside the innermost one, `pos` is in one of three states:
//   A  pos == open[depth] + 1: at the first child (or the closing bracket);
//   B  at the first entry of a child value the program has been handed but
//      has not entered;
//   C  at the ',' or closing bracket after a child.
// B and C are told apart by the byte: every value start is checked before
// the cursor stops at it, so it is never ',', ':' or a closing bracket.
// `closed` is the opening entry of the container whose closing bracket the
// cursor has just passed (it is then at C in that container's parent), so
// that the parent's iterator knows its child is done without a rescan.
//
// A handle (its level's frame record, start, serial) is usable while the
// record's live serial is the handle's: the containers on the path are named
// by their opening entries, which are unique in a document, shifted by a
// base that moves on at every stage 1 run. Every change of depth goes
// through open_level() and close_to(), which keep the records of the levels
// below the cursor at 0, so that a handle of a level the cursor has left
// fails the test. Serials are 32 bits: a stale handle could pass again only
// after 2^32 entries of later stage 1 runs.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "tarnwick/lazy.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick {
namespace lazy {
namespace internal {

constexpr uint32_t no_entry = 0xFFFFFFFFu;

struct byte_delta_table {
  int8_t v[256];
};

// +1 for an opening bracket, -1 for a closing one, 0 for every other byte.
extern const byte_delta_table bracket_delta;

inline bool is_whitespace(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Bytes that cannot begin a value and end or separate one instead.
inline bool is_separator(uint8_t c) noexcept {
  return c == ',' || c == ':' || c == ']' || c == '}';
}


// Unescaped strings live in blocks that are never moved while a document is
// read, so every view handed out stays valid until the next parse; reading a
// string twice takes new room rather than overwriting an earlier view.
// The room left in the newest block is string_room / string_room_left of
// cursor_core, where the inline string path reads it.
struct string_block {
  string_block* next;
  size_t capacity;
  uint8_t* bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct cursor : cursor_core {
  cursor() noexcept = default;
  ~cursor();
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  // ---- Kernel and limits ----
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> kernel_parser;
  size_t max_depth{0};
  bool keep_big_integers{false};

  // ---- The input being read (buf, idx, count: cursor_core) ----
  size_t len{0};
  uint32_t root{0};
  // The input is a batch of a stream: what follows a document is the next
  // one, not trailing content.
  bool in_stream{false};
  // Offset of buf in the whole input (a stream's batch, a byte-order mark),
  // and the whole input, for the parser's error_offset() and
  // error_location().
  size_t base{0};
  const uint8_t* whole_input{nullptr};
  size_t whole_length{0};
  // The offset of the last fault, in the whole input.
  size_t fault_offset{0};

  // ---- The cursor (pos, depth, closed, broken, open, element_index:
  // cursor_core). element_index[d] is the index of the element at pos, or
  // of the one just finished, at level d; no_entry when unknown. ----
  // Per level, whether the container is an array (validate's walk only).
  uint8_t* level_is_array{nullptr};

  // ---- Scratch ----
  string_block* strings{nullptr};
  // Root-number copies and decoded pointers.
  uint8_t* scratch{nullptr};
  size_t scratch_capacity{0};
  // parse(const char*, size_t) keeps its padded copy here.
  uint8_t* input_copy{nullptr};
  size_t input_copy_capacity{0};

  // ---- Setup ----
  error_code set_depth(size_t depth) noexcept;
  // Starts a new document whose root is at entry `root_entry`.
  void begin_document(uint32_t root_entry) noexcept;
  void release_strings(bool keep_first) noexcept;
  // Room for `bytes` bytes that stays put until the next document; null
  // when memory runs out. commit() keeps what was written.
  uint8_t* reserve(size_t bytes) noexcept;
  void commit(size_t bytes) noexcept {
    string_room += bytes;
    string_room_left -= bytes;
  }
  uint8_t* scratch_room(size_t bytes) noexcept;

  // ---- Reading ----
  uint8_t byte_at(uint32_t entry) const noexcept { return buf[idx[entry]]; }
  // Input bytes from the entry's character to the next index. The entry
  // after the last one bounds the last value too: stage 1 leaves there the
  // input length, or in a stream batch the start of the document it cut off.
  size_t run_length(uint32_t entry) const noexcept { return idx[entry + 1] - idx[entry]; }
  error_code check(const value& v) const noexcept;
  value make(uint32_t start, uint32_t depth_of_parent) const noexcept {
    return value(frames + depth_of_parent, start, frames[depth_of_parent].live);
  }
  // Handles of the current document become stale: the indexes are about to
  // be replaced.
  void new_indexes() noexcept {
    if (frames != nullptr) stale_handles();
    document_serial = 0;
    // The next run's serials lie above this run's.
    serial_base = count + 2 > 0xFFFFFFFFu - serial_base ? 0 : serial_base + count + 2;
  }
  static cursor& of(cursor_core* core) noexcept { return *static_cast<cursor*>(core); }
  // The number at `entry` through the kernel's number parser: tag word and
  // value word. A number that runs to the end of the input is read from a
  // copy followed by spaces.
  error_code number(uint32_t entry, uint64_t* words) noexcept;
  error_code atom(uint32_t entry, const char* text, size_t length, error_code fault) const noexcept;
  // Unescapes the string whose quote is at `entry`; `keep`: commit the room.
  // The view comes back in registers and the error apart: a view written to
  // memory as two words and read back whole would wait on both stores.
  std::string_view string(uint32_t entry, bool keep, error_code& error) noexcept;

  // The grammar of a field whose key is at entry `k`: a string, a ':', and
  // the first byte of a value.
  // Inline: the field search calls it for every key it passes.
  error_code field_start(uint32_t k) const noexcept {
    if (k >= count) return INCOMPLETE_ARRAY_OR_OBJECT;
    if (byte_at(k) != '"') return TAPE_ERROR;
    if (k + 2 >= count) return INCOMPLETE_ARRAY_OR_OBJECT;
    if (byte_at(k + 1) != ':' || value_start.v[byte_at(k + 2)] == 0) return TAPE_ERROR;
    return SUCCESS;
  }

  // ---- Moving ----
  // Where a fault at `entry` lies in the whole input: the input's length
  // when the input ended first.
  size_t offset_of(uint32_t entry, error_code error) const noexcept {
    if (error == INCOMPLETE_ARRAY_OR_OBJECT || entry >= count) return base + len;
    return base + idx[entry];
  }
  error_code fail(error_code error) noexcept {
    if (broken == SUCCESS) {
      fault_offset = offset_of(pos, error);
      broken = error;
      // Every handle of the document now fails the inline tests and meets
      // the fault on the checked path.
      stale_handles();
    }
    return error;
  }
  // The entry after the container that opens at `start`, by counting
  // brackets; INCOMPLETE_ARRAY_OR_OBJECT when the input ends first.
  error_code container_end(uint32_t start, uint32_t& end) const noexcept;
  // From entry `from` with `open_count` containers still open: the entry
  // after the closing bracket of the outermost of them.
  error_code close_containers(uint32_t from, uint32_t open_count, uint32_t& end) const noexcept;
  // From state B at pos: past the value there (state C). Inline for the
  // scalars that the field search passes; containers are counted out of
  // line.
  error_code skip_value() noexcept {
    if (pos >= count) return fail(INCOMPLETE_ARRAY_OR_OBJECT);
    const uint8_t b = byte_at(pos);
    if (b == '[' || b == '{') return skip_container();
    if (is_separator(b)) return fail(TAPE_ERROR);
    ++pos;
    closed = no_entry;
    return SUCCESS;
  }
  // skip_value() for the container that opens at pos.
  error_code skip_container() noexcept;
  // From deeper: back to state C at `level`.
  error_code leave_to(uint32_t level) noexcept;
  // Enters the container value v (which must be usable and a container):
  // state A inside it, unless `restart` is false and the cursor is already
  // inside (then state B or C at its level).
  error_code enter(const value& v, bool restart) noexcept;
  // The entry after value v, moving the cursor there (state C in v's parent).
  error_code move_past(const value& v) noexcept;
};

struct cursor;
// A big integer as the number parser left it (BIGINT_ERROR is decided
// after the digits, before the byte that follows them is tested): only
// digits, then a byte that may follow a number or the end of the input.
bool big_integer_ends_well(const cursor& c, uint32_t entry) noexcept;

// Whether the content at `entry` may follow a document in a stream: the
// end, or anything that can start a value. Inline: the stream asks it once
// per document.
inline bool may_follow_document(const cursor& c, uint32_t entry) noexcept {
  return entry >= c.count || !is_separator(c.byte_at(entry));
}

// The full check of the document whose root is at entry `root`, as stage 2
// makes it, ending in `end` (the entry after the root; on failure, the
// entry where the check stopped). Does not move the cursor.
error_code validate_document(cursor& c, uint32_t root, uint32_t& end) noexcept;

}  // namespace internal
}  // namespace lazy
}  // namespace tarnwick

#endif
