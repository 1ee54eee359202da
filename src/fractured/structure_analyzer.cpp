#include "fractured/structure_analyzer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <utility>

#include "fractured/base_formatter.h"
#include "fractured/key_compare.h"

namespace tarnwick {
namespace internal {

// ---- Scalar widths ----

int double_measure(double value) noexcept {
  // The width of the "%.17g" rendering. The standard library's general
  // format at precision 17 produces that very text (same rounding, same
  // switch to the exponent form, trailing zeros dropped) without the cost of
  // printf's format parsing and its arbitrary-precision conversion, which
  // made this the dominant cost on number-heavy documents. A test compares
  // the two texts on millions of doubles and on the corpora.
  char text[32];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  if (written.ec == std::errc()) return static_cast<int>(written.ptr - text);
  return std::snprintf(text, sizeof text, "%.17g", value);
}

// ---- Key sets ----

namespace {

bool key_less(std::string_view a, std::string_view b) noexcept { return keys_less(a, b); }
bool key_equal(std::string_view a, std::string_view b) noexcept { return keys_equal(a, b); }

}  // namespace

void distinct_keys(const dom::object& value, std::vector<std::string_view>& out) {
  out.clear();
  bool ascending = true;
  const dom::document* doc = value.document_ptr;
  const uint64_t end = dom::element(doc, value.tape_index).next_index() - 1;
  for (uint64_t k = value.tape_index + 1; k < end; k = dom::element(doc, k + 1).next_index()) {
    const auto key = dom::element(doc, k).as_string();
    // From its two scalars (a whole-view copy stalls on store forwarding).
    const char* bytes = key.value.data();
    const size_t length = key.value.size();
    const std::string_view name(bytes, length);
    if (!out.empty() && !key_less(out.back(), name)) ascending = false;
    out.emplace_back(bytes, length);
  }
  // Objects written by programs mostly list their keys in one fixed order,
  // often already sorted and without duplicates: then there is nothing to do.
  if (ascending) return;
  std::sort(out.begin(), out.end(), key_less);
  out.erase(std::unique(out.begin(), out.end(), key_equal), out.end());
}

namespace {

using key_list = std::vector<std::string_view>;

size_t intersection_size(const key_list& a, const key_list& b) noexcept {
  size_t i = 0, j = 0, shared = 0;
  while (i < a.size() && j < b.size()) {
    const int order = a[i].compare(b[j]);
    if (order < 0) {
      ++i;
    } else if (order > 0) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

double set_similarity(const key_list& a, const key_list& b) noexcept {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return 1.0;
  const size_t shared = intersection_size(a, b);
  const size_t all = a.size() + b.size() - shared;
  if (all == 0) return 1.0;
  return static_cast<double>(shared) / static_cast<double>(all);
}

// Capacity hint for the records of a container's children: the stored count
// is exact unless saturated, and then a lower bound.
size_t child_hint(uint32_t stored) noexcept { return stored; }

}  // namespace

double structure_analyzer::compute_object_similarity(const dom::object& a,
                                                     const dom::object& b) const {
  key_list keys_a, keys_b;
  distinct_keys(a, keys_a);
  distinct_keys(b, keys_b);
  return set_similarity(keys_a, keys_b);
}

bool structure_analyzer::check_array_uniformity(const dom::array& value,
                                                std::vector<std::string>& keys) const {
  row_key_scratch lists;
  return check_rows(value, keys, lists);
}

bool structure_analyzer::check_rows(const dom::array& value, std::vector<std::string>& keys,
                                    row_key_scratch& lists) const {
  keys.clear();
  std::vector<std::string_view>& reference = lists.reference;
  std::vector<std::string_view>& current = lists.current;
  std::vector<std::string_view>& common = lists.common;
  std::vector<std::string_view>& all = lists.all;
  std::vector<std::string_view>& merged = lists.merged;
  std::vector<uint8_t>& same_as_previous = lists.same_as_previous;
  same_as_previous.clear();
  uint64_t previous_row = 0;
  uint64_t rows = 0;
  double last_similarity = 1.0;  // the first row's, to itself
  for (dom::element item : value) {
    if (item.kind() != dom::kind_object) return false;
    const dom::object row(item.document_ptr, item.tape_index);
    // A row that lists exactly the keys of the row before, in the same
    // order, has the same key set: the same similarity to the first row, and
    // it changes neither the common keys nor the union.
    if (rows != 0 && same_key_sequence(item.document_ptr, previous_row, item.tape_index)) {
      same_as_previous.push_back(1);
      if (options.table_key_similarity > last_similarity) return false;
      ++rows;
      continue;
    }
    same_as_previous.push_back(0);
    previous_row = item.tape_index;
    if (rows == 0) {
      distinct_keys(row, reference);
      common = reference;
      all = reference;
    } else {
      distinct_keys(row, current);
      const bool same = current.size() == reference.size() &&
                        std::equal(current.begin(), current.end(), reference.begin(), key_equal);
      const double similarity = same ? 1.0 : set_similarity(reference, current);
      last_similarity = similarity;
      // Written this way round so that a NaN threshold never rejects.
      if (options.table_key_similarity > similarity) return false;
      if (!(same && common.size() == reference.size())) {
        merged.clear();
        std::set_intersection(common.begin(), common.end(), current.begin(), current.end(),
                              std::back_inserter(merged), key_less);
        common.swap(merged);
      }
      if (!(same && all.size() == reference.size())) {
        merged.clear();
        std::set_union(all.begin(), all.end(), current.begin(), current.end(),
                       std::back_inserter(merged), key_less);
        all.swap(merged);
      }
      // Nothing common now means nothing common at the end: no table.
      if (common.empty()) return false;
    }
    ++rows;
  }
  if (rows < options.table_min_rows || common.empty()) return false;
  keys.reserve(all.size());
  for (std::string_view key : all) keys.emplace_back(key);
  return true;
}

// ---- Table widths ----

void fill_column_widths(const dom::array& value, table_row_lookup& lookup,
                        const uint8_t* same_keys) {
  std::vector<uint64_t>& widths = lookup.widths;
  const size_t columns = widths.size();
  // The stored count is exact below saturation: enough to bound the cache.
  const uint32_t rows = value.stored_count();
  lookup.caching = rows < dom::saturated_count && columns != 0 &&
                   rows <= table_row_lookup::cache_limit / columns;
  if (lookup.caching) lookup.cache.reserve(static_cast<size_t>(rows) * columns);
  size_t row = 0;
  for (dom::element item : value) {
    if (item.kind() != dom::kind_object) continue;
    if (same_keys != nullptr && same_keys[row] != 0) {
      lookup.look_up_same_keys(dom::object(item.document_ptr, item.tape_index));
    } else {
      lookup.look_up(dom::object(item.document_ptr, item.tape_index));
    }
    ++row;
    for (size_t column = 0; column < columns; ++column) {
      const table_cell cell = lookup.cell(column);
      const uint64_t width = cell.found ? table_width(cell.value) : 0;
      if (lookup.caching) {
        lookup.cache.emplace_back(cell.value.tape_index, width, cell.position, cell.found);
      }
      if (width > widths[column]) widths[column] = width;
    }
  }
}

// ---- Records ----

element_metrics structure_analyzer::analyze_element(const dom::element& value,
                                                    uint64_t depth) const {
  element_metrics record(resource);
  fill_element(value, depth, record);
  return record;
}

element_metrics structure_analyzer::analyze_array(const dom::array& value, uint64_t depth) const {
  element_metrics record(resource);
  fill_array(value, depth, record);
  return record;
}

element_metrics structure_analyzer::analyze_object(const dom::object& value,
                                                   uint64_t depth) const {
  element_metrics record(resource);
  fill_object(value, depth, record);
  return record;
}

element_metrics structure_analyzer::analyze_scalar(const dom::element& value) const {
  element_metrics record(resource);
  fill_scalar(value, record);
  return record;
}

void structure_analyzer::fill_element(const dom::element& value, uint64_t depth,
                                      element_metrics& record) const {
  switch (value.kind()) {
    case dom::kind_array:
      fill_array(dom::array(value.document_ptr, value.tape_index), depth, record);
      return;
    case dom::kind_object:
      fill_object(dom::object(value.document_ptr, value.tape_index), depth, record);
      return;
    default:
      fill_scalar(value, record);
      return;
  }
}

void structure_analyzer::fill_scalar(const dom::element& value, element_metrics& record) const {
  record.fits_inline = true;
  record.layout = inline_layout;
  record.inline_length = scalar_inline_length(value);
}

void structure_analyzer::fill_array(const dom::array& value, uint64_t depth,
                                    element_metrics& record) const {
  record.nesting_depth = 1;
  record.inline_length = 2;
  record.children.reserve(child_hint(value.stored_count()));
  uint64_t deepest = 0;
  for (dom::element item : value) {
    if (record.member_count != 0) record.inline_length += 2;
    element_metrics& child = record.children.emplace_back(resource);
    fill_element(item, depth + 1, child);
    record.inline_length += child.inline_length;
    ++record.member_count;
    if (child.nesting_depth > deepest) deepest = child.nesting_depth;
  }
  record.nesting_depth = deepest + 1;
  record.fits_inline = within_inline_limits(options, record.nesting_depth, record.inline_length);
  if (options.use_tables && record.member_count >= options.table_min_rows) {
    record.uniform_rows = check_array_uniformity(value, record.table_keys);
  }
  record.layout = choose_array_layout(options, record.member_count, record.fits_inline,
                                      record.uniform_rows && !record.table_keys.empty(), deepest);
}

void structure_analyzer::fill_object(const dom::object& value, uint64_t depth,
                                     element_metrics& record) const {
  record.nesting_depth = 1;
  record.inline_length = 2;
  record.children.reserve(child_hint(value.stored_count()));
  uint64_t deepest = 0;
  for (dom::member field : value) {
    if (record.member_count != 0) record.inline_length += 2;
    record.inline_length += escaped_length_estimate(field.key) + 2;
    element_metrics& child = record.children.emplace_back(resource);
    fill_element(field.value, depth + 1, child);
    record.inline_length += child.inline_length;
    ++record.member_count;
    if (child.nesting_depth > deepest) deepest = child.nesting_depth;
  }
  record.nesting_depth = deepest + 1;
  record.fits_inline = within_inline_limits(options, record.nesting_depth, record.inline_length);
  record.layout = choose_object_layout(record.member_count, record.fits_inline);
}

// ---- The writer's plan ----

uint64_t structure_analyzer::plan_layout(const dom::element& value, layout_plan& plan) const {
  plan.clear();
  // A container takes two tape words (start and end), so half the value's
  // words bound the node count: one allocation, touched only as far as used.
  if (value.kind() == dom::kind_array || value.kind() == dom::kind_object) {
    plan.nodes.reserve(static_cast<size_t>((value.next_index() - value.tape_index) / 2));
  }
  return plan_value(value, 0, false, plan).length;
}

void structure_analyzer::count_lines(uint64_t count, uint64_t level,
                                     layout_plan& plan) const noexcept {
  // Each line a newline and the indentation of its level; saturating, it is
  // only an estimate.
  const uint64_t per_line = 1 + options.indent_width * (level + 1);
  const uint64_t lines = count + 1;
  if (per_line != 0 && lines > (UINT64_MAX - plan.line_bytes) / per_line) {
    plan.line_bytes = UINT64_MAX;
  } else {
    plan.line_bytes += lines * per_line;
  }
}

structure_analyzer::measure structure_analyzer::plan_value(const dom::element& value,
                                                           uint64_t level, bool inline_context,
                                                           layout_plan& plan) const {
  switch (value.kind()) {
    case dom::kind_array:
      return plan_array(dom::array(value.document_ptr, value.tape_index), level, inline_context,
                        plan);
    case dom::kind_object:
      return plan_object(dom::object(value.document_ptr, value.tape_index), level,
                         inline_context, plan);
    default:
      return {0, scalar_inline_length(value)};
  }
}

structure_analyzer::measure structure_analyzer::plan_array(const dom::array& value,
                                                           uint64_t level, bool inline_context,
                                                           layout_plan& plan) const {
  // The node goes in before the children's, keeping document order.
  const size_t slot = plan.nodes.size();
  plan.nodes.emplace_back(value.tape_index, layout_plan::no_keys, uint8_t{0}, false);
  uint64_t length = 2;
  uint64_t count = 0;
  uint64_t deepest = 0;
  // The children's lines count as if this array were expanded (its layout
  // is known only once they are measured); otherwise they are taken back.
  const uint64_t lines_before = plan.line_bytes;
  for (dom::element item : value) {
    if (count != 0) length += 2;
    const measure child = plan_value(item, level + 1, inline_context, plan);
    length += child.length;
    ++count;
    if (child.depth > deepest) deepest = child.depth;
  }
  const uint64_t depth = deepest + 1;
  const bool fits = within_inline_limits(options, depth, length);
  // The table test matters only where no earlier rule already decided:
  // an empty or fitting array is inline whatever its rows are.
  bool table = false;
  if (!fits && count != 0 && options.use_tables && count >= options.table_min_rows) {
    std::vector<std::string>& columns = plan.scratch_columns;
    if (check_rows(value, columns, plan.scratch) && !columns.empty()) {
      table = true;
      // Measure the columns now, while the rows are still in cache.
      table_plan entry{plan.columns.size(), columns.size(), plan.widths.size(),
                       plan.cells.size(), false};
      for (std::string& key : columns) plan.columns.push_back(std::move(key));
      table_row_lookup& lookup = plan.scratch_lookup;
      lookup.reset(plan.columns.data() + entry.first_column, entry.column_count);
      fill_column_widths(value, lookup, plan.scratch.same_as_previous.data());
      plan.widths.insert(plan.widths.end(), lookup.widths.begin(), lookup.widths.end());
      if (lookup.caching) {
        entry.cached = true;
        plan.cells.insert(plan.cells.end(), lookup.cache.begin(), lookup.cache.end());
      }
      plan.nodes[slot].keys = static_cast<uint32_t>(plan.tables.size());
      plan.tables.push_back(entry);
    }
  }
  const layout_kind layout = choose_array_layout(options, count, fits, table, deepest);
  plan.nodes[slot].layout = static_cast<uint8_t>(layout);
  plan.nodes[slot].fits_inline = fits;
  if (layout != expanded_layout) plan.line_bytes = lines_before;
  if (layout != inline_layout && !inline_context) {
    // A line per element and one for the closing bracket; a compact array
    // about a line per full row (rows that end early on the space budget
    // are left to the estimate's slack).
    const uint64_t per_row =
        options.compact_items_per_row > 1 ? options.compact_items_per_row : 1;
    count_lines(layout == compact_layout ? count / per_row + 1 : count, level, plan);
  }
  return {depth, length};
}

structure_analyzer::measure structure_analyzer::plan_object(const dom::object& value,
                                                            uint64_t level, bool inline_context,
                                                            layout_plan& plan) const {
  const size_t slot = plan.nodes.size();
  plan.nodes.emplace_back(value.tape_index, layout_plan::no_keys, uint8_t{0}, false);
  uint64_t length = 2;
  uint64_t count = 0;
  uint64_t deepest = 0;
  // Keys at k, values at k + 1: the key read from its own two words.
  const dom::document* doc = value.document_ptr;
  const uint64_t end = dom::element(doc, value.tape_index).next_index() - 1;
  const uint64_t lines_before = plan.line_bytes;
  for (uint64_t k = value.tape_index + 1; k < end;) {
    if (count != 0) length += 2;
    const auto key = dom::element(doc, k).as_string();
    length += escaped_length_estimate(std::string_view(key.value.data(), key.value.size())) + 2;
    const dom::element item(doc, k + 1);
    const measure child = plan_value(item, level + 1, inline_context, plan);
    length += child.length;
    ++count;
    if (child.depth > deepest) deepest = child.depth;
    k = item.next_index();
  }
  const uint64_t depth = deepest + 1;
  const bool fits = within_inline_limits(options, depth, length);
  const layout_kind layout = choose_object_layout(count, fits);
  plan.nodes[slot].layout = static_cast<uint8_t>(layout);
  plan.nodes[slot].fits_inline = fits;
  if (layout == inline_layout) plan.line_bytes = lines_before;
  if (layout != inline_layout && !inline_context) count_lines(count, level, plan);
  return {depth, length};
}

}  // namespace internal
}  // namespace tarnwick
