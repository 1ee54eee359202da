#ifndef TARNWICK_FRACTURED_STRUCTURE_ANALYZER_H
#define TARNWICK_FRACTURED_STRUCTURE_ANALYZER_H

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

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

  const fractured_json_options& options;
  // Where the record trees' child lists live.
  std::pmr::memory_resource* resource;

 private:
  // The analyses write into a record already in place (a slot of its
  // parent's child list), so records are never moved.
  void fill_element(const dom::element& value, uint64_t depth, element_metrics& record) const;
  void fill_array(const dom::array& value, uint64_t depth, element_metrics& record) const;
  void fill_object(const dom::object& value, uint64_t depth, element_metrics& record) const;
  void fill_scalar(const dom::element& value, element_metrics& record) const;
};

// Width measures shared by the analysis and the table layout.
// What snprintf reports for the double under "%.17g" (into 32 bytes).
int double_measure(double value) noexcept;
uint64_t int64_measure(int64_t value) noexcept;
uint64_t uint64_measure(uint64_t value) noexcept;

// The distinct keys of an object, ascending by bytes, into `out` (cleared
// first). The views point into the object's document.
void distinct_keys(const dom::object& value, std::pmr::vector<std::string_view>& out);

}  // namespace internal
}  // namespace tarnwick

#endif
