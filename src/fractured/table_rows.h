#ifndef TARNWICK_FRACTURED_TABLE_ROWS_H
#define TARNWICK_FRACTURED_TABLE_ROWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fractured/key_compare.h"
#include "tarnwick/dom.h"

namespace tarnwick {
namespace internal {

// The tape index after the value whose first word is at `at`.
inline uint64_t after_value(const uint64_t* tape, uint64_t at) noexcept {
  const uint64_t word = tape[at];
  const uint8_t tag = static_cast<uint8_t>(word >> 56);
  if (tag == dom::tag_array_open || tag == dom::tag_object_open) return word & 0xFFFFFFFFull;
  return at + ((tag == dom::tag_double || tag == dom::tag_int64 || tag == dom::tag_uint64) ? 2 : 1);
}

// The first member of a row named like a column, with its position among the
// row's members (the position picks the member's record).
struct table_cell {
  dom::element value;
  size_t position;
  bool found;
};

// Finds, for every column of a table, the row's first member of that key:
// the same answer as one linear search per column, without its cost of
// columns x members key comparisons per row.
//
// Rows of one array mostly list their keys in one order. So the lookup keeps
// the previous row's key sequence with its column-to-position map, and a
// row with the very same sequence reuses the map after one comparison per
// key. Any other row finds each member's column, trying first the column
// that followed the previous member's in earlier rows, else by binary
// search of the sorted columns; the lowest position of equal keys wins, so
// duplicates resolve to their first occurrence.
class table_row_lookup {
 public:
  table_row_lookup() = default;
  explicit table_row_lookup(const std::vector<std::string>& columns) { reset(columns); }

  // Starts a table with these columns. The lists keep their storage from
  // table to table, so a builder that reuses one lookup per table nesting
  // level stops allocating once it has seen its widest table.
  void reset(const std::vector<std::string>& columns) { reset(columns.data(), columns.size()); }
  // The same for `count` columns from `columns`, which must stay in place
  // while the lookup is used (the lookup keeps views of them).
  void reset(const std::string* columns, size_t count) {
    owned_views_.assign(columns, columns + count);
    reset(owned_views_.data(), count);
  }
  // The same for views (of a document's keys, say), which must stay valid
  // while the lookup is used.
  void reset(const std::string_view* columns, size_t count) {
    columns_ = columns;
    column_count_ = count;
    cache.clear();
    caching = false;
    key_text.clear();
    key_bytes.clear();
    key_text_columns.clear();
    position_of_.assign(count, not_found);
    // Guesses left from an earlier table are checked like any other.
    if (follow_.size() < count + 1) follow_.resize(count + 1, not_found);
    widths.assign(count, 0);
    have_previous_ = false;
    sorted_columns_ = true;
    for (size_t i = 1; i < count && sorted_columns_; ++i) {
      sorted_columns_ = key_less(columns[i - 1], columns[i]);
    }
  }

  // Starts a table whose cells are all known beforehand: only the key text
  // that the first row writes is kept, nothing is looked up.
  void reset_key_text() {
    key_text.clear();
    key_bytes.clear();
    key_text_columns.clear();
  }

  // The columns of the current table.
  const std::string_view* columns() const noexcept { return columns_; }

  // Column widths of the current table (kept here for reuse).
  std::vector<uint64_t> widths;

  // The widths pass may keep each row's cells and measured widths, so that
  // the writing pass neither looks up nor measures again. Kept only for
  // tables of at most cache_limit cells, so memory stays small.
  struct cached_cell {
    // Filled in place: a cell assembled on the stack and copied in whole
    // stalls on store forwarding.
    cached_cell(uint64_t index, uint64_t measured, size_t at, bool present) noexcept
        : value_index(index), width(measured), position(at), found(present) {}
    uint64_t value_index;
    uint64_t width;
    size_t position;
    bool found;
  };
  static constexpr size_t cache_limit = size_t{1} << 16;
  std::vector<cached_cell> cache;
  bool caching{false};

  // Each column's key as the first row wrote it (the separator before it,
  // quoted, escaped, its colon and the space after): every later row copies those bytes instead of escaping the same
  // key again. Kept here rather than found in the output, which may have
  // moved or been handed to a sink since; offsets into key_bytes.
  struct written_key {
    size_t offset;
    size_t length;
  };
  std::vector<written_key> key_text;
  std::string key_bytes;
  // The columns whose key text was made whole when their table opened
  // (with room after it for wide loads), or empty: a table of the same
  // keys reuses it.
  std::vector<std::string_view> key_text_columns;
  bool key_text_for(const std::string_view* columns, size_t count) const noexcept {
    if (key_text_columns.size() != count || count == 0) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!keys_equal(key_text_columns[i], columns[i])) return false;
    }
    return true;
  }

  void look_up(const dom::object& row) {
    document_ = row.document_ptr;
    keys_.clear();
    values_.clear();
    // The member walk by element handles: the key at k, its value at k + 1,
    // the next key past that value. (Going through dom::member copies each
    // key through the stack, which costs a store-forwarding stall per key.)
    const dom::document* doc = row.document_ptr;
    const uint64_t end = dom::element(doc, row.tape_index).next_index() - 1;
    for (uint64_t k = row.tape_index + 1; k < end; k = dom::element(doc, k + 1).next_index()) {
      const auto key = dom::element(doc, k).as_string();
      // Built from its two scalars: copying the view whole moves it through
      // a 16-byte load of two 8-byte stores, which stalls.
      const char* bytes = key.value.data();
      const size_t length = key.value.size();
      keys_.emplace_back(bytes, length);
      values_.push_back(k + 1);
    }
    if (!same_keys_as_previous()) rebuild();
  }

  // look_up for a row known to list exactly the keys of the row looked up
  // last, in the same order: the column positions stand, only the values
  // are gathered (no key is read).
  void look_up_same_keys(const dom::object& row) {
    if (!have_previous_) {
      look_up(row);
      return;
    }
    document_ = row.document_ptr;
    values_.clear();
    const dom::document* doc = row.document_ptr;
    const uint64_t end = dom::element(doc, row.tape_index).next_index() - 1;
    for (uint64_t k = row.tape_index + 1; k < end; k = dom::element(doc, k + 1).next_index()) {
      values_.push_back(k + 1);
    }
  }

  const dom::document* document() const noexcept { return document_; }

  table_cell cell(size_t column) const noexcept {
    const size_t position = position_of_[column];
    if (position == not_found) return {dom::element(), 0, false};
    return {dom::element(document_, values_[position]), position, true};
  }

 private:
  static constexpr size_t not_found = static_cast<size_t>(-1);

  static bool key_less(std::string_view a, std::string_view b) noexcept { return keys_less(a, b); }
  static bool equal(std::string_view a, std::string_view b) noexcept { return keys_equal(a, b); }

  bool same_keys_as_previous() const noexcept {
    if (!have_previous_ || keys_.size() != previous_keys_.size()) return false;
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (!equal(keys_[i], previous_keys_[i])) return false;
    }
    return true;
  }

  void rebuild() {
    if (!sorted_columns_) {
      // Only table keys are sorted; any other list is searched linearly.
      for (size_t column = 0; column < column_count_; ++column) {
        position_of_[column] = not_found;
        for (size_t i = 0; i < keys_.size(); ++i) {
          if (equal(keys_[i], columns_[column])) {
            position_of_[column] = i;
            break;
          }
        }
      }
      remember_keys();
      return;
    }
    // Each member's column: first the column that followed the previous
    // member's column in the rows rebuilt before (rows of one table mostly
    // list their keys in much the same order, so one comparison usually
    // settles it), else a binary search of the sorted columns. Guesses are
    // always compared, so stale ones cost a search, never a wrong cell.
    std::fill(position_of_.begin(), position_of_.end(), not_found);
    size_t previous = column_count_;  // the slot before the first member
    for (size_t i = 0; i < keys_.size(); ++i) {
      const std::string_view key = keys_[i];
      size_t column = follow_[previous];
      if (column >= column_count_ || !equal(columns_[column], key)) column = search(key);
      if (column == not_found) continue;  // no column of that key
      // Later members of the same key are duplicates: never a cell.
      if (position_of_[column] == not_found) position_of_[column] = i;
      follow_[previous] = column;
      previous = column;
    }
    remember_keys();
  }

  // The column of `key` among the sorted columns, or not_found.
  size_t search(std::string_view key) const noexcept {
    size_t low = 0, high = column_count_;
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (key_less(columns_[middle], key)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low < column_count_ && equal(columns_[low], key) ? low : not_found;
  }

  void remember_keys() {
    previous_keys_.resize(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) previous_keys_[i] = keys_[i];
    have_previous_ = true;
  }

  const std::string_view* columns_{nullptr};
  // Views of columns given as strings.
  std::vector<std::string_view> owned_views_;
  size_t column_count_{0};
  const dom::document* document_{nullptr};
  std::vector<size_t> position_of_;
  // The current row: keys and value tape indexes in member order.
  std::vector<std::string_view> keys_;
  std::vector<uint64_t> values_;
  // Per column, the column that followed it in the last rows rebuilt; the
  // last slot, the column of the first member.
  std::vector<size_t> follow_;
  std::vector<std::string_view> previous_keys_;
  bool have_previous_{false};
  bool sorted_columns_{true};
};

}  // namespace internal
}  // namespace tarnwick

#endif
