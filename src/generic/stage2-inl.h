// Stage 2: one forward pass over the structural indexes that checks the
// grammar and writes the tape and the string records. Generic body: no
// includes, no namespace; every kernel compiles its own copy, with its own
// string unescaper and number parser.
//
// What the walk relies on:
//  - the last stage 1 succeeded, so the index array ends with the input
//    length twice and a 0 (stream batches: stage 1 cut the batch at a
//    document boundary);
//  - the input stays readable TARNWICK_PADDING bytes past its length: the
//    atom checks and the empty-container look-ahead read one index ahead,
//    which can be a sentinel equal to the length;
//  - the document's buffers hold structural_count + 5 words and
//    floor(5 (len + 1) / 3) + 64 bytes; nothing here checks their sizes.
//
// The walk is a state machine written with labels: no recursion, one
// explicit stack of open containers in the parser object.

// ---- Atoms ----

inline __attribute__((always_inline)) bool stage2_ends_scalar(uint8_t c) noexcept {
  return internal::structural_or_whitespace_negated[c] == 0;
}

// Inside containers: the byte after the atom may be read without a length
// check, the padding guarantees it is there.
inline __attribute__((always_inline)) bool stage2_is_true(const uint8_t* v) noexcept {
  return __builtin_memcmp(v, "true", 4) == 0 && stage2_ends_scalar(v[4]);
}
inline __attribute__((always_inline)) bool stage2_is_null(const uint8_t* v) noexcept {
  return __builtin_memcmp(v, "null", 4) == 0 && stage2_ends_scalar(v[4]);
}
inline __attribute__((always_inline)) bool stage2_is_false(const uint8_t* v) noexcept {
  return __builtin_memcmp(v + 1, "alse", 4) == 0 && stage2_ends_scalar(v[5]);
}

// At the root, `rem` bytes remain from the atom to the end of the input;
// nothing at or past the end is read, so an atom that ends the input is
// accepted whatever the padding holds.
inline bool stage2_is_root_atom(const uint8_t* v, size_t rem, const char* rest,
                                size_t length) noexcept {
  if (rem < length + 1) {
    return rem == length && __builtin_memcmp(v + 1, rest, length - 1) == 0;
  }
  return __builtin_memcmp(v + 1, rest, length - 1) == 0 && stage2_ends_scalar(v[length]);
}

// ---- Tape words ----

// A tape word whose payload is known to fit its 56 bits: string offsets
// (the string buffer is far below 2^56 bytes), tape indexes (below 2^32) and
// start words (a saturated count in bits 32..55 over an index). Saves the
// mask that dom::tape_word applies to any payload.
inline __attribute__((always_inline)) uint64_t stage2_word(dom::tape_tag tag,
                                                           uint64_t payload) noexcept {
  return (static_cast<uint64_t>(tag) << 56) | payload;
}

// ---- Strings ----

// Writes the string word and the record of the string whose opening quote is
// at `quote`. False when the unescaper rejects it.
inline __attribute__((always_inline)) bool stage2_write_string(
    const uint8_t* quote, uint64_t*& tape,
    uint8_t* string_base, uint8_t*& string_pos) noexcept {
  *tape++ = stage2_word(dom::tag_string, static_cast<uint64_t>(string_pos - string_base));
  uint8_t* content = string_pos + 4;
  // The unescaper's loop inlined: most strings end within a block or two and
  // without a backslash, so a call would cost as much as the copy.
  uint8_t* end = unescape_string<unpaired_surrogate::reject>(quote + 1, content);
  if (end == nullptr) return false;
  const uint32_t length = static_cast<uint32_t>(end - content);
  __builtin_memcpy(string_pos, &length, sizeof(length));
  *end = 0;
  string_pos = end + 1;
  return true;
}

// ---- Root numbers ----

struct stage2_root_number_result {
  error_code error;
  uint64_t* tape;  // past the words written
};

// The root number through its private copy, out of line and cold: its calls
// (allocation, copy, release) would otherwise sit in the walk's body, and
// the compiler would keep the walk's loop state in memory around them.
__attribute__((noinline, cold)) inline stage2_root_number_result stage2_root_number(
    const uint8_t* v, size_t copy_length, bool keep_big_integers, uint64_t* tape,
    uint8_t* string_base) noexcept {
  uint8_t* string_pos = string_base;
  const error_code error =
      parse_root_number_value(v, copy_length, keep_big_integers, tape, string_base, string_pos);
  return stage2_root_number_result{error, tape};
}

// ---- Values ----

// What the walk does after the value at an index.
enum class stage2_step { next, open_array, open_object, fail };

// The value whose first byte is v, inside a container. Scalars and empty
// containers are written here; a non-empty container is only recognised (its
// start word is the caller's). The same dispatch serves arrays and objects,
// inlined at each, so that after a value the walk knows statically which
// kind of container it is in. `depth` is that of the container the value is
// in: an empty container takes no stack entry, but it is a level like any
// other, so it too must fit below `depth_limit`.
inline __attribute__((always_inline)) stage2_step stage2_value(
    const uint8_t* buf, const uint8_t* v, const uint32_t*& next, uint64_t*& tape,
    const uint64_t* tape_start, uint8_t* string_base, uint8_t*& string_pos,
    bool keep_big_integers, uint32_t depth, size_t depth_limit, error_code& error) noexcept {
  switch (*v) {
    case '"':
      if (!stage2_write_string(v, tape, string_base, string_pos)) {
        error = STRING_ERROR;
        return stage2_step::fail;
      }
      return stage2_step::next;
    case '[':
    case '{': {
      // Empty containers are recognised one index ahead and never take a
      // stack entry.
      const uint8_t close = static_cast<uint8_t>(*v + 2);
      if (buf[*next] == close) {
        if (depth + size_t{1} >= depth_limit) {
          // The stop entry is the index before `next`: the opening bracket.
          error = DEPTH_ERROR;
          return stage2_step::fail;
        }
        const uint64_t t = static_cast<uint64_t>(tape - tape_start);
        tape[0] = stage2_word(static_cast<dom::tape_tag>(*v), t + 2);
        tape[1] = stage2_word(static_cast<dom::tape_tag>(close), t);
        tape += 2;
        ++next;
        return stage2_step::next;
      }
      return *v == '[' ? stage2_step::open_array : stage2_step::open_object;
    }
    case 't':
      if (!stage2_is_true(v)) {
        error = T_ATOM_ERROR;
        return stage2_step::fail;
      }
      *tape++ = dom::tape_word(dom::tag_true);
      return stage2_step::next;
    case 'f':
      if (!stage2_is_false(v)) {
        error = F_ATOM_ERROR;
        return stage2_step::fail;
      }
      *tape++ = dom::tape_word(dom::tag_false);
      return stage2_step::next;
    case 'n':
      if (!stage2_is_null(v)) {
        error = N_ATOM_ERROR;
        return stage2_step::fail;
      }
      *tape++ = dom::tape_word(dom::tag_null);
      return stage2_step::next;
    default:
      // Every other byte up to '9' goes to the number parser, so '+', '.'
      // or ',' in a value position fail there, as NUMBER_ERROR.
      if (*v <= '9') {
        error = parse_number_value(v, keep_big_integers, tape, string_base, string_pos);
        return error == SUCCESS ? stage2_step::next : stage2_step::fail;
      }
      error = TAPE_ERROR;
      return stage2_step::fail;
  }
}

// ---- Rows of numbers ----

enum class stage2_rows_end { rows, broken_row, fail };

struct stage2_rows_result {
  const uint32_t* next;
  uint64_t* tape;
  uint8_t* string_pos;
  uint32_t more_rows;  // rows after the first, for the enclosing array's count
  stage2_rows_end end;
  error_code error;             // fail
  uint32_t row_start;           // broken_row: the row's start word
  uint32_t row_count;           // broken_row: its values so far, the one at `value` included
  const uint8_t* value;         // broken_row: the value that is not a number
};

// An array of numbers that is an element of an array (a coordinate pair, a
// matrix row), and the rows of the same kind that follow it in that array,
// each written whole without a stack entry: a row's start word is filled in
// when its ']' is reached, as the walk's scope end would. `next` is the
// index after the row's '[', whose value is known to be a number, and the
// depth limit is known to leave room for the row. Stops after a row that is
// not followed by ',' and another such row ('next' then at the index after
// the row's ']'), at a value in a row that is not a number, or at an error
// ('next' one past its index, as the walk's failure expects).
//
// Out of line, with nothing of the walk's state live across its loop: the
// number parser inlined here takes its larger form (the short fraction's
// own conversion) without costing the walk's registers, and a document of
// coordinates spends most of its time in this loop.
//
// Five arguments and the result's address: all in registers, so that the
// call needs no stack arguments (which would make the walk, whose frame is
// realigned for vector spills, address its frame through another register).
#if defined(__clang__)
#define TARNWICK_STAGE2_ROWS_ATTRIBUTES __attribute__((noinline))
#else
// No specialised clone either: GCC's clone would take the fields it reads
// as separate arguments, beyond those that fit in registers.
#define TARNWICK_STAGE2_ROWS_ATTRIBUTES __attribute__((noinline, noclone))
#endif
TARNWICK_STAGE2_ROWS_ATTRIBUTES inline stage2_rows_result stage2_number_rows(
    const dom_parser_implementation& parser, dom::document& doc, const uint32_t* next,
    uint64_t* tape, uint8_t* string_pos) noexcept {
  const uint8_t* const buf = parser.input_bytes;
  uint64_t* const tape_start = doc.tape_words;
  uint8_t* const string_base = doc.string_bytes;
  const bool keep_big_integers = parser.keep_big_integers;
  stage2_rows_result r{};
  for (;;) {
    uint64_t* const start = tape++;
    uint32_t inner = 1;
    const uint8_t* v = buf + *next++;
    for (;;) {
      const error_code error =
          parse_number_value<true>(v, keep_big_integers, tape, string_base, string_pos);
      if (error != SUCCESS) {
        r.end = stage2_rows_end::fail;
        r.error = error;
        goto done;
      }
      v = buf + *next++;
      if (*v != ',') break;
      ++inner;
      v = buf + *next++;
      if (uint8_t(*v - '0') > 9 && *v != '-') {
        r.end = stage2_rows_end::broken_row;
        r.row_start = static_cast<uint32_t>(start - tape_start);
        r.row_count = inner;
        r.value = v;
        goto done;
      }
    }
    if (*v != ']') {
      r.end = stage2_rows_end::fail;
      r.error = TAPE_ERROR;
      goto done;
    }
    const uint32_t s = static_cast<uint32_t>(start - tape_start);
    const uint64_t t = static_cast<uint64_t>(tape - tape_start);
    *tape++ = stage2_word(dom::tape_tag(']'), s);
    const uint64_t saturated = inner < dom::saturated_count ? inner : dom::saturated_count;
    *start = stage2_word(dom::tape_tag('['), (saturated << 32) | (t + 1));
    // Another row: ',' then '[' then a number. The bytes looked at are
    // those of indexes the walk reads next anyway (the sentinels end the
    // index array, so the look-ahead stays within it).
    if (buf[next[0]] != ',' || buf[next[1]] != '[') break;
    const uint8_t first = buf[next[2]];
    if (uint8_t(first - '0') > 9 && first != '-') break;
    ++r.more_rows;
    next += 2;
  }
  r.end = stage2_rows_end::rows;
done:
  r.next = next;
  r.tape = tape;
  r.string_pos = string_pos;
  return r;
}
#undef TARNWICK_STAGE2_ROWS_ATTRIBUTES

// ---- The walk ----

// `streaming`: stage2_next (one document from resume_position, no look at
// the last index, no trailing-content test) rather than stage2.
//
// The open container's child count lives in a register; its stack entry
// holds it only while a nested container is open. What the walk reads
// rarely (the depth limit, the big-integer switch, the scope arrays, the
// starts of the index array and of the document's buffers) is read from the
// parser object and the document where needed rather than held in locals,
// which leaves the registers to the hot state and to the number parser.
template <bool streaming>
inline error_code stage2_walk(dom_parser_implementation& parser, dom::document& doc) noexcept {
  parser.target_document = &doc;
  const uint32_t first = streaming ? parser.resume_position : 0;
  // A resume position past the count is left by a stage 1 that found no
  // index (it returns before resetting the position): nothing to walk.
  if (first >= parser.structural_count) return EMPTY;
  // Without depth arrays there is not even the root's stack entry to write.
  if (parser.depth_limit == 0) {
    parser.stage2_stop_entry = first;
    return DEPTH_ERROR;
  }

  const uint8_t* const buf = parser.input_bytes;
  const uint32_t* next = parser.structural_positions + first;
  uint64_t* tape = doc.tape_words + 1;
  uint8_t* string_pos = doc.string_bytes;
  uint32_t depth = 0;
  uint32_t count = 0;  // children of the container open at `depth`
  error_code error = SUCCESS;
  const uint8_t* v;

  parser.scope_stack[0].start_word_index = 0;
  parser.scope_stack[0].child_count = 0;

  // ---- Root value ----
  {
    const uint32_t root_index = *next++;
    v = buf + root_index;
    const size_t rem = parser.input_length - root_index;
    switch (*v) {
      case '"':
        if (!stage2_write_string(v, tape, doc.string_bytes, string_pos)) {
          error = STRING_ERROR;
          goto fail;
        }
        goto document_end;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
      {
        // The copy needs the number and the byte after its run, which lie
        // before the next index (the following document, or the length
        // sentinel). Copying to the end of a stream's batch instead would
        // make a stream of root numbers quadratic in its length.
        const size_t run = static_cast<size_t>(*next) - root_index + 1;
        const size_t copy_length = run < rem ? run : rem;
        const stage2_root_number_result root = stage2_root_number(
            v, copy_length, parser.keep_big_integers, tape, doc.string_bytes);
        error = root.error;
        tape = root.tape;
      }
        if (error != SUCCESS) goto fail;
        goto document_end;
      case 't':
        if (!stage2_is_root_atom(v, rem, "rue", 4)) {
          error = T_ATOM_ERROR;
          goto fail;
        }
        *tape++ = dom::tape_word(dom::tag_true);
        goto document_end;
      case 'f':
        if (!stage2_is_root_atom(v, rem, "alse", 5)) {
          error = F_ATOM_ERROR;
          goto fail;
        }
        *tape++ = dom::tape_word(dom::tag_false);
        goto document_end;
      case 'n':
        if (!stage2_is_root_atom(v, rem, "ull", 4)) {
          error = N_ATOM_ERROR;
          goto fail;
        }
        *tape++ = dom::tape_word(dom::tag_null);
        goto document_end;
      case '[':
      case '{': {
        const uint8_t close = static_cast<uint8_t>(*v + 2);
        // A whole input whose last index does not close the root container
        // cannot be balanced; failing here keeps the walk from ever running
        // past the sentinel entries.
        if (!streaming &&
            buf[parser.structural_positions[parser.structural_count - 1]] != close) {
          parser.stage2_stop_entry = parser.structural_count - 1;
          return TAPE_ERROR;
        }
        if (buf[*next] == close) {
          // An empty root is one level deep, as a non-empty one is.
          if (parser.depth_limit <= 1) {
            error = DEPTH_ERROR;
            goto fail;
          }
          tape[0] = dom::tape_word(static_cast<dom::tape_tag>(*v), 3);
          tape[1] = dom::tape_word(static_cast<dom::tape_tag>(close), 1);
          tape += 2;
          ++next;
          goto document_end;
        }
        if (*v == '[') goto array_begin;
        goto object_begin;
      }
      default:
        error = TAPE_ERROR;
        goto fail;
    }
  }

  // ---- Objects ----
object_begin:
  parser.scope_stack[depth].child_count = count;
  ++depth;
  if (depth >= parser.depth_limit) {
    error = DEPTH_ERROR;
    goto fail;
  }
  parser.scope_is_array[depth] = 0;
  parser.scope_stack[depth].start_word_index = static_cast<uint32_t>(tape - doc.tape_words);
  v = buf + *next++;
  if (*v != '"') {
    error = TAPE_ERROR;
    goto fail;
  }
  count = 1;
  ++tape;  // the start word, written at the scope's end
  if (!stage2_write_string(v, tape, doc.string_bytes, string_pos)) {
    error = STRING_ERROR;
    goto fail;
  }

field:
  v = buf + *next++;
  if (*v != ':') {
    error = TAPE_ERROR;
    goto fail;
  }
  v = buf + *next++;
  switch (stage2_value(buf, v, next, tape, doc.tape_words, doc.string_bytes, string_pos,
                       parser.keep_big_integers, depth, parser.depth_limit, error)) {
    case stage2_step::next:
      break;
    case stage2_step::open_array:
      goto array_begin;
    case stage2_step::open_object:
      goto object_begin;
    case stage2_step::fail:
      goto fail;
  }

object_continue:
  v = buf + *next++;
  if (*v == ',') {
    ++count;
    v = buf + *next++;
    if (*v != '"') {
      error = TAPE_ERROR;
      goto fail;
    }
    if (!stage2_write_string(v, tape, doc.string_bytes, string_pos)) {
      error = STRING_ERROR;
      goto fail;
    }
    goto field;
  }
  if (*v == '}') goto scope_end;
  error = TAPE_ERROR;
  goto fail;

  // ---- Arrays ----
array_begin:
  parser.scope_stack[depth].child_count = count;
  ++depth;
  if (depth >= parser.depth_limit) {
    error = DEPTH_ERROR;
    goto fail;
  }
  parser.scope_is_array[depth] = 1;
  parser.scope_stack[depth].start_word_index = static_cast<uint32_t>(tape - doc.tape_words);
  count = 1;
  ++tape;  // the start word, written at the scope's end

array_value:
  v = buf + *next++;
  // Runs of numbers (coordinates, vectors, id lists) stay in a loop of their
  // own: the number parser and the comma test, with nothing else live.
  if (uint8_t(*v - '0') <= 9 || *v == '-') {
    for (;;) {
      error = parse_number_value(v, parser.keep_big_integers, tape, doc.string_bytes, string_pos);
      if (error != SUCCESS) goto fail;
      v = buf + *next++;
      if (*v != ',') goto array_end_or_fail;
      ++count;
      v = buf + *next++;
      if (uint8_t(*v - '0') > 9 && *v != '-') break;
    }
  }
  // Arrays of numbers inside an array (coordinate pairs, the rows of a
  // matrix) go to a routine of their own, out of line: see
  // stage2_number_rows.
  if (*v == '[') {
    const uint8_t* const first_value = buf + *next;
    // Marked unlikely although it is the common case of a document of
    // coordinates: the routine runs many rows per call there, while for
    // the rest of the walk the call's frequency decides where the register
    // allocator puts the walk's state.
    if (__builtin_expect((uint8_t(*first_value - '0') <= 9 || *first_value == '-') &&
                             depth + 1 < parser.depth_limit,
                         0)) {
      const stage2_rows_result rows = stage2_number_rows(parser, doc, next, tape, string_pos);
      next = rows.next;
      tape = rows.tape;
      string_pos = rows.string_pos;
      count += rows.more_rows;
      if (__builtin_expect(rows.end == stage2_rows_end::rows, 1)) goto array_continue;
      if (rows.end == stage2_rows_end::fail) {
        error = rows.error;
        goto fail;
      }
      // Something other than a number followed a comma in a row: its scope
      // is opened after all, as array_begin would have, and the general
      // walk takes over at that value.
      parser.scope_stack[depth].child_count = count;
      ++depth;
      parser.scope_is_array[depth] = 1;
      parser.scope_stack[depth].start_word_index = rows.row_start;
      count = rows.row_count;
      v = rows.value;
      goto array_value_other;
    }
  }
array_value_other:
  switch (stage2_value(buf, v, next, tape, doc.tape_words, doc.string_bytes, string_pos,
                       parser.keep_big_integers, depth, parser.depth_limit, error)) {
    case stage2_step::next:
      break;
    case stage2_step::open_array:
      goto array_begin;
    case stage2_step::open_object:
      goto object_begin;
    case stage2_step::fail:
      goto fail;
  }

array_continue:
  v = buf + *next++;
  if (*v == ',') {
    ++count;
    goto array_value;
  }
array_end_or_fail:
  if (*v == ']') goto scope_end;
  error = TAPE_ERROR;
  goto fail;

scope_end: {
  // *v is the closing bracket; its opening one is two code points below.
  const uint32_t s = parser.scope_stack[depth].start_word_index;
  const uint64_t t = static_cast<uint64_t>(tape - doc.tape_words);
  *tape++ = stage2_word(static_cast<dom::tape_tag>(*v), s);
  const uint64_t saturated = count < dom::saturated_count ? count : dom::saturated_count;
  doc.tape_words[s] =
      stage2_word(static_cast<dom::tape_tag>(*v - 2), (saturated << 32) | (t + 1));
  --depth;
  if (depth == 0) goto document_end;
  count = parser.scope_stack[depth].child_count;
  if (parser.scope_is_array[depth]) goto array_continue;
  goto object_continue;
}

document_end: {
  const uint64_t t = static_cast<uint64_t>(tape - doc.tape_words);
  *tape = dom::tape_word(dom::tag_root, 0);
  doc.tape_words[0] = dom::tape_word(dom::tag_root, t + 1);
  const uint32_t consumed = static_cast<uint32_t>(next - parser.structural_positions);
  parser.resume_position = consumed;
  if (!streaming && consumed != parser.structural_count) {
    // Content after the root value; the tape is complete nevertheless.
    parser.stage2_stop_entry = consumed;
    return TAPE_ERROR;
  }
  return SUCCESS;
}

fail:
  parser.stage2_stop_entry = static_cast<uint32_t>(next - parser.structural_positions) - 1;
  return error;
}

error_code dom_parser_implementation::stage2(dom::document& doc) noexcept {
  return stage2_walk<false>(*this, doc);
}

error_code dom_parser_implementation::stage2_next(dom::document& doc) noexcept {
  return stage2_walk<true>(*this, doc);
}
