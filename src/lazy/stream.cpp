// The lazy reader's document stream: batches indexed by stage 1 in the
// stream modes (which cut a batch at a document boundary), documents found
// by skipping over the one before.

#include "generic/busy_scope.h"
#include "generic/stage1_faults.h"
#include "lazy/cursor.h"
#include "tarnwick/lazy.h"

namespace tarnwick {
namespace lazy {

using internal::cursor;
using internal::make_result;

namespace {

bool is_scalar_byte(uint8_t c) noexcept {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '[' ||
           c == ']' || c == '{' || c == '}');
}

// A batch never ends inside a scalar: the cut-off rules would take the
// scalar's head for the whole of it. Backs `end` off to the scalar's start,
// but not past a quote: a string that closes right before a scalar ends
// there, and backing off inside a string only shortens the batch. Returns
// `start` when no cut is possible before `end`.
size_t cut_outside_scalars(const uint8_t* buf, size_t start, size_t end) noexcept {
  while (end > start && is_scalar_byte(buf[end - 1]) && buf[end - 1] != '"' &&
         is_scalar_byte(buf[end])) {
    --end;
  }
  return end;
}

// A batch never ends within a UTF-8 sequence's length of its lead byte
// either: stage 1 leaves the check of such a tail to the next batch (it
// may be a sequence the batch cuts), after the documents before it have
// been yielded, and the vector kernels take a stray lead byte glued to a
// scalar for the start of another one. Backs `end` off to that lead byte.
size_t before_cut_sequence(const uint8_t* buf, size_t start, size_t end) noexcept {
  for (size_t back = 3; back >= 1; --back) {
    if (end - start < back) continue;
    const uint8_t b = buf[end - back];
    if (b >= 0xC0) {
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (length > back) return end - back;
    }
  }
  return end;
}

// Whether a well-formed UTF-8 sequence of two to four bytes starts at `p`
// (lead and continuation bytes, no overlong form, surrogate or code point
// beyond U+10FFFF).
bool valid_sequence_at(const uint8_t* p, size_t avail) noexcept {
  const uint8_t b = p[0];
  size_t length;
  uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (avail < length || p[1] < low || p[1] > high) return false;
  for (size_t k = 2; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
  }
  return true;
}

// Stage 1 in stream_batch mode over the first `n` bytes finds no faulty
// byte: an unclosed string or an incomplete document at the end is no fault
// there.
bool clean_prefix(tarnwick::internal::dom_parser_implementation& impl, const uint8_t* batch,
                  size_t n) noexcept {
  const error_code error = impl.stage1(batch, n, stream_batch);
  return error != UTF8_ERROR && error != UNESCAPED_CHARS;
}

// The first byte of the `n` bytes at `batch` whose fault (bad UTF-8, an
// unescaped control byte) stage 1 reports, found by stage 1 itself over
// ever shorter prefixes, so that the cut agrees with the kernel's own view
// of where strings are. A prefix never ends inside a UTF-8 sequence (before
// a continuation byte): a sequence cut by the end would be a fault of the
// prefix alone. The error path only: about twenty runs of stage 1.
size_t first_faulty_byte(tarnwick::internal::dom_parser_implementation& impl,
                         const uint8_t* batch, size_t n) noexcept {
  size_t clean = 0;   // a prefix without fault
  size_t faulty = n;  // a prefix with the fault
  while (faulty - clean > 1) {
    size_t mid = clean + (faulty - clean) / 2;
    while (mid > clean && (batch[mid] & 0xC0) == 0x80) --mid;
    if (mid == clean) {
      // Only continuation bytes between the two: step past them instead.
      mid = clean + (faulty - clean) / 2;
      while (mid < faulty && (batch[mid] & 0xC0) == 0x80) ++mid;
      if (mid == faulty) break;
    }
    if (clean_prefix(impl, batch, mid)) {
      clean = mid;
    } else {
      faulty = mid;
    }
  }
  // Stage 1 lets the last few bytes of a batch pass when they may be the
  // head of a sequence that the next batch completes, so a bad sequence
  // (whatever code stage 1 gave) may start up to three bytes before the
  // clean prefix's end, and anywhere before `faulty` when a run of stray
  // continuation bytes kept the bisection from coming closer. It is looked
  // for sequence by sequence from a byte that starts one, so that the tail
  // of a sound sequence is never taken for a fault.
  size_t i = clean > 3 ? clean - 3 : 0;
  while (i > 0 && clean - i < 6 && (batch[i] & 0xC0) == 0x80) --i;
  while (i < faulty && i < n) {
    if (batch[i] < 0x80) {
      ++i;
    } else if (valid_sequence_at(batch + i, n - i)) {
      const uint8_t b = batch[i];
      i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    } else {
      return i;
    }
  }
  return clean;
}

// Where a batch is cut before the fault for which stage 1 gave `error`
// (`whole`: in mode whole_input), and the offset reported for it. Stage 1
// itself bounds the first fault (the first prefix it rejects); the
// locator, which sees strings as the kernel does, names the byte of the
// fault the code names. Some kernels report a control byte in a string
// only once the string ends, and an earlier fault of another kind may
// stand before the one the code names: the cut is at the earlier of the
// two, the report at the named fault.
void place_fault(tarnwick::internal::dom_parser_implementation& impl,
                 const implementation* kernel, const uint8_t* batch, size_t n,
                 error_code error, bool whole, size_t& cut_at, size_t& report) noexcept {
  const size_t located = tarnwick::internal::stage1_fault_offset(error, kernel, batch, n, whole);
  const size_t bound = first_faulty_byte(impl, batch, n);
  if (error == UNCLOSED_STRING) {
    // The stream modes let an open string pass, not a bad byte before it.
    cut_at = bound < located ? bound : located;
    report = located;
    return;
  }
  const bool named = located < n && (error == UTF8_ERROR ? batch[located] >= 0x80
                                                          : batch[located] < 0x20);
  cut_at = named && located <= bound ? located : bound;
  report = named ? located : bound;
}

// The stream modes let a bad byte pass near a batch's end, or report
// CAPACITY over it: the first `m` bytes, cut before the fault that
// place_fault() found, are checked whole and cut again before any fault
// stage 1 finds in them then (a string left open at the end is none).
// Returns the new length.
size_t before_faults(tarnwick::internal::dom_parser_implementation& impl,
                     const implementation* kernel, const uint8_t* batch, size_t m) noexcept {
  for (int round = 0; round < 4 && m != 0; ++round) {
    const error_code error = impl.stage1(batch, m, whole_input);
    if (error != UTF8_ERROR && error != UNESCAPED_CHARS) return m;
    size_t cut_at = 0;
    size_t report = 0;
    place_fault(impl, kernel, batch, m, error, true, cut_at, report);
    const size_t shorter = cut_outside_scalars(batch, 0, cut_at);
    if (shorter >= m) return m;
    m = shorter;
  }
  return m;
}

// For a batch prefix that ends inside the faulty document: indexes it
// whole up to the string left open (if any) and returns the number of
// entries that the complete documents before it take (0 when there is
// none). A document is complete when its brackets balance; a stray closing
// bracket, comma or colon at the top level is a document of its own (the
// stream then reports it). Leaves the indexes in the parser object.
uint32_t documents_before_fault(tarnwick::internal::dom_parser_implementation& impl,
                                const implementation* kernel, const uint8_t* batch,
                                size_t n) noexcept {
  // Only a prefix that stage 1 accepts whole holds documents to count: the
  // prefix is cut before each fault stage 1 finds in it (the string left
  // open, and faults a stream mode let pass), a few times at most.
  size_t m = n;
  error_code error = impl.stage1(batch, m, whole_input);
  for (int round = 0; round < 4 && error != SUCCESS; ++round) {
    if (error != UNCLOSED_STRING && error != UTF8_ERROR && error != UNESCAPED_CHARS) return 0;
    size_t cut_at = 0;
    size_t report = 0;
    place_fault(impl, kernel, batch, m, error, true, cut_at, report);
    const size_t shorter = cut_outside_scalars(batch, 0, cut_at);
    if (shorter == 0 || shorter >= m) return 0;
    m = shorter;
    error = impl.stage1(batch, m, whole_input);
  }
  if (error != SUCCESS || impl.structural_count == 0) return 0;
  const uint32_t count = impl.structural_count;
  const uint32_t* idx = impl.structural_positions;
  uint32_t complete = 0;
  int64_t depth = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t b = batch[idx[k]];
    if (b == '[' || b == '{') {
      ++depth;
    } else if (b == ']' || b == '}') {
      if (--depth <= 0) {
        depth = 0;
        complete = k + 1;
      }
    } else if (depth == 0) {
      complete = k + 1;
    }
  }
  // The prefix never ends inside a scalar (it was cut outside them), so a
  // scalar at its end is whole.
  return complete;
}

}  // namespace

document_stream::document_stream(parser& owner, const uint8_t* buf, size_t len,
                                 size_t batch_size) noexcept
    : owner_(&owner), buf_(buf), len_(len), batch_size_(batch_size == 0 ? 1 : batch_size) {}

document_stream::iterator document_stream::begin() noexcept {
  if (!started_) {
    started_ = true;
    advance();
  }
  return iterator(this);
}

tarnwick_result<document> document_stream::iterator::operator*() const noexcept {
  // Field by field: advance() has just stored the handle's words apart,
  // and one wide load across them would wait until both stores are done.
  const tarnwick_result<document>& current = stream_->current_;
  document d;
  d.frame_ = current.value.frame_;
  d.start_ = current.value.start_;
  d.serial_ = current.value.serial_;
  return make_result(d, current.error);
}

document_stream::iterator& document_stream::iterator::operator++() noexcept {
  stream_->advance();
  return *this;
}

bool document_stream::iterator::done() const noexcept {
  return stream_ == nullptr || stream_->finished_;
}

size_t document_stream::iterator::current_offset() const noexcept {
  return stream_->current_offset_;
}

void document_stream::yield_error(error_code error, size_t offset) noexcept {
  current_ = make_result(document(), error);
  if (owner_->state_) owner_->state_->fault_offset = offset;
  ending_ = true;
}

bool document_stream::grow_batch() noexcept {
  const size_t limit = owner_->max_capacity_;
  if (batch_size_ >= limit) {
    yield_error(CAPACITY);
    return false;
  }
  batch_size_ = batch_size_ > limit / 2 ? limit : batch_size_ * 2;
  return true;
}

bool document_stream::load_batch() noexcept {
  // Set once stage 1 found a faulty byte in this batch: the batch is indexed
  // again up to the document that holds the fault, so that every document
  // before it is still yielded, whatever the batch size; the fault's error
  // comes when no complete document is left before it.
  error_code pending = SUCCESS;
  size_t pending_offset = 0;
  size_t fault_end = 0;
  for (;;) {
    if (batch_start_ >= len_) {
      finished_ = true;
      return false;
    }
    size_t end;
    if (pending != SUCCESS) {
      end = fault_end;
    } else {
      end = len_ - batch_start_ <= batch_size_ ? len_ : batch_start_ + batch_size_;
      if (end < len_) {
        // Each back-off may call for the other.
        size_t cut = end;
        for (size_t was = 0; was != cut;) {
          was = cut;
          cut = cut_outside_scalars(buf_, batch_start_, before_cut_sequence(buf_, batch_start_, cut));
        }
        if (cut == batch_start_) {
          if (!grow_batch()) return false;
          continue;
        }
        end = cut;
      }
    }
    const size_t n = end - batch_start_;
    // A new batch overwrites the indexes: the documents of the last one are
    // gone whatever happens next.
    if (owner_->state_) owner_->state_->new_indexes();
    error_code error = owner_->prepare(n);
    if (error != SUCCESS) {
      yield_error(error);
      return false;
    }
    cursor& c = *owner_->state_;
    c.whole_input = buf_;
    c.whole_length = len_;
    tarnwick::internal::dom_parser_implementation& impl = *c.kernel_parser;
    const uint8_t* batch = buf_ + batch_start_;
    // The cursor reads the first `count` entries of the batch's index.
    const auto loaded = [&](uint32_t count, bool last) {
      c.base = batch_start_;
      c.buf = batch;
      c.len = n;
      c.idx = impl.structural_positions;
      c.count = count;
      c.in_stream = true;
      last_batch_ = last;
      batch_loaded_ = true;
      has_document_ = false;
      next_root_ = 0;
      return true;
    };
    // A fault that stage 1 found in the batch: the batch is indexed again up
    // to the document that holds it. False when no document comes before
    // the fault: the stream then ends with it.
    const auto hold_fault = [&](error_code fault, bool whole_run) {
      pending = fault;
      size_t cut_at = 0;
      size_t report = 0;
      place_fault(impl, owner_->kernel(), batch, n, fault, whole_run, cut_at, report);
      pending_offset = batch_start_ + report;
      fault_end = batch_start_ + before_faults(impl, owner_->kernel(), batch,
                                              cut_outside_scalars(batch, 0, cut_at));
      if (fault_end != batch_start_) return true;
      yield_error(pending, pending_offset);
      return false;
    };
    const bool last = end == len_ && pending == SUCCESS;
    error = impl.stage1(batch, n, last ? stream_last_batch : stream_batch);
    if (pending != SUCCESS && error != SUCCESS) {
      // The cut-off rules found no complete document before the fault
      // (they take a stray closing bracket for part of one): the documents
      // are counted here instead, up to the string left open.
      const uint32_t whole = documents_before_fault(impl, owner_->kernel(), batch, n);
      if (whole == 0) {
        yield_error(pending, pending_offset);
        return false;
      }
      next_batch_start_ = batch_start_ + impl.structural_positions[whole];
      return loaded(whole, false);
    }
    if (error == UTF8_ERROR || error == UNESCAPED_CHARS || error == UNCLOSED_STRING) {
      if (!hold_fault(error, false)) return false;
      continue;
    }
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
    }
    uint32_t count = impl.structural_count;
    if (last && error == EMPTY) {
      // No complete document: whitespace up to the end (entry 1 is the
      // length), or one document cut off by the end (entry 1 is its start).
      const size_t cut = impl.structural_positions[1];
      if (cut >= n) {
        finished_ = true;
        return false;
      }
      if (cut == 0) {
        // The whole rest is one document cut off by the end. A fault that
        // stage 1 finds in it may still have whole documents before it
        // (the cut-off rules take a stray closing bracket for part of one).
        const error_code whole = impl.stage1(batch, n, whole_input);
        if (whole == UTF8_ERROR || whole == UNESCAPED_CHARS || whole == UNCLOSED_STRING) {
          if (!hold_fault(whole, true)) return false;
          continue;
        }
      }
      cut_document_ = batch_start_ + cut;
      count = 0;
    } else if (error != SUCCESS) {
      yield_error(error, batch_start_ + tarnwick::internal::stage1_fault_offset(
                             error, owner_->kernel(), batch, n, false));
      return false;
    } else if (last) {
      cut_document_ = batch_start_ + impl.structural_positions[count + 1];
      if (cut_document_ > len_) cut_document_ = len_;
      // The last value read runs to the next index at most: the start of
      // the document cut off, not the end of the input.
      impl.structural_positions[count] =
          static_cast<uint32_t>(cut_document_ - batch_start_);
    } else {
      next_batch_start_ = batch_start_ + impl.structural_positions[count];
    }
    return loaded(count, last);
  }
}

void document_stream::advance() noexcept {
  if (finished_) return;
  if (ending_) {
    finished_ = true;
    return;
  }
  const tarnwick::internal::busy_scope busy(owner_->busy_);
  if (!busy.acquired()) {
    // The parser belongs to the thread that holds it: end the stream without
    // writing the parser's error state.
    current_ = make_result(document(), PARSER_IN_USE);
    ending_ = true;
    return;
  }
  if (!input_claimed_) {
    input_claimed_ = true;
    if (owner_->state_) owner_->state_->fault_offset = 0;
    owner_->keep_input(buf_, len_);
  }
  for (;;) {
    if (!batch_loaded_ && !load_batch()) return;
    cursor& c = *owner_->state_;
    if (has_document_) {
      // The next document starts after the current one's root, which the
      // program may have left anywhere: skip the rest (balance only).
      const document& root = current_.value;
      error_code error = c.check(root);
      if (error == SUCCESS) error = c.move_past(root);
      if (error != SUCCESS) {
        yield_error(error, c.fault_offset);
        return;
      }
      next_root_ = c.pos;
      has_document_ = false;
    }
    if (next_root_ < c.count) {
      if (!internal::may_follow_document(c, next_root_)) {
        current_offset_ = batch_start_ + c.idx[next_root_];
        yield_error(TRAILING_CONTENT, current_offset_);
        return;
      }
      current_offset_ = batch_start_ + c.idx[next_root_];
      c.begin_document(next_root_);
      current_ = make_result(document(c.make(next_root_, 0)), SUCCESS);
      has_document_ = true;
      return;
    }
    batch_loaded_ = false;
    if (last_batch_) {
      if (cut_document_ < len_) {
        if (cut_document_ > batch_start_) {
          // The tail is indexed on its own first: it may hold a fault of
          // stage 1 after whole documents.
          batch_start_ = cut_document_;
          continue;
        }
        // The end of the input cut the last document off; alone, it gives
        // the fault its reader meets (or stage 1's).
        current_offset_ = cut_document_;
        current_ = owner_->parse_padded(buf_ + cut_document_, len_ - cut_document_, cut_document_);
        ending_ = true;
        return;
      }
      finished_ = true;
      return;
    }
    batch_start_ = next_batch_start_;
  }
}

}  // namespace lazy
}  // namespace tarnwick
