#ifndef TARNWICK_PARSER_H
#define TARNWICK_PARSER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/error_location.h"
#include "tarnwick/export.h"
#include "tarnwick/implementation.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser_implementation.h"

/// \file
/// The parser that hosts use: it owns a kernel's parser object and a
/// document, and parses one JSON text or a stream of them.

namespace tarnwick {

class parser;

/// The documents of one buffer that holds several JSON texts one after the
/// other (separated by whitespace or by nothing), parsed one at a time:
///
///     for (tarnwick_result<dom::element> doc : p.parse_stream(input)) { ... }
///
/// Each step yields one document, or the error that ended the stream: the
/// first failing document ends it, after every document before it has been
/// yielded, also when the fault is one that structural indexing finds (bad
/// UTF-8, an unescaped control byte) in a batch that holds several
/// documents. A document cut off by the end of the input yields the error it
/// gives when parsed alone. A UTF-8 byte-order mark at the start of the
/// buffer is skipped; offsets still count from the buffer's first byte.
///
/// Lifetimes: the stream refers to its parser and to the input, which must
/// both outlive it; the parser must not parse anything else meanwhile. An
/// element yielded by a step stays valid until the next step of the stream
/// (or the next parse with the same parser). One thread at a time, like its
/// parser.
class TARNWICK_API document_stream {
 public:
  /// Steps through the stream; all iterators of a stream share its
  /// position (an input iterator).
  class iterator {
   public:
    /// The end iterator.
    iterator() noexcept = default;
    /// The current document, or the error that ends the stream.
    tarnwick_result<dom::element> operator*() const noexcept { return stream_->current_; }
    /// Parses the next document.
    iterator& operator++() noexcept {
      stream_->advance();
      return *this;
    }
    /// Whether one iterator has reached the end and the other has not (the
    /// only end is the end iterator).
    bool operator!=(const iterator& other) const noexcept { return done() != other.done(); }
    /// Whether both or neither have reached the end.
    bool operator==(const iterator& other) const noexcept { return done() == other.done(); }
    /// Byte offset of the current document's first structural character in
    /// the input.
    size_t current_offset() const noexcept { return stream_->current_offset_; }

   private:
    friend class document_stream;
    explicit iterator(document_stream* stream) noexcept : stream_(stream) {}
    bool done() const noexcept { return stream_ == nullptr || stream_->finished_; }
    document_stream* stream_{nullptr};
  };

  /// Takes over the other stream's position.
  document_stream(document_stream&& other) noexcept = default;
  /// Takes over the other stream's position.
  document_stream& operator=(document_stream&& other) noexcept = default;
  document_stream(const document_stream&) = delete;
  document_stream& operator=(const document_stream&) = delete;
  ~document_stream() = default;

  /// Starts the stream on the first call (parsing its first document);
  /// later calls continue where the stream is.
  iterator begin() noexcept;
  /// The end of the stream.
  iterator end() noexcept { return iterator(); }
  /// The batch size in bytes; grows when a document does not fit in a batch.
  size_t batch_size() const noexcept { return batch_size_; }

 private:
  friend class parser;
  document_stream(parser& owner, const uint8_t* buf, size_t len, size_t batch_size) noexcept;
  void advance() noexcept;
  // Indexes the batch that starts at batch_start_; false when the stream
  // ended (current_ then holds the error, if any).
  bool load_batch() noexcept;
  // Doubles the batch (up to the parser's capacity); false, with CAPACITY
  // yielded, when it cannot grow.
  bool grow_batch() noexcept;
  void yield_error(error_code error) noexcept;
  // A fault of the input at owner_->error_offset_ ends the stream, but only
  // after the valid documents from `from` on: they are parsed one by one
  // (check_step) up to the faulty byte when the fault is `precise` (found by
  // stage 1), else up to `limit`, because a batch's indexing cannot be
  // trusted to separate them from the faulty one.
  void fail_from(size_t from, error_code error, size_t limit, bool precise) noexcept;
  void check_step() noexcept;

  parser* owner_{nullptr};
  const uint8_t* buf_{nullptr};
  size_t len_{0};
  size_t batch_size_{0};
  size_t batch_start_{0};
  // Where the batch after the current one starts.
  size_t next_batch_start_{0};
  // In the last batch: offset of a document that the input's end cut off,
  // or len_ when there is none.
  size_t cut_document_{0};
  size_t batch_length_{0};
  bool batch_loaded_{false};
  // The current step yielded an error: the next step ends the stream.
  bool ending_{false};
  bool last_batch_{false};
  bool started_{false};
  bool finished_{false};
  size_t current_offset_{0};
  // Set by fail_from: the documents from check_from_ up to check_limit_
  // are parsed one by one, then fault_ is yielded.
  bool checking_{false};
  bool precise_fault_{false};
  size_t check_from_{0};
  size_t check_limit_{0};
  size_t fault_offset_{0};
  error_code fault_{SUCCESS};
  tarnwick_result<dom::element> current_{dom::element(), EMPTY};
};

/// Parses JSON texts into a document it owns, growing its buffers on demand
/// and reusing them from parse to parse. One thread at a time; separate
/// parsers may run on separate threads.
///
/// An element returned by parse() points into the parser's document: it stays
/// valid until the next parse (or the next step of a stream) with the same
/// parser, or until the parser is destroyed.
///
/// parse() and parse_stream() skip a UTF-8 byte-order mark (EF BB BF) at the
/// start of the input; offsets and locations still count from the input's
/// first byte.
class TARNWICK_API parser {
 public:
  /// Inputs longer than `max_capacity` bytes (at most 0xFFFFFFFF, the reach
  /// of 32-bit indexes) fail with CAPACITY. Containers may nest up to
  /// `max_depth` - 1 levels deep (an empty container is a level like any
  /// other); deeper ones fail with DEPTH_ERROR. The depth arrays grow with
  /// the inputs, to at most `max_depth` levels, so a large limit costs only
  /// what the inputs need. Parses with the process's active kernel.
  /// Allocates nothing yet.
  explicit parser(size_t max_capacity = 0xFFFFFFFF, size_t max_depth = 1024) noexcept;
  /// Parses with the given kernel (for example one looked up by name in
  /// get_available_implementations()); one this processor cannot run makes
  /// every parse fail with UNSUPPORTED_ARCHITECTURE.
  explicit parser(const implementation* kernel, size_t max_capacity = 0xFFFFFFFF,
                  size_t max_depth = 1024) noexcept;
  ~parser();
  /// Takes over the other parser's buffers and document; elements taken
  /// from it stay valid.
  parser(parser&&) noexcept;
  /// Frees this parser's buffers and takes over the other's.
  parser& operator=(parser&&) noexcept;
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  /// Parses one JSON text. The padded string already has the read-ahead
  /// room the parse needs. Errors: those of the input (TAPE_ERROR,
  /// STRING_ERROR, NUMBER_ERROR, UTF8_ERROR, ...), EMPTY for an input of
  /// only whitespace, CAPACITY, DEPTH_ERROR, MEMALLOC. The input must
  /// outlive the calls of error_location() that concern it.
  tarnwick_result<dom::element> parse(const padded_string& input) noexcept;
  /// Parses one JSON text from a buffer of unknown padding: the text is first
  /// copied into a padded buffer that the parser keeps and reuses (so `buf`
  /// may go as soon as the call returns). Errors as the other form.
  tarnwick_result<dom::element> parse(const char* buf, size_t len) noexcept;

  /// The documents of a buffer holding several JSON texts, indexed
  /// `batch_size` bytes at a time (at least 1; a document longer than the
  /// batch makes the stream grow its batch). See document_stream for the
  /// lifetimes.
  document_stream parse_stream(const padded_string& input, size_t batch_size = 1 << 20) noexcept;

  /// Integers beyond 64 bits: kept as text (kind_big_integer) when set,
  /// otherwise rejected with BIGINT_ERROR. Off by default.
  void set_keep_big_integers(bool keep) noexcept { keep_big_integers_ = keep; }
  /// Whether integers beyond 64 bits are kept.
  bool keep_big_integers() const noexcept { return keep_big_integers_; }

  /// After a failed parse or stream step: the byte offset in the input where
  /// the fault was found. For grammar, string, number and depth errors, the
  /// structural character at which the walk stopped (the input's length when
  /// the input ended first, as in `{"a": 1`); for UNCLOSED_STRING the opening
  /// quote of the string left open; for UTF8_ERROR the first byte of the
  /// first ill-formed sequence; for UNESCAPED_CHARS the first control byte
  /// inside a string. Strings are those the kernel saw: the vector kernels
  /// let a quote right after other scalar bytes (`ab"cd`) open one as well.
  /// 0 for CAPACITY, MEMALLOC, EMPTY, UNSUPPORTED_ARCHITECTURE and after a
  /// success.
  size_t error_offset() const noexcept { return error_offset_; }
  /// The line and column (both from 1, the column in bytes) of
  /// error_offset() in the input of the last parse or stream; {1, 1} after a
  /// success. Counted when asked, so parsing never pays for it. The input
  /// given to parse(const padded_string&) or parse_stream() must still
  /// exist; the other parse() keeps its own copy.
  text_location error_location() const noexcept;

  /// The largest input accepted, in bytes.
  size_t max_capacity() const noexcept { return max_capacity_; }
  /// One more than the deepest nesting accepted.
  size_t max_depth() const noexcept { return max_depth_; }
  /// The kernel that parses: the one given, else the active one (which is
  /// chosen on first use).
  const implementation* kernel() const noexcept;
  /// The document the last parse wrote.
  const dom::document& current_document() const noexcept { return document_; }

 private:
  friend class document_stream;
  // Makes the parser object on first use and grows its index array to
  // `len`; CAPACITY beyond max_capacity, MEMALLOC when memory runs out.
  error_code prepare(size_t len) noexcept;
  tarnwick_result<dom::element> parse_padded(const uint8_t* buf, size_t len) noexcept;
  // parse_padded after a byte-order mark, if there is one.
  tarnwick_result<dom::element> parse_skipping_mark(const uint8_t* buf, size_t len) noexcept;
  // error_offset_ for a failure of stage 1 (rescan) or stage 2 (stop entry),
  // relative to `buf`, plus `base`; `whole` for a whole input rather than a
  // stream's batch or step.
  void locate_error(error_code error, bool in_stage2, const uint8_t* buf, size_t len,
                    size_t base, bool whole = false) noexcept;

  const implementation* kernel_{nullptr};
  std::unique_ptr<internal::dom_parser_implementation> implementation_;
  dom::document document_;
  size_t max_capacity_{0};
  size_t max_depth_{0};
  size_t error_offset_{0};
  bool keep_big_integers_{false};
  // The padded copy made by parse(const char*, size_t).
  uint8_t* copy_{nullptr};
  size_t copy_capacity_{0};
  // The input of the last parse or stream, for error_location().
  const uint8_t* input_{nullptr};
  size_t input_length_{0};
};

}  // namespace tarnwick

#endif
