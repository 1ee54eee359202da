// The document's buffers and the parts of the element view that walk.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/allocation.h"
#include "tarnwick/dom.h"
#include "tarnwick/numbers.h"

namespace tarnwick {

namespace internal {

// The two root words of a tape without a value; the first one's link (2)
// makes it an empty container as well.
const uint64_t no_value_tape[2] = {dom::tape_word(dom::tag_root, 2),
                                   dom::tape_word(dom::tag_root, 0)};

// Constant-initialised: in place before any code of a host runs.
const no_value_document_holder no_value_document;

}  // namespace internal

namespace dom {

document::~document() { clear(); }

document::document(document&& other) noexcept
    : tape_words(other.tape_words),
      string_bytes(other.string_bytes),
      tape_capacity_(other.tape_capacity_),
      string_capacity_(other.string_capacity_) {
  other.tape_words = nullptr;
  other.string_bytes = nullptr;
  other.tape_capacity_ = 0;
  other.string_capacity_ = 0;
}

document& document::operator=(document&& other) noexcept {
  if (this != &other) {
    clear();
    tape_words = other.tape_words;
    string_bytes = other.string_bytes;
    tape_capacity_ = other.tape_capacity_;
    string_capacity_ = other.string_capacity_;
    other.tape_words = nullptr;
    other.string_bytes = nullptr;
    other.tape_capacity_ = 0;
    other.string_capacity_ = 0;
  }
  return *this;
}

void document::clear() noexcept {
  delete[] tape_words;
  delete[] string_bytes;
  tape_words = nullptr;
  string_bytes = nullptr;
  tape_capacity_ = 0;
  string_capacity_ = 0;
}

error_code document::allocate(size_t input_length, size_t structural_count) noexcept {
  // Tape: one word per string, key, atom and bracket, two per number, plus
  // the two root words; commas separate elements, so a balanced document of
  // n indexes needs at most n + 3 words. An unbalanced one can have the walk
  // write two more end words before it fails.
  if (structural_count > SIZE_MAX - 5) return MEMALLOC;
  const size_t words = structural_count + 5;
  // Strings: a record is at most 5 bytes longer than the input bytes between
  // its quotes, and each string occupies at least two more input bytes plus
  // one separator, hence 5/3 of the input. The unescaper copies whole blocks
  // past the end of the last record: 64 bytes of slack.
  if (input_length > (SIZE_MAX - 64) / 5 - 1) return MEMALLOC;
  const size_t bytes = (5 * (input_length + 1)) / 3 + 64;

  uint64_t* new_tape = nullptr;
  uint8_t* new_strings = nullptr;
  if (words > tape_capacity_) {
    new_tape = internal::new_array<uint64_t>(words);
    if (new_tape == nullptr) return MEMALLOC;
  }
  if (bytes > string_capacity_) {
    new_strings = internal::new_array<uint8_t>(bytes);
    if (new_strings == nullptr) {
      // Leave the document as it was rather than half grown.
      delete[] new_tape;
      return MEMALLOC;
    }
  }
  if (new_tape != nullptr) {
    delete[] tape_words;
    tape_words = new_tape;
    tape_capacity_ = words;
  }
  if (new_strings != nullptr) {
    delete[] string_bytes;
    string_bytes = new_strings;
    string_capacity_ = bytes;
  }
  return SUCCESS;
}

tarnwick_result<element> element::find_field(std::string_view key) const noexcept {
  auto obj = as_object();
  if (obj.error != SUCCESS) return {element(), INCORRECT_TYPE};
  return obj.value.find_field(key);
}

tarnwick_result<element> element::at(size_t index) const noexcept {
  if (tag_byte() != tag_array_open) return {element(), INCORRECT_TYPE};
  return array(document_ptr, tape_index).at(index);
}

tarnwick_result<double> element::big_integer_as_double() const noexcept {
  const std::string_view digits = record();
  const double d = internal::from_chars(digits.data(), digits.data() + digits.size());
  // The conversion gives an infinity beyond the largest double.
  if (std::isinf(d)) return {0.0, NUMBER_OUT_OF_RANGE};
  return {d, SUCCESS};
}

namespace {

// The stored count unless it saturated; then the children are walked.
template <typename Container>
size_t exact_size(const Container& container) noexcept {
  const uint32_t stored = container.stored_count();
  if (stored < saturated_count) return stored;
  size_t n = 0;
  for (auto it = container.begin(), stop = container.end(); it != stop; ++it) ++n;
  return n;
}

}  // namespace

size_t array::size() const noexcept { return exact_size(*this); }

tarnwick_result<element> array::at(size_t index) const noexcept {
  size_t i = 0;
  for (iterator it = begin(), stop = end(); it != stop; ++it, ++i) {
    if (i == index) return {*it, SUCCESS};
  }
  return {element(), INDEX_OUT_OF_BOUNDS};
}

size_t object::size() const noexcept { return exact_size(*this); }

tarnwick_result<element> object::find_field(std::string_view key) const noexcept {
  const uint64_t* tape = document_ptr->tape_words;
  const uint64_t stop = end_word();
  uint64_t k = first_child();
  while (k != stop) {
    const uint8_t* record = document_ptr->string_bytes + (tape[k] & payload_mask);
    uint32_t length;
    std::memcpy(&length, record, sizeof length);
    // A plain byte comparison: keys are compared as unescaped, without any
    // normalisation.
    if (length == key.size() && (length == 0 || std::memcmp(record + 4, key.data(), length) == 0)) {
      return {element(document_ptr, k + 1), SUCCESS};
    }
    k = element(document_ptr, k + 1).next_index();
  }
  return {element(), NO_SUCH_FIELD};
}

}  // namespace dom
}  // namespace tarnwick
