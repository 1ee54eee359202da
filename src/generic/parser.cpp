// The host API: padded strings, the parser that owns a kernel's parser
// object and a document, and document streams.

#include "tarnwick/parser.h"

#include <cstring>
#include <new>

#include "foundation/allocation.h"
#include "foundation/kernels.h"
#include "generic/busy_scope.h"
#include "generic/stage1_faults.h"
#include "tarnwick/padded_string.h"

namespace tarnwick {

// ---- padded_string ----

padded_string::padded_string(std::string_view text) : padded_string(text.data(), text.size()) {}

padded_string::padded_string(const char* text, size_t length) {
  if (length > SIZE_MAX - TARNWICK_PADDING) throw std::bad_alloc();
  char* buffer = internal::new_array<char>(length + TARNWICK_PADDING);
  if (buffer == nullptr) throw std::bad_alloc();
  if (length != 0) std::memcpy(buffer, text, length);
  std::memset(buffer + length, 0, TARNWICK_PADDING);
  data_ = buffer;
  size_ = length;
}

padded_string::padded_string(size_t length) {
  if (length > SIZE_MAX - TARNWICK_PADDING) throw std::bad_alloc();
  char* buffer = internal::new_array<char>(length + TARNWICK_PADDING);
  if (buffer == nullptr) throw std::bad_alloc();
  std::memset(buffer, 0, length + TARNWICK_PADDING);
  data_ = buffer;
  size_ = length;
}

padded_string::~padded_string() { delete[] data_; }

padded_string::padded_string(padded_string&& other) noexcept
    : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

padded_string& padded_string::operator=(padded_string&& other) noexcept {
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

// ---- Locating a stage-1 fault ----
// Stage 1 decides its result only at the end of the input and keeps no
// position. A failed parse rescans the input byte by byte, so successful
// parses pay nothing for this. The rescan must see strings exactly as the
// kernel's stage 1 saw them, or it blames the wrong byte: the scalar kernel
// opens a string only where a token starts and checks UTF-8 only inside
// strings; the vector kernels let every unescaped quote open or close a
// string (also one right after a scalar byte), count a control byte right
// after a backslash as unescaped, and check UTF-8 everywhere.

namespace {

constexpr size_t no_fault = SIZE_MAX;

bool is_whitespace(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_operator(uint8_t c) noexcept {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

// Length of the well-formed UTF-8 sequence at p (at most `avail` bytes), or
// 0 when the sequence is ill-formed or cut off.
size_t utf8_sequence_length(const uint8_t* p, size_t avail) noexcept {
  const uint8_t c = p[0];
  if (c < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;  // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;  // overlong
    if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (avail < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The first byte of each kind of fault stage 1 reports, as the kernel sees
// the input; no_fault where there is none.
struct stage1_faults {
  size_t first_utf8{no_fault};     // first byte of the first ill-formed sequence
  size_t first_control{no_fault};  // first control byte inside a string
  size_t open_quote{no_fault};     // opening quote of the string left open
};

// The scalar kernel's view. In the stream modes a sequence cut off by the
// end of the batch is no fault: it leaves its string open.
stage1_faults rescan_as_scalar(const uint8_t* buf, size_t len, bool streaming) noexcept {
  stage1_faults faults;
  size_t i = 0;
  while (i < len) {
    const uint8_t c = buf[i];
    if (is_whitespace(c) || is_operator(c)) {
      ++i;
      continue;
    }
    if (c != '"') {
      // A scalar runs to the next whitespace or operator; a quote inside
      // it opens no string, and its bytes are not checked here.
      while (i < len && !is_whitespace(buf[i]) && !is_operator(buf[i])) ++i;
      continue;
    }
    const size_t quote = i++;
    for (;;) {
      if (i >= len) {
        faults.open_quote = quote;
        return faults;
      }
      const uint8_t s = buf[i];
      if (s == '"') {
        ++i;
        break;
      }
      if (s == '\\') {
        // The escaped byte is skipped, unless it leads a UTF-8 sequence.
        i += i + 1 < len && buf[i + 1] >= 0x80 ? 1 : 2;
      } else if (s < 0x20) {
        if (faults.first_control == no_fault) faults.first_control = i;
        ++i;
      } else if (s < 0x80) {
        ++i;
      } else {
        const size_t announced = s < 0xC0 ? 1 : s < 0xE0 ? 2 : s < 0xF0 ? 3 : 4;
        if (streaming && announced > len - i) {
          faults.open_quote = quote;
          return faults;
        }
        const size_t n = utf8_sequence_length(buf + i, len - i);
        if (n == 0) {
          // Whatever the lead announced, the bytes after it that the
          // kernel may consume are continuation bytes: stepping over one
          // byte sees the same quotes and control bytes.
          if (faults.first_utf8 == no_fault) faults.first_utf8 = i;
          ++i;
        } else {
          i += n;
        }
      }
    }
  }
  return faults;
}

// The vector kernels' view: escapes are runs of backslashes anywhere, and
// the strings lie between unescaped quotes taken in pairs.
stage1_faults rescan_as_vector(const uint8_t* buf, size_t len) noexcept {
  stage1_faults faults;
  bool in_string = false;
  bool escaped = false;  // an odd run of backslashes ends right before i
  size_t next_sequence = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = buf[i];
    if (c == '"' && !escaped) {
      in_string = !in_string;
      if (in_string) faults.open_quote = i;
    } else if (c < 0x20 && in_string && faults.first_control == no_fault) {
      faults.first_control = i;
    }
    escaped = c == '\\' && !escaped;
    if (i == next_sequence) {
      const size_t n = utf8_sequence_length(buf + i, len - i);
      if (n == 0 && faults.first_utf8 == no_fault) faults.first_utf8 = i;
      next_sequence = i + (n == 0 ? 1 : n);
    }
  }
  if (!in_string) faults.open_quote = no_fault;
  return faults;
}


// ---- Locating the end of an unbalanced input ----
// Stage 2 rejects an input whose last index does not close the root
// container before it walks, and stops at that last index. A host is better
// told where the walk would have stopped: at the first index that breaks
// the grammar, or at the input's end when the input runs out first, as in
// `{"a": 1`. Computed on failure only.

// Where the walk over `count` indexes would stop, as an offset; `is_array`
// has room for `count` nesting levels. Scalars are taken as they come: the
// structure alone decides.
size_t walk_stop(const uint8_t* buf, const uint32_t* positions, uint32_t count, size_t len,
                 uint8_t* is_array) noexcept {
  enum class expect { value, value_or_close, key, key_or_close, colon, after_value };
  expect state = expect::value;
  size_t depth = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t c = buf[positions[i]];
    switch (state) {
      case expect::value_or_close:
        if (c == ']') {
          --depth;
          state = expect::after_value;
          continue;
        }
        [[fallthrough]];
      case expect::value:
        if (c == '[' || c == '{') {
          is_array[depth++] = c == '[';
          state = c == '[' ? expect::value_or_close : expect::key_or_close;
        } else if (is_operator(c)) {
          return positions[i];
        } else {
          state = expect::after_value;
        }
        continue;
      case expect::key_or_close:
        if (c == '}') {
          --depth;
          state = expect::after_value;
          continue;
        }
        [[fallthrough]];
      case expect::key:
        if (c != '"') return positions[i];
        state = expect::colon;
        continue;
      case expect::colon:
        if (c != ':') return positions[i];
        state = expect::value;
        continue;
      case expect::after_value:
        // Anything after the root value is trailing content.
        if (depth == 0) return positions[i];
        if (c == ',') {
          state = is_array[depth - 1] ? expect::value : expect::key;
        } else if (c == (is_array[depth - 1] ? ']' : '}')) {
          --depth;
        } else {
          return positions[i];
        }
        continue;
    }
  }
  return len;
}

// A UTF-8 byte-order mark, which parse() and parse_stream() skip.
size_t byte_order_mark_length(const uint8_t* buf, size_t len) noexcept {
  return len >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF ? 3 : 0;
}

// Errors that have a place in the input; the others report offset 0.
bool has_location(error_code error) noexcept {
  return error != SUCCESS && error != CAPACITY && error != MEMALLOC && error != EMPTY &&
         error != UNSUPPORTED_ARCHITECTURE;
}

// A byte that can lie inside a number, atom or other scalar outside strings.
bool is_scalar_byte(uint8_t c) noexcept { return !is_whitespace(c) && !is_operator(c); }

}  // namespace

// ---- parser ----

parser::parser(size_t max_capacity, size_t max_depth) noexcept
    : parser(nullptr, max_capacity, max_depth) {}

parser::parser(const implementation* kernel, size_t max_capacity, size_t max_depth) noexcept
    : kernel_(kernel),
      max_capacity_(max_capacity < 0xFFFFFFFFull ? max_capacity : 0xFFFFFFFFull),
      max_depth_(max_depth) {}

parser::~parser() { delete[] copy_; }

parser::parser(parser&& other) noexcept
    : kernel_(other.kernel_),
      implementation_(std::move(other.implementation_)),
      document_(std::move(other.document_)),
      max_capacity_(other.max_capacity_),
      max_depth_(other.max_depth_),
      error_offset_(other.error_offset_),
      keep_big_integers_(other.keep_big_integers_),
      copy_(other.copy_),
      copy_capacity_(other.copy_capacity_),
      input_(other.input_),
      input_length_(other.input_length_) {
  other.copy_ = nullptr;
  other.copy_capacity_ = 0;
  other.input_ = nullptr;
  other.input_length_ = 0;
}

parser& parser::operator=(parser&& other) noexcept {
  if (this != &other) {
    delete[] copy_;
    kernel_ = other.kernel_;
    implementation_ = std::move(other.implementation_);
    document_ = std::move(other.document_);
    max_capacity_ = other.max_capacity_;
    max_depth_ = other.max_depth_;
    error_offset_ = other.error_offset_;
    keep_big_integers_ = other.keep_big_integers_;
    copy_ = other.copy_;
    copy_capacity_ = other.copy_capacity_;
    input_ = other.input_;
    input_length_ = other.input_length_;
    other.copy_ = nullptr;
    other.copy_capacity_ = 0;
    other.input_ = nullptr;
    other.input_length_ = 0;
  }
  return *this;
}

const implementation* parser::kernel() const noexcept {
  return kernel_ != nullptr ? kernel_ : get_active_implementation().load();
}

error_code parser::prepare(size_t len) noexcept {
  if (len > max_capacity_) return CAPACITY;
  // The depth arrays need no more levels than the input has bytes, since
  // each level opens with a bracket of its own: a generous max_depth costs
  // what the inputs use, not what it names.
  const size_t levels = max_depth_ <= len ? max_depth_ : len + 1;
  if (!implementation_) {
    const implementation* k = kernel();
    // A kernel this processor cannot execute would fault on its first
    // vector instruction.
    if (kernel_ != nullptr && !internal::can_run_on_this_processor(*kernel_)) {
      return UNSUPPORTED_ARCHITECTURE;
    }
    const error_code error = k->create_dom_parser_implementation(len, levels, implementation_);
    if (error != SUCCESS) {
      // A half-made object (no index array or no depth arrays) is dropped;
      // the next parse tries again from scratch.
      implementation_.reset();
      return error;
    }
    return SUCCESS;
  }
  if (len > implementation_->byte_capacity || implementation_->structural_positions == nullptr) {
    const error_code error = implementation_->set_capacity(len);
    if (error != SUCCESS) return error;
  }
  if (implementation_->depth_limit < levels) {
    const error_code error = implementation_->set_max_depth(levels);
    if (error != SUCCESS) return error;
  }
  return SUCCESS;
}

void parser::locate_error(error_code error, bool in_stage2, const uint8_t* buf, size_t len,
                          size_t base, bool whole) noexcept {
  error_offset_ = 0;
  if (in_stage2) {
    if (error == MEMALLOC) return;
    const internal::dom_parser_implementation& impl = *implementation_;
    const uint32_t* const positions = impl.structural_positions;
    const uint32_t count = impl.structural_count;
    error_offset_ = base + positions[impl.stage2_stop_entry];
    // The walk's early refusal of an input whose last index cannot close
    // its root container (whole inputs only: a stream's walk has no such
    // test).
    if (error == TAPE_ERROR && whole && count != 0 && impl.stage2_stop_entry == count - 1 &&
        (buf[positions[0]] == '[' || buf[positions[0]] == '{') &&
        buf[positions[count - 1]] != buf[positions[0]] + 2) {
      uint8_t* is_array = internal::new_array<uint8_t>(count);
      if (is_array != nullptr) {
        error_offset_ = base + walk_stop(buf, positions, count, len, is_array);
        delete[] is_array;
      }
    }
    return;
  }
  if (error != UNCLOSED_STRING && error != UTF8_ERROR && error != UNESCAPED_CHARS) return;
  // The rescan sees what stage 1 saw, so the fault is always there.
  error_offset_ = base + internal::stage1_fault_offset(error, kernel(), buf, len, whole);
}

tarnwick_result<dom::element> parser::parse_padded(const uint8_t* buf, size_t len) noexcept {
  error_offset_ = 0;
  error_code error = prepare(len);
  if (error != SUCCESS) return {dom::element(), error};
  internal::dom_parser_implementation& impl = *implementation_;
  impl.keep_big_integers = keep_big_integers_;
  error = impl.stage1(buf, len, whole_input);
  if (error != SUCCESS) {
    locate_error(error, false, buf, len, 0, true);
    return {dom::element(), error};
  }
  error = document_.allocate(len, impl.structural_count);
  if (error != SUCCESS) return {dom::element(), error};
  error = impl.stage2(document_);
  if (error != SUCCESS) {
    locate_error(error, true, buf, len, 0, true);
    return {dom::element(), error};
  }
  return {document_.root(), SUCCESS};
}

tarnwick_result<dom::element> parser::parse_skipping_mark(const uint8_t* buf, size_t len) noexcept {
  // The limit applies to the whole input, mark included, and is checked
  // before any byte is read.
  if (len > max_capacity_) {
    error_offset_ = 0;
    return {dom::element(), CAPACITY};
  }
  const size_t mark = byte_order_mark_length(buf, len);
  tarnwick_result<dom::element> r = parse_padded(buf + mark, len - mark);
  // Offsets count from the buffer's first byte, mark included.
  if (has_location(r.error)) error_offset_ += mark;
  return r;
}

tarnwick_result<dom::element> parser::parse(const padded_string& input) noexcept {
  const internal::busy_scope busy(busy_);
  if (!busy.acquired()) return {dom::element(), PARSER_IN_USE};
  const uint8_t* const buf = reinterpret_cast<const uint8_t*>(input.data());
  input_ = buf;
  input_length_ = input.size();
  return parse_skipping_mark(buf, input.size());
}

tarnwick_result<dom::element> parser::parse(const char* buf, size_t len) noexcept {
  const internal::busy_scope busy(busy_);
  if (!busy.acquired()) return {dom::element(), PARSER_IN_USE};
  error_offset_ = 0;
  input_ = nullptr;
  input_length_ = 0;
  // Checked before copying: an oversized input costs no allocation.
  if (len > max_capacity_) return {dom::element(), CAPACITY};
  if (copy_capacity_ < len + TARNWICK_PADDING) {
    uint8_t* grown = internal::new_array<uint8_t>(len + TARNWICK_PADDING);
    if (grown == nullptr) return {dom::element(), MEMALLOC};
    delete[] copy_;
    copy_ = grown;
    copy_capacity_ = len + TARNWICK_PADDING;
  }
  if (len != 0) std::memcpy(copy_, buf, len);
  std::memset(copy_ + len, 0, TARNWICK_PADDING);
  // The copy, mark included, stays for error_location().
  input_ = copy_;
  input_length_ = len;
  return parse_skipping_mark(copy_, len);
}

document_stream parser::parse_stream(const padded_string& input, size_t batch_size) noexcept {
  // Nothing of the parser changes until the first step, which may find it
  // busy on another thread.
  return document_stream(*this, reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                         batch_size);
}

text_location parser::error_location() const noexcept {
  return locate(reinterpret_cast<const char*>(input_), input_length_, error_offset_);
}

// ---- document_stream ----
//
// Each batch is indexed by stage 1 in a stream mode, which cuts off a
// trailing incomplete document; stage2_next then walks the batch's documents
// one by one, and the next batch starts at the first byte that was cut off.

document_stream::document_stream(parser& owner, const uint8_t* buf, size_t len,
                                 size_t batch_size) noexcept
    : owner_(&owner),
      buf_(buf),
      len_(len),
      batch_size_(batch_size == 0 ? 1 : batch_size),
      batch_start_(byte_order_mark_length(buf, len)) {}

document_stream::iterator document_stream::begin() noexcept {
  if (!started_) {
    started_ = true;
    advance();
  }
  return iterator(this);
}

void document_stream::yield_error(error_code error) noexcept {
  current_ = {dom::element(), error};
  ending_ = true;
}

bool document_stream::grow_batch() noexcept {
  const size_t limit = owner_->max_capacity_;
  if (batch_size_ >= limit) {
    owner_->error_offset_ = 0;
    yield_error(CAPACITY);
    return false;
  }
  batch_size_ = batch_size_ > limit / 2 ? limit : batch_size_ * 2;
  return true;
}

// A batch never ends inside a scalar: the cut-off rules would take the
// scalar's head for the whole of it. Backs `end` off to the scalar's start;
// a string is cut safely anywhere, and backing off inside one only shortens
// the batch. Returns `start` when no cut is possible before `end`.
static size_t cut_outside_scalars(const uint8_t* buf, size_t start, size_t end) noexcept {
  while (end > start && is_scalar_byte(buf[end - 1]) && is_scalar_byte(buf[end])) --end;
  return end;
}

// Where the document that starts at `at` (not whitespace) ends, looking no
// further than `limit`; no_fault when it runs on to `limit` or beyond. A
// container ends at the bracket that closes it, a string at its closing
// quote, a stray closing bracket, comma or colon right after itself,
// anything else at the next whitespace or operator. For a valid document
// this is its exact end; for an invalid one any end will do, since that
// document fails however it is cut.
static size_t document_end(const uint8_t* buf, size_t at, size_t limit) noexcept {
  const uint8_t first = buf[at];
  if (is_operator(first) && first != '[' && first != '{') return at + 1 < limit ? at + 1 : no_fault;
  if (first != '[' && first != '{' && first != '"') {
    size_t i = at + 1;
    while (i < limit && is_scalar_byte(buf[i])) ++i;
    return i < limit ? i : no_fault;
  }
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = at; i < limit; ++i) {
    const uint8_t c = buf[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return no_fault;
}

void document_stream::fail_from(size_t from, error_code error, size_t limit,
                                bool precise) noexcept {
  // Not a fault of the input: nothing to look for before it.
  if (!has_location(error) || owner_->error_offset_ < from) {
    yield_error(error);
    return;
  }
  checking_ = true;
  check_from_ = from;
  fault_ = error;
  fault_offset_ = owner_->error_offset_;
  precise_fault_ = precise;
  check_limit_ = precise ? fault_offset_ : limit;
}

void document_stream::check_step() noexcept {
  size_t at = check_from_;
  while (at < check_limit_ && is_whitespace(buf_[at])) ++at;
  if (at < check_limit_) {
    size_t end = document_end(buf_, at, check_limit_);
    // Past a faulty byte nothing is parsed: that document is the fault's.
    // The end of a region that is not cut at a fault is a batch's end, which
    // no scalar crosses, or the input's end.
    if (end == no_fault && !precise_fault_) end = check_limit_;
    if (end != no_fault) {
      current_offset_ = at;
      current_ = owner_->parse_padded(buf_ + at, end - at);
      if (current_.error == SUCCESS) {
        check_from_ = end;
        return;
      }
      if (!has_location(current_.error)) {
        ending_ = true;
        return;
      }
      bool own_fault;
      if (precise_fault_) {
        // A document that fails with more than whitespace between it and
        // the faulty byte has a fault of its own; one that reaches the
        // byte is the byte's document (where this cut ended a scalar, the
        // kernel may have seen a string going on).
        size_t after = end;
        while (after < fault_offset_ && is_whitespace(buf_[after])) ++after;
        own_fault = after < fault_offset_;
      } else {
        // The error found for the batch is this document's when it lies in
        // it; otherwise the document fails on its own, before that error
        // (a valid document followed by something that starts none, which
        // the batch's walk took for one document).
        own_fault = fault_offset_ < at || fault_offset_ >= end;
      }
      if (own_fault) {
        owner_->error_offset_ += at;
        ending_ = true;
        return;
      }
    }
  }
  current_offset_ = at < fault_offset_ ? at : fault_offset_;
  owner_->error_offset_ = fault_offset_;
  yield_error(fault_);
}

bool document_stream::load_batch() noexcept {
  for (;;) {
    if (batch_start_ >= len_) {
      finished_ = true;
      return false;
    }
    size_t end = len_ - batch_start_ <= batch_size_ ? len_ : batch_start_ + batch_size_;
    if (end < len_) {
      const size_t b = cut_outside_scalars(buf_, batch_start_, end);
      if (b == batch_start_) {
        if (!grow_batch()) return false;
        continue;
      }
      end = b;
    }
    const size_t n = end - batch_start_;
    error_code error = owner_->prepare(n);
    if (error != SUCCESS) {
      owner_->error_offset_ = 0;
      yield_error(error);
      return false;
    }
    internal::dom_parser_implementation& impl = *owner_->implementation_;
    const uint8_t* batch = buf_ + batch_start_;
    const bool last = end == len_;
    error = impl.stage1(batch, n, last ? stream_last_batch : stream_batch);
    if (!last) {
      if (error == CAPACITY) {
        // The batch holds only the beginning of one document.
        if (!grow_batch()) return false;
        continue;
      }
      if (error == EMPTY) {
        // Only whitespace, or an incomplete document after it: entry 0 is
        // where the next batch starts.
        batch_start_ += impl.structural_positions[0];
        continue;
      }
    } else if (error == EMPTY) {
      // No complete document: whitespace up to the end (entry 1 is the
      // length), or one document cut off by the end (entry 1 is its start).
      const size_t cut = impl.structural_positions[1];
      if (cut >= n) {
        finished_ = true;
        return false;
      }
      cut_document_ = batch_start_ + cut;
      last_batch_ = true;
      batch_length_ = n;
      batch_loaded_ = true;
      return true;
    }
    if (error != SUCCESS) {
      // A faulty byte (bad UTF-8, an unescaped control byte): the documents
      // before its document still come first.
      owner_->locate_error(error, false, batch, n, batch_start_);
      fail_from(batch_start_, error, end, error == UTF8_ERROR || error == UNESCAPED_CHARS);
      return false;
    }
    const uint32_t count = impl.structural_count;
    if (last) {
      cut_document_ = batch_start_ + impl.structural_positions[count + 1];
      if (cut_document_ > len_) cut_document_ = len_;
    } else {
      next_batch_start_ = batch_start_ + impl.structural_positions[count];
    }
    error = owner_->document_.allocate(n, count);
    if (error != SUCCESS) {
      owner_->error_offset_ = 0;
      yield_error(error);
      return false;
    }
    last_batch_ = last;
    batch_length_ = n;
    batch_loaded_ = true;
    return true;
  }
}

void document_stream::advance() noexcept {
  if (finished_) return;
  if (ending_) {
    finished_ = true;
    return;
  }
  const internal::busy_scope busy(owner_->busy_);
  if (!busy.acquired()) {
    yield_error(PARSER_IN_USE);
    return;
  }
  owner_->error_offset_ = 0;
  // error_location() after this step refers to the stream's input.
  owner_->input_ = buf_;
  owner_->input_length_ = len_;
  if (checking_) {
    check_step();
    return;
  }
  for (;;) {
    if (!batch_loaded_ && !load_batch()) {
      if (checking_) check_step();
      return;
    }
    internal::dom_parser_implementation& impl = *owner_->implementation_;
    if (impl.resume_position < impl.structural_count) {
      current_offset_ = batch_start_ + impl.structural_positions[impl.resume_position];
      impl.keep_big_integers = owner_->keep_big_integers_;
      const error_code error = impl.stage2_next(owner_->document_);
      if (error != SUCCESS) {
        owner_->locate_error(error, true, buf_ + batch_start_, batch_length_, batch_start_, false);
        fail_from(current_offset_, error, batch_start_ + batch_length_, false);
        if (checking_) check_step();
        return;
      }
      current_ = {owner_->document_.root(), SUCCESS};
      return;
    }
    batch_loaded_ = false;
    if (last_batch_) {
      if (cut_document_ < len_) {
        // The end of the input cut the last document off; parsed alone it
        // gives the error (or, should the cut-off rules have been too
        // careful, the document) that the host would get for it.
        current_offset_ = cut_document_;
        const size_t tail = cut_document_;
        current_ = owner_->parse_padded(buf_ + tail, len_ - tail);
        if (current_.error != SUCCESS && has_location(current_.error)) {
          owner_->error_offset_ += tail;
          // The cut-off rules take a valid document followed by something
          // that cannot start one (`1 ]`) for one incomplete document.
          fail_from(tail, current_.error, len_, false);
          if (checking_) check_step();
          return;
        }
        ending_ = true;
        return;
      }
      finished_ = true;
      return;
    }
    batch_start_ = next_batch_start_;
  }
}

// ---- Stage 1 faults ----
// locate_error() above and the lazy reader's streams report a stage 1 fault
// at the byte this names.

namespace internal {

size_t stage1_fault_offset(error_code error, const implementation* kernel, const uint8_t* buf,
                           size_t len, bool whole) noexcept {
  if (error != UNCLOSED_STRING && error != UTF8_ERROR && error != UNESCAPED_CHARS) return 0;
  const bool scalar_kernel = kernel == &fallback::get_implementation();
  const stage1_faults faults =
      scalar_kernel ? rescan_as_scalar(buf, len, !whole) : rescan_as_vector(buf, len);
  size_t at = no_fault;
  switch (error) {
    case UNCLOSED_STRING: at = faults.open_quote; break;
    case UTF8_ERROR: at = faults.first_utf8; break;
    default: at = faults.first_control; break;
  }
  return at == no_fault ? 0 : at;
}

}  // namespace internal
}  // namespace tarnwick
