// The lazy reader's cursor: the shared tables, the state's setup, reading
// the input at an entry through the kernel's parser object (its number
// parser and unescaper; nothing here converts a number or a string by
// itself), moving over values by counting brackets, and the full check of
// a document that validate() makes.

#include "lazy/cursor.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/allocation.h"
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
  const auto set = [&t](char c, json_type type) {
    t.v[static_cast<uint8_t>(c)] = static_cast<uint8_t>(static_cast<uint8_t>(type) + 1);
  };
  set('[', json_type::array);
  set('{', json_type::object);
  set('"', json_type::string);
  set('t', json_type::boolean);
  set('f', json_type::boolean);
  set('n', json_type::null);
  set('-', json_type::number);
  for (char c = '0'; c <= '9'; ++c) set(c, json_type::number);
  return t;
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
  delete[] frames;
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
  frame_record* new_frames = tarnwick::internal::new_array<frame_record>(levels + 2);
  if (new_open == nullptr || new_index == nullptr || new_kinds == nullptr ||
      new_frames == nullptr) {
    delete[] new_open;
    delete[] new_index;
    delete[] new_kinds;
    delete[] new_frames;
    return MEMALLOC;
  }
  for (size_t l = 0; l < levels + 2; ++l) {
    new_frames[l].live = 0;
    new_frames[l].level = static_cast<uint32_t>(l);
    new_frames[l].core = this;
  }
  delete[] open;
  delete[] element_index;
  delete[] level_is_array;
  delete[] frames;
  open = new_open;
  element_index = new_index;
  level_is_array = new_kinds;
  frames = new_frames;
  depth = 0;
  max_depth = levels;
  depth_limit = static_cast<uint32_t>(levels > 0xFFFFFFFFu ? 0xFFFFFFFFu : levels);
  open[0] = no_entry;
  return SUCCESS;
}

void cursor::begin_document(uint32_t root_entry) noexcept {
  root = root_entry;
  pos = root_entry;
  stale_handles();
  depth = 0;
  closed = no_entry;
  broken = SUCCESS;
  fault_offset = 0;
  open[0] = no_entry;
  // The document's level is named by its root entry: the documents of a
  // stream batch share the run's serials.
  frames[0].live = serial_of(root_entry);
  frames[0].buf = buf;
  frames[0].idx = idx;
  document_serial = frames[0].live;
  element_index[0] = no_entry;
  release_strings(true);
}

void cursor::release_strings(bool keep_first) noexcept {
  string_block* block = strings;
  if (keep_first && block != nullptr) {
    string_room = block->bytes();
    string_room_left = block->capacity;
    block = block->next;
    strings->next = nullptr;
  } else {
    strings = nullptr;
    string_room = nullptr;
    string_room_left = 0;
  }
  while (block != nullptr) {
    string_block* next = block->next;
    delete[] reinterpret_cast<uint8_t*>(block);
    block = next;
  }
}

uint8_t* cursor::reserve(size_t bytes) noexcept {
  if (string_room_left >= bytes) return string_room;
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
  strings = block;
  string_room = block->bytes();
  string_room_left = capacity;
  return string_room;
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
  if (!v.usable()) return OUT_OF_ORDER_ITERATION;
  return SUCCESS;
}

error_code cursor::number(uint32_t entry, uint64_t* words) noexcept {
  const uint8_t* src = buf + idx[entry];
  if (entry + 1 < count) return kernel_parser->parse_number(src, words);
  // The number may end the input: the parser then reads it from a copy
  // followed by spaces, so nothing past the input decides its end. In a
  // stream batch the run ends where the next document starts, which may be
  // glued to the number (a control byte, say): the byte there is copied
  // too, so that it still ends the number as a fault.
  constexpr size_t spaces = 64;
  const size_t run = run_length(entry);
  const size_t take = idx[entry] + run < len ? run + 1 : run;
  uint8_t* copy = scratch_room(take + spaces);
  if (copy == nullptr) return MEMALLOC;
  std::memcpy(copy, src, take);
  std::memset(copy + take, ' ', spaces);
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

std::string_view cursor::string(uint32_t entry, bool keep, error_code& error) noexcept {
  // The closing quote lies before the next index, so the run bounds the
  // content; the unescaper stores whole blocks past its end.
  const size_t bound = run_length(entry);
  uint8_t* dst = reserve(bound + 64);
  if (dst == nullptr) {
    error = MEMALLOC;
    return std::string_view();
  }
  uint8_t* end = kernel_parser->parse_string(buf + idx[entry] + 1, dst, false);
  if (end == nullptr) {
    error = STRING_ERROR;
    return std::string_view();
  }
  const size_t length = static_cast<size_t>(end - dst);
  if (keep) commit(length);
  error = SUCCESS;
  return std::string_view(reinterpret_cast<const char*>(dst), length);
}

// ---- Moving ----

error_code cursor::close_containers(uint32_t from, uint32_t open_count,
                                    uint32_t& end) const noexcept {
  // Sixteen entries a step while they last. A step takes the depth changes
  // of its entries as partial sums from 0; the depth reaches 0 inside the
  // step only where a partial sum comes down to minus the depth before it,
  // so a step costs no branch per entry and no step waits on the one
  // before. (A bound by the number of closing brackets in the step would
  // not do: a skip that starts one level deep, the rest of a record or a
  // field's value, meets a closing bracket in almost every step.)
  const uint8_t* b = buf;
  // Walked by pointer: 32-bit entry numbers would cost an extension per
  // entry.
  const uint32_t* q = idx + from;
  const uint32_t* const last = idx + count;
  int32_t d = static_cast<int32_t>(open_count);
#if defined(__SSE2__)
  // The step's sixteen bytes gathered into one register, classified and
  // summed there: the baseline's byte compares and shifts, no table.
  // b & 0xDF is 0x5B only for '[' and '{', 0x5D only for ']' and '}'.
  const __m128i fold = _mm_set1_epi8(static_cast<char>(0xDF));
  const __m128i opening = _mm_set1_epi8(0x5B);
  const __m128i closing = _mm_set1_epi8(0x5D);
  while (last - q >= 16) {
    uint64_t low = 0;
    uint64_t high = 0;
    for (int k = 0; k < 8; ++k) {
      low |= static_cast<uint64_t>(b[q[k]]) << (8 * k);
      high |= static_cast<uint64_t>(b[q[k + 8]]) << (8 * k);
    }
    const __m128i bytes =
        _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    const __m128i folded = _mm_and_si128(bytes, fold);
    // +1 for an opening bracket, -1 for a closing one (a true compare is -1).
    __m128i sums = _mm_sub_epi8(_mm_cmpeq_epi8(folded, closing), _mm_cmpeq_epi8(folded, opening));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 1));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 2));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 4));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 8));
    if (d <= 16) {
      // Partial sums move by one at most, so the first at or below -d is
      // where the depth is 0.
      const __m128i down =
          _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(1 - d)), sums);
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(down));
      if (hits != 0) {
        end = static_cast<uint32_t>(q - idx) + static_cast<uint32_t>(__builtin_ctz(hits)) + 1;
        return SUCCESS;
      }
    }
    d += static_cast<int8_t>(static_cast<uint16_t>(_mm_extract_epi16(sums, 7)) >> 8);
    q += 16;
  }
#else
  const int8_t* delta = bracket_delta.v;
  while (last - q >= 16) {
    int32_t sum = 0;
    int32_t lowest = 0;
    for (int k = 0; k < 16; ++k) {
      sum += delta[b[q[k]]];
      lowest = sum < lowest ? sum : lowest;
    }
    if (d + lowest <= 0) break;
    d += sum;
    q += 16;
  }
#endif
  const int8_t* const deltas = bracket_delta.v;
  while (q < last) {
    d += deltas[b[*q++]];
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

error_code cursor::skip_container() noexcept {
  uint32_t end;
  const error_code error = container_end(pos, end);
  if (error != SUCCESS) return fail(error);
  closed = pos;
  pos = end;
  return SUCCESS;
}

error_code cursor::leave_to(uint32_t level) noexcept {
  const uint32_t child = open[level + 1];
  uint32_t end = 0;
  const error_code error = close_containers(pos, depth - level, end);
  if (error != SUCCESS) return fail(error);
  pos = end;
  close_to(level);
  closed = child;
  return SUCCESS;
}

error_code cursor::enter(const value& v, bool restart) noexcept {
  const uint32_t level = v.depth() + 1;
  if (!restart && depth >= level && open[level] == v.start_) {
    return depth > level ? leave_to(level) : SUCCESS;
  }
  // As in stage 2, an empty container is a level like any other.
  if (level >= max_depth) return DEPTH_ERROR;
  // Whether the cursor stood at v in v's own container: then that level's
  // element index still describes where it is.
  const bool at_v = (depth == v.depth() && (pos == v.start_ || closed == v.start_)) ||
                    (depth > v.depth() && open[level] == v.start_);
  if (!at_v) element_index[v.depth()] = no_entry;
  if (depth > level) close_to(level);
  open_level(level, v.start_);
  element_index[level] = 0;
  pos = v.start_ + 1;
  closed = no_entry;
  return SUCCESS;
}

error_code cursor::move_past(const value& v) noexcept {
  const uint32_t level = v.depth() + 1;
  if (depth >= level && open[level] == v.start_) return leave_to(v.depth());
  if (depth == v.depth() && closed == v.start_) return SUCCESS;
  if (!(depth == v.depth() && pos == v.start_)) element_index[v.depth()] = no_entry;
  close_to(v.depth());
  pos = v.start_;
  closed = no_entry;
  return skip_value();
}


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

namespace {

// A scalar as stage 2 checks it: at the root only '-' and digits go to the
// number parser, inside containers every byte up to '9' does (so '+' or
// '.' fail there as numbers).
error_code check_scalar(cursor& c, uint32_t entry, bool at_root) noexcept {
  const uint8_t b = c.byte_at(entry);
  switch (b) {
    case '"': {
      error_code error;
      (void)c.string(entry, false, error);
      return error;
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
  // The walk's position is `end`: where it stopped when it fails.
  uint32_t& p = end;
  p = root;
  uint32_t depth = 0;
  error_code error = SUCCESS;
  uint8_t b;
  if (p >= n) return EMPTY;
  b = c.byte_at(p);
  if (b != '[' && b != '{') {
    error = check_scalar(c, p, true);
    if (error == SUCCESS) ++p;
    return error;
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
    (void)c.string(p, false, error);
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
  if (depth == 0) return SUCCESS;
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
  --p;  // the separator that is wrong
  return TAPE_ERROR;
}

}  // namespace internal
}  // namespace lazy
}  // namespace tarnwick
