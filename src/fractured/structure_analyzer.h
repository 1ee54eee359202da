#ifndef TARNWICK_FRACTURED_STRUCTURE_ANALYZER_H
#define TARNWICK_FRACTURED_STRUCTURE_ANALYZER_H

#include <cmath>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fractured/base_formatter.h"
#include "fractured/table_rows.h"
#include "generic/number_tables.h"
#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"

namespace tarnwick {
namespace internal {

// How one array or object is written. Scalars carry inline_layout.
enum layout_kind : uint32_t {
  inline_layout = 0,
  compact_layout = 1,
  table_layout = 2,
  expanded_layout = 3,
};

// The measurements of one value, and for arrays and objects the layout
// chosen from them. The records form a tree that mirrors the value: one child
// record per array element or object member value, in document order.
struct element_metrics {
  element_metrics() = default;
  // Child records are allocated from `resource` (the builder passes a
  // per-call arena: one tree, freed at once).
  explicit element_metrics(std::pmr::memory_resource* resource) : children(resource) {}
  element_metrics(const element_metrics&) = default;
  element_metrics(element_metrics&&) noexcept = default;
  element_metrics& operator=(const element_metrics&) = default;
  element_metrics& operator=(element_metrics&&) noexcept = default;
  // Takes the tree apart level by level: the default destructor would
  // recurse once per nesting level, and a document may nest as deep as its
  // parser allowed.
  ~element_metrics();

  // 0 for a scalar; 1 + the deepest child for an array or object.
  uint64_t nesting_depth{0};
  // The length on one line with minimal spacing.
  uint64_t inline_length{0};
  // Elements of an array, members of an object, 0 for a scalar.
  uint64_t member_count{0};
  // Within both inline limits (always true for a scalar).
  bool fits_inline{false};
  // The array passed the table test.
  bool uniform_rows{false};
  // The table's columns, in ascending byte order; empty unless uniform_rows.
  std::vector<std::string> table_keys;
  layout_kind layout{expanded_layout};
  std::pmr::vector<element_metrics> children;
};

// The writing pass's view of the decisions: one node per array and object
// of the value that is not written on one line (scalars and one-line
// containers need none: everything inside a one-line container is on that
// line too), in document order, which is ascending tape index. Sixteen bytes a node instead of a record per value with two
// vectors inside; the writer finds a container's node by its tape index.
struct layout_node {
  // Built in place field by field: a node assembled on the stack and copied
  // in as one 16-byte move stalls on store forwarding, once per container.
  constexpr layout_node(uint64_t index, uint32_t key_list, uint8_t kind, bool fits) noexcept
      : tape_index(index), keys(key_list), layout(kind), fits_inline(fits) {}

  uint64_t tape_index;
  // Index into layout_plan::tables for a table, else no_keys.
  uint32_t keys;
  uint8_t layout;  // a layout_kind
  bool fits_inline;
};

// Key lists the table test works in, kept from array to array so that a
// document of many small tables does not set them up again for each.
struct row_key_scratch {
  std::vector<std::string_view> reference, current, common, all, merged;
  // Per row of the last array tested: 1 when it lists exactly the keys of
  // the row before it, in the same order (the width pass then skips its
  // keys).
  std::vector<uint8_t> same_as_previous;
};

// A table decided by the analysis, measured while its rows were still in
// cache: ranges of the plan's pools.
struct table_plan {
  size_t first_column;  // into layout_plan::columns
  size_t column_count;
  size_t first_width;   // into layout_plan::widths
  size_t first_cell;    // into layout_plan::cells: rows x columns, if cached
  bool cached;
  // Every row lists the columns' keys, each once, in column order: cell c
  // of a row is its member c, read straight from the tape by the writer
  // (no cells kept, none looked up).
  bool direct;
};

// One open array or object of the analysis walk, which keeps its own stack
// (on the heap) instead of recursing, so no nesting depth can exhaust the
// thread's stack.
//
// Only the comparison of a length with inline_length_limit decides
// anything, so the walk keeps bounds instead of lengths where measuring
// costs (a double's width, a string's escapes), and measures exactly only
// a container whose bounds straddle the limit.
struct analysis_frame {
  // Built in place field by field: a frame assembled on the stack and
  // copied in stalls on store forwarding (its one-byte flag is read back as
  // part of a wider load), once per container.
  analysis_frame(uint64_t first, uint64_t stop, uint64_t lines, uint64_t index, size_t node,
                 bool is_object) noexcept
      : next(first), end(stop), low(2), high(2), estimate(2), count(0), deepest(0),
        lines_before(lines), tape_index(index), slot(node), object(is_object) {}

  uint64_t next;          // tape index of the next element, or of the next key
  uint64_t end;           // the container's end word
  uint64_t low;           // the one-line length so far: at least this
  uint64_t high;          // ... and at most this
  uint64_t estimate;      // about the length written, to size the output
  uint64_t count;         // children measured so far
  uint64_t deepest;       // largest child nesting depth so far
  uint64_t lines_before;  // the plan's line bytes when the container opened
  uint64_t tape_index;    // the container's start word
  size_t slot;            // its node in the plan
  bool object;
};

class layout_plan {
 public:
  static constexpr uint32_t no_keys = 0xFFFFFFFFu;

  void clear() noexcept {
    nodes.clear();
    tables.clear();
    columns.clear();
    widths.clear();
    cells.clear();
    line_bytes = 0;
    cursor_ = 0;
  }

  // The node of the container whose start word is at `tape_index`, or null
  // for a one-line container (those have no node). The writer mostly asks
  // in document order, so the node after the last one found is tried first,
  // and an index between that node and the one before it has none; anything
  // else (table cells in column order) is a binary search, and the walk
  // goes on from there.
  const layout_node* find(uint64_t tape_index) noexcept {
    if (cursor_ < nodes.size() && nodes[cursor_].tape_index == tape_index) {
      return &nodes[cursor_++];
    }
    if ((cursor_ == 0 || nodes[cursor_ - 1].tape_index < tape_index) &&
        (cursor_ == nodes.size() || tape_index < nodes[cursor_].tape_index)) {
      return nullptr;
    }
    size_t low = 0, high = nodes.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (nodes[middle].tape_index < tape_index) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == nodes.size() || nodes[low].tape_index != tape_index) return nullptr;
    cursor_ = low + 1;
    return &nodes[low];
  }

  std::vector<layout_node> nodes;
  // The tables, and their column keys, widths and cells, back to back.
  std::vector<table_plan> tables;
  // Column keys are views of the document's own keys (valid while the
  // document is): no copy per table.
  std::vector<std::string_view> columns;
  std::vector<uint64_t> widths;
  std::vector<table_row_lookup::cached_cell> cells;
  // Work space of the analysis walk, the table test and the width pass.
  std::vector<analysis_frame> frames;
  row_key_scratch scratch;
  std::vector<std::string_view> scratch_columns;
  table_row_lookup scratch_lookup;
  // Work space of the table whose rows all list one key sequence: the
  // first row's keys with their member positions, sorted, and per member
  // position its widest value.
  struct row_key {
    // Built in place from its scalars: a view assembled on the stack and
    // copied in whole stalls on store forwarding, once per key.
    row_key(const char* bytes, size_t length, size_t at) noexcept
        : name(bytes, length), position(at) {}
    std::string_view name;
    size_t position;
  };
  std::vector<row_key> scratch_row_keys;
  std::vector<uint64_t> scratch_position_widths;
  std::vector<table_row_lookup::cached_cell> scratch_row_cells;
  // About the newlines and indentation the layouts write: with the root's
  // measured length, what the output buffer is sized for up front.
  uint64_t line_bytes{0};

 private:
  size_t cursor_{0};
};

// The rules that turn measurements into a layout, shared by the record tree
// and the plan so the two cannot disagree.
inline layout_kind choose_array_layout(const fractured_json_options& options, uint64_t count,
                                       bool fits_inline, bool table_with_keys,
                                       uint64_t deepest) noexcept {
  if (count == 0 || fits_inline) return inline_layout;
  if (table_with_keys) return table_layout;
  if (options.use_compact_arrays && deepest <= options.compact_element_depth_limit) {
    return compact_layout;
  }
  return expanded_layout;
}

inline layout_kind choose_object_layout(uint64_t count, bool fits_inline) noexcept {
  return (fits_inline || count == 0) ? inline_layout : expanded_layout;
}

inline bool within_inline_limits(const fractured_json_options& options, uint64_t depth,
                                 uint64_t length) noexcept {
  return depth <= options.inline_depth_limit && length <= options.inline_length_limit;
}


// Measures values and decides layouts. Holds nothing but the options it
// reads; every result is returned.
class structure_analyzer {
 public:
  explicit structure_analyzer(const fractured_json_options& bound,
                              std::pmr::memory_resource* records =
                                  std::pmr::get_default_resource()) noexcept
      : options(bound), resource(records) {}

  element_metrics analyze_element(const dom::element& value, uint64_t depth) const;
  element_metrics analyze_array(const dom::array& value, uint64_t depth) const;
  element_metrics analyze_object(const dom::object& value, uint64_t depth) const;
  element_metrics analyze_scalar(const dom::element& value) const;

  // Whether the array may be written as a table: at least table_min_rows
  // elements, all objects, each key set at least table_key_similarity alike
  // to the first element's, one key common to all. On success `keys` holds
  // every key of any element, ascending; otherwise it is left empty.
  bool check_array_uniformity(const dom::array& value, std::vector<std::string>& keys) const;
  // |A n B| / |A u B| of the two objects' distinct keys; 1.0 when both have
  // none.
  double compute_object_similarity(const dom::object& a, const dom::object& b) const;

  // For an array known not to fit on one line: fills `plan` (cleared
  // first) with a single node, the array's, and its table (columns, widths,
  // cells) if it is one, as the whole analysis would. Reads only the rows'
  // own members. False, with no table, if it is not a table.
  bool plan_root_table(const dom::element& value, layout_plan& plan) const;

  // The same analysis for the writer: fills `plan` (cleared first) with a
  // node per container of the value, nothing per scalar. Returns the value's
  // measured one-line length.
  uint64_t plan_layout(const dom::element& value, layout_plan& plan) const;

  const fractured_json_options& options;
  // Where the record trees' child lists live.
  std::pmr::memory_resource* resource;

 private:
  // Fills `record` (already in place) for any value: the walk keeps its
  // open containers in a list on the heap instead of recursing.
  void fill_tree(const dom::element& value, element_metrics& record) const;
  void fill_scalar(const dom::element& value, element_metrics& record) const;
  // Decides an array's or object's record once its children are measured.
  void finish_record(const dom::element& value, uint64_t deepest, element_metrics& record) const;

  // check_array_uniformity with its key lists supplied.
  bool check_rows(const dom::array& value, std::vector<std::string>& keys,
                  row_key_scratch& lists) const;
  // The same with the keys as views of the document's own.
  bool check_rows(const dom::array& value, std::vector<std::string_view>& keys,
                  row_key_scratch& lists) const;

  // The plan's node for a finished container: layout, table, line bytes.
  // Settles the frame's bounds to the exact length where the limit falls
  // between them. Returns its nesting depth.
  uint64_t finish_node(analysis_frame& frame, const dom::document* doc,
                       layout_plan& plan) const;
  // The table of an array whose elements are all objects that list the
  // first one's keys in the same order, decided and measured in one walk
  // straight over the tape: the columns, widths and cells that the table
  // test and the width pass would give. False, with the plan unchanged,
  // for any other array (the general passes then decide).
  bool plan_same_key_table(const dom::document* doc, uint64_t start, size_t slot,
                           layout_plan& plan) const;
  // The table test and measure of the array at `start` (node `slot`), which
  // neither fits on one line nor is empty: true, with its table in the plan,
  // if it is a table.
  bool plan_table(const dom::document* doc, uint64_t start, size_t slot,
                  layout_plan& plan) const;
  // Adds `count` + 1 lines at `level` + 1 to the plan's line bytes.
  void count_lines(uint64_t count, uint64_t level, layout_plan& plan) const noexcept;
};

// Width measures shared by the analysis and the table layout, inline: they
// run for every number written or measured.
// What snprintf reports for the double under "%.17g" (into 32 bytes).
int double_measure(double value) noexcept;
inline uint64_t uint64_measure(uint64_t value) noexcept {
  // From the bit length: 1233 / 4096 is just above log10(2), so `guess` is
  // the digit count minus one or minus two; one comparison settles it. The
  // low bit forced on keeps 0 at one digit and changes no other count
  // (powers of ten above 1 are even).
  const uint64_t odd = value | 1;
  const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(odd));
  const unsigned guess = (bits * 1233) >> 12;
  return guess + (odd >= internal::integer_power_of_ten[guess] ? 1 : 0);
}

inline uint64_t int64_measure(int64_t value) noexcept {
  // The magnitude as unsigned, so the most negative value needs no negation
  // in signed arithmetic (it has 19 digits, plus the sign).
  if (value < 0) return 1 + uint64_measure(0 - static_cast<uint64_t>(value));
  return uint64_measure(static_cast<uint64_t>(value));
}

// The measured one-line length of a scalar (0 for big integers and anything
// unknown). Inline: it runs once per scalar of every formatted value.
inline uint64_t scalar_inline_length(const dom::element& value) noexcept {
  switch (value.kind()) {
    case dom::kind_string: {
      const auto text = value.as_string();
      return text.error == SUCCESS ? escaped_length_estimate(text.value) : 0;
    }
    case dom::kind_int64: {
      const auto number = value.as_int64();
      return number.error == SUCCESS ? int64_measure(number.value) : 0;
    }
    case dom::kind_uint64: {
      const auto number = value.as_uint64();
      return number.error == SUCCESS ? uint64_measure(number.value) : 0;
    }
    case dom::kind_double: {
      const auto number = value.as_double();
      if (number.error != SUCCESS) return 0;
      if (!std::isfinite(number.value)) return 4;
      const int width = double_measure(number.value);
      return width > 0 ? static_cast<uint64_t>(width) : 20;
    }
    case dom::kind_bool: {
      const auto flag = value.as_bool();
      if (flag.error != SUCCESS) return 0;
      return flag.value ? 4 : 5;
    }
    case dom::kind_null:
      return 4;
    default:
      // Big integers and anything unknown measure 0.
      return 0;
  }
}


// The measured one-line length of the array or object whose start word is
// at `start`, walking its words in order (no stack): the brackets and
// separators of every container follow from its child count.
uint64_t subtree_inline_length(const dom::document* doc, uint64_t start) noexcept;

// The distinct keys of an object, ascending by bytes, into `out` (cleared
// first). The views point into the object's document.
void distinct_keys(const dom::object& value, std::vector<std::string_view>& out);

// The width the table layout assumes for a value: strings and numbers their
// measured length (doubles by "%.17g", at least 1), false 5, true 4, null,
// containers and anything else 4.
inline uint64_t table_width(const dom::element& value) noexcept {
  switch (value.kind()) {
    case dom::kind_string: {
      const auto text = value.as_string();
      return text.error == SUCCESS ? escaped_length_estimate(text.value) : 2;
    }
    case dom::kind_double: {
      const auto number = value.as_double();
      if (number.error != SUCCESS) return 1;
      const int width = double_measure(number.value);
      return width > 1 ? static_cast<uint64_t>(width) : 1;
    }
    case dom::kind_int64: {
      const auto number = value.as_int64();
      return number.error == SUCCESS ? int64_measure(number.value) : 1;
    }
    case dom::kind_uint64: {
      const auto number = value.as_uint64();
      return number.error == SUCCESS ? uint64_measure(number.value) : 1;
    }
    case dom::kind_bool: {
      const auto flag = value.as_bool();
      return (flag.error == SUCCESS && !flag.value) ? 5 : 4;
    }
    default:
      return 4;
  }
}

// The widest cell of every column of `lookup` (reset for the table's columns
// beforehand) over the object rows of `value`, into lookup.widths; rows that
// lack a key leave its width alone. Small tables also keep every cell and
// its width in lookup.cache (rows x columns), for the writing pass.
// `same_keys`, if given, holds a flag per row: 1 when the row lists exactly
// the keys of the row before it, in the same order.
void fill_column_widths(const dom::array& value, table_row_lookup& lookup,
                        const uint8_t* same_keys = nullptr);

}  // namespace internal
}  // namespace tarnwick

#endif
