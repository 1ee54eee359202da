// The lazy reader's parser: stage 1 over the input, and the state it
// keeps from parse to parse.

#include "tarnwick/lazy.h"

#include <cstring>

#include "foundation/allocation.h"
#include "foundation/kernels.h"
#include "generic/busy_scope.h"
#include "generic/stage1_faults.h"
#include "lazy/cursor.h"

namespace tarnwick {
namespace lazy {

using internal::cursor;
using internal::make_result;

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

tarnwick_result<document> parser::parse_padded(const uint8_t* buf, size_t len,
                                               size_t base) noexcept {
  const size_t mark = byte_order_mark(buf, len);
  buf += mark;
  len -= mark;
  // Whatever happens, handles of the previous document must not read the
  // index array that this stage 1 overwrites.
  if (state_) {
    state_->new_indexes();
    state_->fault_offset = 0;
  }
  error_code error = prepare(len);
  if (error != SUCCESS) return make_result(document(), error);
  cursor& c = *state_;
  tarnwick::internal::dom_parser_implementation& impl = *c.kernel_parser;
  error = impl.stage1(buf, len, whole_input);
  if (error != SUCCESS) {
    c.fault_offset =
        base + mark + tarnwick::internal::stage1_fault_offset(error, kernel(), buf, len, true);
    return make_result(document(), error);
  }
  c.base = base + mark;
  c.buf = buf;
  c.len = len;
  c.idx = impl.structural_positions;
  c.count = impl.structural_count;
  c.in_stream = false;
  c.begin_document(0);
  return make_result(document(c.make(0, 0)), SUCCESS);
}

tarnwick_result<document> parser::parse(const padded_string& input) noexcept {
  const tarnwick::internal::busy_scope busy(busy_);
  if (!busy.acquired()) return make_result(document(), PARSER_IN_USE);
  const uint8_t* const buf = reinterpret_cast<const uint8_t*>(input.data());
  tarnwick_result<document> r = parse_padded(buf, input.size());
  keep_input(buf, input.size());
  return r;
}

void parser::keep_input(const uint8_t* buf, size_t len) noexcept {
  if (!state_) return;
  state_->whole_input = buf;
  state_->whole_length = len;
}

size_t parser::error_offset() const noexcept { return state_ ? state_->fault_offset : 0; }

text_location parser::error_location() const noexcept {
  if (!state_ || state_->whole_input == nullptr) return locate(nullptr, 0, 0);
  return locate(reinterpret_cast<const char*>(state_->whole_input), state_->whole_length,
                state_->fault_offset);
}

tarnwick_result<document> parser::parse(const char* buf, size_t len) noexcept {
  const tarnwick::internal::busy_scope busy(busy_);
  if (!busy.acquired()) return make_result(document(), PARSER_IN_USE);
  error_code error = prepare(len);
  if (error != SUCCESS) return make_result(document(), error);
  cursor& c = *state_;
  // The copy below overwrites the input of the current document.
  c.new_indexes();
  if (c.input_copy_capacity < len + TARNWICK_PADDING) {
    uint8_t* grown = tarnwick::internal::new_array<uint8_t>(len + TARNWICK_PADDING);
    if (grown == nullptr) return make_result(document(), MEMALLOC);
    delete[] c.input_copy;
    c.input_copy = grown;
    c.input_copy_capacity = len + TARNWICK_PADDING;
  }
  if (len != 0) std::memcpy(c.input_copy, buf, len);
  std::memset(c.input_copy + len, 0, TARNWICK_PADDING);
  tarnwick_result<document> r = parse_padded(c.input_copy, len);
  keep_input(c.input_copy, len);
  return r;
}

tarnwick_result<document> parser::parse_in_place(const char* buf, size_t len) noexcept {
  // Nothing of the reader depends on what follows the text: stage 1 scans
  // its last bytes from a copy padded with spaces, a number or atom at the
  // end is read without the bytes after it, and a string ends at its quote
  // (the unescaper reads whole blocks, hence the readable room).
  const tarnwick::internal::busy_scope busy(busy_);
  if (!busy.acquired()) return make_result(document(), PARSER_IN_USE);
  const uint8_t* const text = reinterpret_cast<const uint8_t*>(buf);
  tarnwick_result<document> r = parse_padded(text, len);
  keep_input(text, len);
  return r;
}

document_stream parser::parse_stream(const padded_string& input, size_t batch_size) noexcept {
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(input.data());
  const size_t mark = byte_order_mark(buf, input.size());
  // Offsets of the stream's documents still count from the buffer's start.
  // Nothing of the parser is written here: another thread may be parsing
  // with it. The first step, holding the busy flag, claims it.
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
