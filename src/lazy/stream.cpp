// The lazy reader's document stream: batches indexed by stage 1 in the
// stream modes (which cut a batch at a document boundary), documents found
// by skipping over the one before.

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
// scalar's head for the whole of it. Backs `end` off to the scalar's start;
// returns `start` when no cut is possible before `end`.
size_t cut_outside_scalars(const uint8_t* buf, size_t start, size_t end) noexcept {
  while (end > start && is_scalar_byte(buf[end - 1]) && is_scalar_byte(buf[end])) --end;
  return end;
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
  return stream_->current_;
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

void document_stream::yield_error(error_code error) noexcept {
  current_ = make_result(document(), error);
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
  for (;;) {
    if (batch_start_ >= len_) {
      finished_ = true;
      return false;
    }
    size_t end = len_ - batch_start_ <= batch_size_ ? len_ : batch_start_ + batch_size_;
    if (end < len_) {
      const size_t cut = cut_outside_scalars(buf_, batch_start_, end);
      if (cut == batch_start_) {
        if (!grow_batch()) return false;
        continue;
      }
      end = cut;
    }
    const size_t n = end - batch_start_;
    // A new batch overwrites the indexes: the documents of the last one are
    // gone whatever happens next.
    if (owner_->state_) ++owner_->state_->generation;
    error_code error = owner_->prepare(n);
    if (error != SUCCESS) {
      yield_error(error);
      return false;
    }
    cursor& c = *owner_->state_;
    tarnwick::internal::dom_parser_implementation& impl = *c.kernel_parser;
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
      cut_document_ = batch_start_ + cut;
      count = 0;
    } else if (error != SUCCESS) {
      yield_error(error);
      return false;
    } else if (last) {
      cut_document_ = batch_start_ + impl.structural_positions[count + 1];
      if (cut_document_ > len_) cut_document_ = len_;
    } else {
      next_batch_start_ = batch_start_ + impl.structural_positions[count];
    }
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
  }
}

void document_stream::advance() noexcept {
  if (finished_) return;
  if (ending_) {
    finished_ = true;
    return;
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
        yield_error(error);
        return;
      }
      next_root_ = c.pos;
      has_document_ = false;
    }
    if (next_root_ < c.count) {
      if (!internal::may_follow_document(c, next_root_)) {
        current_offset_ = batch_start_ + c.idx[next_root_];
        yield_error(TRAILING_CONTENT);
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
        // The end of the input cut the last document off; alone, it gives
        // the fault its reader meets (or stage 1's).
        current_offset_ = cut_document_;
        current_ = owner_->parse_padded(buf_ + cut_document_, len_ - cut_document_);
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
