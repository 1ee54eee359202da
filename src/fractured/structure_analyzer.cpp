#include "fractured/structure_analyzer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>

#include "fractured/base_formatter.h"
#include "fractured/key_compare.h"

namespace tarnwick {
namespace internal {

// ---- Scalar widths ----

namespace {

// The exact width by the standard library's general format at precision 17,
// which produces the very text of "%.17g" (same rounding, same switch to the
// exponent form, trailing zeros dropped) without printf's format parsing.
int general17_width(double value) noexcept {
  char text[32];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  if (written.ec == std::errc()) return static_cast<int>(written.ptr - text);
  return std::snprintf(text, sizeof text, "%.17g", value);
}

// The width of "%.17g" for a value whose 17 significant digits are
// `digits` (10^16 <= digits < 10^17, rounded) and whose decimal exponent is
// `exponent` (the value is digits * 10^(exponent - 16)), without its sign.
int general17_width(uint64_t digits, int exponent) noexcept {
  // Trailing zeros are dropped: what is left are the significant digits.
  int significant = 17;
  while (digits % 10 == 0) {
    digits /= 10;
    --significant;
  }
  if (exponent < -4 || exponent >= 17) {
    // d[.ddd]e+XX: the exponent takes at least two digits.
    const int exponent_digits = (exponent >= 100 || exponent <= -100) ? 3 : 2;
    return 1 + (significant > 1 ? significant : 0) + 2 + exponent_digits;
  }
  if (exponent >= 0) {
    const int whole = exponent + 1;
    return whole + (significant > whole ? significant - whole + 1 : 0);
  }
  // 0.000ddd: "0.", the zeros after the point, the digits.
  return 1 - exponent + significant;
}

}  // namespace

int double_measure(double value) noexcept {
  // The count of characters follows from the decimal exponent and the 17
  // significant digits, which come from one multiplication by a 128-bit
  // power of five; only values whose digits that product cannot settle
  // (an exact or nearly exact tie at the seventeenth digit, subnormals,
  // exponents beyond the table) take the exact conversion. A test compares
  // the result with the text of "%.17g" on millions of doubles.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int sign = static_cast<int>(bits >> 63);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) return general17_width(value);   // not finite
  if (biased == 0) {
    if ((bits << 1) == 0) return 1 + sign;               // zero: "0" or "-0"
    return general17_width(value);                       // subnormal
  }
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int binary_exponent = biased - 1075;  // value = mantissa * 2^binary_exponent
  // log2 of the value from below, in 20-bit fixed point: the binary
  // exponent and the mantissa's fraction f (log2(1 + f) >= f). Times
  // log10(2) (78913 / 2^18, just below it) and floored, that is the decimal
  // exponent or one less; the digit count below corrects it.
  const int64_t log2_fixed = static_cast<int64_t>(binary_exponent + 52) * (int64_t{1} << 20) +
                             static_cast<int64_t>((mantissa >> 32) & 0xFFFFF);
  int exponent = static_cast<int>((log2_fixed * 78913) >> 38);
  constexpr uint64_t low = 10000000000000000ull;    // 10^16
  constexpr uint64_t high = 100000000000000000ull;  // 10^17
  for (int attempt = 0; attempt < 3; ++attempt) {
    // digits = value * 10^q = mantissa * 5^q * 2^(binary_exponent + q).
    const int q = 16 - exponent;
    if (q < smallest_power_of_five || q > largest_power_of_five) break;
    const uint64_t* row = power_of_five_128 + 2 * (q - smallest_power_of_five);
    // The row is 5^q * 2^(127 - L), L = floor(log2(5^q)), within one unit
    // of its last bit.
    const int log2_five = static_cast<int>((static_cast<int64_t>(q) * 217706) >> 16) - q;
    using u128 = unsigned __int128;
    // The product in units of 2^64, within 2 units of the exact one.
    const u128 product = static_cast<u128>(mantissa) * row[0] +
                         ((static_cast<u128>(mantissa) * row[1]) >> 64);
    const int shift = 127 - binary_exponent - q - log2_five - 64;
    if (shift <= 2 || shift >= 127) break;
    const u128 whole = product >> shift;
    if (whole >= high) {
      ++exponent;
      continue;
    }
    if (whole < low) {
      --exponent;
      continue;
    }
    const u128 rest = product & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    // Too close to half a unit to tell the exact value's side: exact path.
    if (rest + 2 >= half && rest <= half + 2) break;
    uint64_t digits = static_cast<uint64_t>(whole) + (rest > half ? 1 : 0);
    int rounded_exponent = exponent;
    if (digits == high) {
      digits = low;
      ++rounded_exponent;
    }
    return sign + general17_width(digits, rounded_exponent);
  }
  return general17_width(value);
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
    const int order = keys_compare(a[i], b[j]);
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
  std::vector<std::string_view> views;
  if (!check_rows(value, views, lists)) return false;
  keys.reserve(views.size());
  for (std::string_view key : views) keys.emplace_back(key);
  return true;
}

bool structure_analyzer::check_rows(const dom::array& value, std::vector<std::string_view>& keys,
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
  keys.assign(all.begin(), all.end());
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

element_metrics::~element_metrics() {
  if (children.empty()) return;
  // Each list of children is taken over whole (a move, no copy) and its
  // records' own lists queued before it is released, so every record dies
  // childless and no destructor calls another more than one level down.
  try {
    std::vector<std::pmr::vector<element_metrics>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
      std::pmr::vector<element_metrics> list = std::move(pending.back());
      pending.pop_back();
      for (element_metrics& child : list) {
        if (!child.children.empty()) pending.push_back(std::move(child.children));
      }
    }
  } catch (...) {
    // Out of memory for the queue: what is left goes the recursive way.
  }
}

namespace {

bool is_container(dom::element_kind kind) noexcept {
  return kind == dom::kind_array || kind == dom::kind_object;
}

}  // namespace

element_metrics structure_analyzer::analyze_element(const dom::element& value, uint64_t) const {
  element_metrics record(resource);
  fill_tree(value, record);
  return record;
}

element_metrics structure_analyzer::analyze_array(const dom::array& value, uint64_t) const {
  element_metrics record(resource);
  fill_tree(value.as_element(), record);
  return record;
}

element_metrics structure_analyzer::analyze_object(const dom::object& value, uint64_t) const {
  element_metrics record(resource);
  fill_tree(value.as_element(), record);
  return record;
}

element_metrics structure_analyzer::analyze_scalar(const dom::element& value) const {
  element_metrics record(resource);
  fill_scalar(value, record);
  return record;
}

void structure_analyzer::fill_scalar(const dom::element& value, element_metrics& record) const {
  record.fits_inline = true;
  record.layout = inline_layout;
  record.inline_length = scalar_inline_length(value);
}

void structure_analyzer::finish_record(const dom::element& value, uint64_t deepest,
                                       element_metrics& record) const {
  record.nesting_depth = deepest + 1;
  record.fits_inline = within_inline_limits(options, record.nesting_depth, record.inline_length);
  if (value.kind() == dom::kind_object) {
    record.layout = choose_object_layout(record.member_count, record.fits_inline);
    return;
  }
  if (options.use_tables && record.member_count >= options.table_min_rows) {
    record.uniform_rows = check_array_uniformity(dom::array(value.document_ptr, value.tape_index),
                                                 record.table_keys);
  }
  record.layout = choose_array_layout(options, record.member_count, record.fits_inline,
                                      record.uniform_rows && !record.table_keys.empty(), deepest);
}

void structure_analyzer::fill_tree(const dom::element& value, element_metrics& root) const {
  if (!is_container(value.kind())) {
    fill_scalar(value, root);
    return;
  }
  // The open containers, outermost first. A child's record is a slot of
  // its parent's list, which does not grow while the child is being filled,
  // so the pointer held here stays valid.
  struct open_record {
    element_metrics* record;
    uint64_t next;
    uint64_t end;
    uint64_t deepest;
    uint64_t tape_index;
    bool object;
  };
  std::vector<open_record> open;
  const dom::document* doc = value.document_ptr;
  auto start = [&](const dom::element& container, element_metrics& record) {
    record.nesting_depth = 1;
    record.inline_length = 2;
    // The stored count is exact unless saturated, and then a lower bound.
    record.children.reserve(dom::container_handle(doc, container.tape_index).stored_count());
    open.push_back({&record, container.tape_index + 1, container.next_index() - 1, 0,
                    container.tape_index, container.kind() == dom::kind_object});
  };
  start(value, root);
  while (!open.empty()) {
    open_record& top = open.back();
    element_metrics& record = *top.record;
    if (top.next < top.end) {
      if (record.member_count != 0) record.inline_length += 2;
      uint64_t at = top.next;
      if (top.object) {
        const auto key = dom::element(doc, at).as_string();
        record.inline_length += escaped_length_estimate(key.value) + 2;
        ++at;
      }
      const dom::element item(doc, at);
      top.next = item.next_index();
      element_metrics& child = record.children.emplace_back(resource);
      if (is_container(item.kind())) {
        start(item, child);  // `top` is stale from here
        continue;
      }
      fill_scalar(item, child);
      record.inline_length += child.inline_length;
      ++record.member_count;
      continue;
    }
    finish_record(dom::element(doc, top.tape_index), top.deepest, record);
    open.pop_back();
    if (open.empty()) break;
    open_record& parent = open.back();
    parent.record->inline_length += record.inline_length;
    ++parent.record->member_count;
    if (record.nesting_depth > parent.deepest) parent.deepest = record.nesting_depth;
  }
}

// ---- The writer's plan ----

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

uint64_t subtree_inline_length(const dom::document* doc, uint64_t start) noexcept {
  const uint64_t stop = dom::element(doc, start).next_index();
  uint64_t total = 0;
  for (uint64_t k = start; k < stop;) {
    const dom::element item(doc, k);
    const dom::element_kind kind = item.kind();
    if (kind == dom::kind_array || kind == dom::kind_object) {
      // Brackets, a separator between children, and for an object the
      // colon and space after each key (the keys are measured as strings
      // as the walk meets them).
      uint64_t count = dom::container_handle(doc, k).stored_count();
      if (count == dom::saturated_count) {
        count = kind == dom::kind_array ? dom::array(doc, k).size() : dom::object(doc, k).size();
      }
      total += 2 + (count != 0 ? 2 * (count - 1) : 0) + (kind == dom::kind_object ? 2 * count : 0);
      ++k;
      continue;
    }
    // Scalars and keys; end words measure 0 and take one word.
    total += scalar_inline_length(item);
    k = item.next_index();
  }
  return total;
}

namespace {

// Past this limit, containers whose bounds straddle it may be large, and
// settling nested ones one by one could walk the same words many times:
// such limits measure every scalar exactly instead.
constexpr uint64_t bounded_limit = 4096;

}  // namespace

uint64_t structure_analyzer::plan_layout(const dom::element& value, layout_plan& plan) const {
  plan.clear();
  if (!is_container(value.kind())) return scalar_inline_length(value);
  // Nodes are kept for containers not on one line only, mostly a small
  // share of the value's words; the list grows from a modest start.
  plan.nodes.reserve(static_cast<size_t>((value.next_index() - value.tape_index) / 64) + 16);
  const dom::document* doc = value.document_ptr;
  const bool exact = options.inline_length_limit > bounded_limit;
  std::vector<analysis_frame>& open = plan.frames;
  open.clear();
  // A container's node goes in before its children's, keeping document
  // order. The children's lines count as if it were expanded (its layout is
  // known only once they are measured); finish_node takes them back if not.
  auto start = [&](uint64_t index, uint64_t end, bool object) {
    const size_t slot = plan.nodes.size();
    plan.nodes.emplace_back(index, layout_plan::no_keys, uint8_t{0}, false);
    open.emplace_back(index + 1, end, plan.line_bytes, index, slot, object);
  };
  start(value.tape_index, value.next_index() - 1, value.kind() == dom::kind_object);
  const uint64_t* tape = doc->tape_words;
  const uint8_t* strings = doc->string_bytes;
  // The stored length of the string record a string or key word points at.
  auto record_length = [strings](uint64_t word) noexcept {
    uint32_t length;
    std::memcpy(&length, strings + (word & dom::payload_mask), sizeof length);
    return uint64_t{length};
  };
  // Bounds where measuring costs: a string is 2 + n with no escapes, 2 + 2n
  // with every byte escaped; a double's "%.17g" text is 1 to 24 characters
  // with its sign (the writer's shortest text averages well below 17
  // digits). Everything else is measured exactly. Returns the next index.
  auto add_bounded = [doc, tape, &record_length](uint8_t tag, uint64_t word, uint64_t at,
                                                 uint64_t& low, uint64_t& high,
                                                 uint64_t& estimate) noexcept -> uint64_t {
    switch (tag) {
      case dom::tag_string: {
        const uint64_t n = record_length(word);
        low += 2 + n;
        high += 2 + 2 * n;
        estimate += 2 + n;
        return at + 1;
      }
      case dom::tag_double:
        low += 1;
        high += 24;
        estimate += 18;
        return at + 2;
      case dom::tag_int64: {
        const uint64_t length = int64_measure(static_cast<int64_t>(tape[at + 1]));
        low += length;
        high += length;
        estimate += length;
        return at + 2;
      }
      case dom::tag_uint64: {
        const uint64_t length = uint64_measure(tape[at + 1]);
        low += length;
        high += length;
        estimate += length;
        return at + 2;
      }
      default: {
        const dom::element item(doc, at);
        const uint64_t length = scalar_inline_length(item);
        low += length;
        high += length;
        estimate += length;
        return item.next_index();
      }
    }
  };
  // A container whose children are all scalars or empty containers and
  // which fits on one line (or is empty) needs no frame and no node:
  // measured here in one loop, into `low`, `high` and `estimate`. Returns
  // its nesting depth; 0, with nothing added, for any other container (a
  // child with children, or too long or too deep), which the walk then opens
  // as usual.
  const uint64_t limit = options.inline_length_limit;
  auto add_flat = [&](uint64_t at, uint64_t word, uint64_t& low, uint64_t& high,
                      uint64_t& estimate) noexcept -> uint64_t {
    const uint64_t stop = (word & 0xFFFFFFFFull) - 1;
    const bool object = static_cast<uint8_t>(word >> 56) == dom::tag_object_open;
    uint64_t lo = 2, hi = 2, est = 2, count = 0;
    // Empty arrays and objects count as scalars of two characters, but
    // make the container one level deeper.
    uint64_t depth = 1;
    for (uint64_t k = at + 1; k < stop; ++count) {
      if (count != 0) {
        lo += 2;
        hi += 2;
        est += 2;
      }
      if (object) {
        const uint64_t n = record_length(tape[k]);
        lo += 4 + n;
        hi += 4 + 2 * n;
        est += 4 + n;
        ++k;
      }
      const uint64_t child = tape[k];
      const uint8_t tag = static_cast<uint8_t>(child >> 56);
      if (tag == dom::tag_array_open || tag == dom::tag_object_open) {
        if ((child & 0xFFFFFFFFull) != k + 2) return 0;
        lo += 2;
        hi += 2;
        est += 2;
        depth = 2;
        k += 2;
        continue;
      }
      k = add_bounded(tag, child, k, lo, hi, est);
      if (lo > limit) return 0;
    }
    if (count != 0) {
      if (options.inline_depth_limit < depth) return 0;
      if (hi > limit) {
        lo = hi = subtree_inline_length(doc, at);
        if (lo > limit) return 0;
      }
    }
    low += lo;
    high += hi;
    estimate += est;
    return depth;
  };
  for (;;) {
    // The open container's running figures live in locals while its
    // scalars are measured, and go back to its frame only when a child
    // container opens or it closes.
    analysis_frame& top = open.back();
    uint64_t next = top.next;
    const uint64_t end = top.end;
    uint64_t low = top.low, high = top.high, estimate = top.estimate, count = top.count;
    const bool object = top.object;
    bool opened = false;
    while (next < end) {
      if (count != 0) {
        low += 2;
        high += 2;
        estimate += 2;
      }
      uint64_t at = next;
      if (object) {
        // Keys and their colon and space.
        const uint64_t n = record_length(tape[at]);
        if (exact) {
          const uint64_t length = scalar_inline_length(dom::element(doc, at));
          low += length + 2;
          high += length + 2;
          estimate += length + 2;
        } else {
          low += 4 + n;
          high += 4 + 2 * n;
          estimate += 4 + n;
        }
        ++at;
      }
      const uint64_t word = tape[at];
      const uint8_t tag = static_cast<uint8_t>(word >> 56);
      if (tag == dom::tag_array_open || tag == dom::tag_object_open) {
        next = word & 0xFFFFFFFFull;
        const uint64_t flat_depth = exact ? 0 : add_flat(at, word, low, high, estimate);
        if (flat_depth != 0) {
          if (top.deepest < flat_depth) top.deepest = flat_depth;
          ++count;
          continue;
        }
        top.next = next;
        top.low = low;
        top.high = high;
        top.estimate = estimate;
        top.count = count;
        start(at, next - 1, tag == dom::tag_object_open);  // `top` is stale from here
        opened = true;
        break;
      }
      if (exact) {
        const dom::element item(doc, at);
        const uint64_t length = scalar_inline_length(item);
        low += length;
        high += length;
        estimate += length;
        next = item.next_index();
      } else {
        next = add_bounded(tag, word, at, low, high, estimate);
      }
      ++count;
    }
    if (opened) continue;
    top.low = low;
    top.high = high;
    top.estimate = estimate;
    top.count = count;
    const uint64_t depth = finish_node(top, doc, plan);
    // The figures one by one (finish_node may have settled the bounds): a
    // copy of the whole frame would read the fields just stored through
    // wider loads, which stalls.
    const uint64_t done_low = top.low, done_high = top.high;
    open.pop_back();
    if (open.empty()) return estimate;
    analysis_frame& parent = open.back();
    parent.low += done_low;
    parent.high += done_high;
    parent.estimate += estimate;
    ++parent.count;
    if (depth > parent.deepest) parent.deepest = depth;
  }
}

namespace {

// A one-line container needs no node: the writer takes a container without
// one to be on one line. Everything inside it is on one line as well (it
// is shallower and shorter), so its node is the last one in the plan.
void drop_inline_node(const analysis_frame& frame, layout_plan& plan) noexcept {
  if (frame.slot + 1 == plan.nodes.size()) plan.nodes.pop_back();
}

}  // namespace

namespace {

inline std::string_view key_at(const uint8_t* strings, uint64_t word) noexcept {
  const uint8_t* record = strings + (word & dom::payload_mask);
  uint32_t length;
  std::memcpy(&length, record, sizeof length);
  return std::string_view(reinterpret_cast<const char*>(record + 4), length);
}

// table_width of the value at `at`, the common kinds straight from the
// tape word.
inline uint64_t tape_table_width(const dom::document* doc, const uint64_t* tape,
                                 const uint8_t* strings, uint64_t at) noexcept {
  const uint64_t word = tape[at];
  switch (static_cast<uint8_t>(word >> 56)) {
    case dom::tag_int64:
      return int64_measure(static_cast<int64_t>(tape[at + 1]));
    case dom::tag_string:
      return escaped_length_estimate(key_at(strings, word));
    case dom::tag_true:
    case dom::tag_null:
    case dom::tag_array_open:
    case dom::tag_object_open:
      return 4;
    case dom::tag_false:
      return 5;
    default:
      return table_width(dom::element(doc, at));
  }
}

}  // namespace

bool structure_analyzer::plan_same_key_table(const dom::document* doc, uint64_t start,
                                             size_t slot, layout_plan& plan) const {
  // Every row equal to the first makes every similarity 1; a threshold
  // above that rejects such a table, which the general test settles.
  if (options.table_key_similarity > 1.0) return false;
  const uint64_t* tape = doc->tape_words;
  const uint8_t* strings = doc->string_bytes;
  const uint64_t end = (tape[start] & 0xFFFFFFFFull) - 1;
  uint64_t row = start + 1;
  if (row >= end || static_cast<uint8_t>(tape[row] >> 56) != dom::tag_object_open) return false;
  // The first row's keys, in member order, and its values' widths.
  using row_key = layout_plan::row_key;
  std::vector<row_key>& keys = plan.scratch_row_keys;
  std::vector<uint64_t>& position_widths = plan.scratch_position_widths;
  keys.clear();
  position_widths.clear();
  const uint64_t second_row = tape[row] & 0xFFFFFFFFull;
  {
    const uint64_t stop = second_row - 1;
    for (uint64_t k = row + 1; k < stop; k = after_value(tape, k + 1)) {
      const uint8_t* record = strings + (tape[k] & dom::payload_mask);
      uint32_t length;
      std::memcpy(&length, record, sizeof length);
      keys.emplace_back(reinterpret_cast<const char*>(record + 4), length, keys.size());
      position_widths.push_back(tape_table_width(doc, tape, strings, k + 1));
    }
  }
  const size_t members = keys.size();
  if (members == 0) return false;
  // Keys listed in strictly ascending order are the columns as they stand
  // (no duplicates, nothing to reorder): the writer then reads each row's
  // members in place, and only the widths are kept.
  bool ascending = true;
  for (size_t i = 1; i < members && ascending; ++i) {
    ascending = keys_less(keys[i - 1].name, keys[i].name);
  }
  // Cells are kept under the same bound as the width pass keeps them.
  const uint32_t stored = dom::container_handle(doc, start).stored_count();
  // The cells go straight into the plan, one per member position (mapped
  // to the columns once the walk is done); taken back if a row differs.
  const size_t first_cell = plan.cells.size();
  const bool caching = !ascending && stored < dom::saturated_count &&
                       static_cast<uint64_t>(stored) * members <= table_row_lookup::cache_limit;
  if (ascending) {
    // No cells: per row, its keys against the first row's and its values'
    // widths, each member's tag read once.
    uint64_t* widest = position_widths.data();
    const row_key* reference = keys.data();
    // The first row is measured already, and lists its own keys.
    row = second_row;
    while (row < end) {
      const uint64_t word = tape[row];
      if (static_cast<uint8_t>(word >> 56) != dom::tag_object_open) return false;
      const uint64_t stop = (word & 0xFFFFFFFFull) - 1;
      uint64_t k = row + 1;
      for (size_t position = 0; position < members; ++position) {
        if (k >= stop) return false;
        const uint8_t* record = strings + (tape[k] & dom::payload_mask);
        uint32_t length;
        std::memcpy(&length, record, sizeof length);
        if (!keys_equal(std::string_view(reinterpret_cast<const char*>(record + 4), length),
                        reference[position].name)) {
          return false;
        }
        const uint64_t value = tape[k + 1];
        uint64_t width;
        switch (static_cast<uint8_t>(value >> 56)) {
          case dom::tag_int64:
            width = int64_measure(static_cast<int64_t>(tape[k + 2]));
            k += 3;
            break;
          case dom::tag_string:
            width = escaped_length_estimate(key_at(strings, value));
            k += 2;
            break;
          case dom::tag_true:
          case dom::tag_null:
            width = 4;
            k += 2;
            break;
          case dom::tag_false:
            width = 5;
            k += 2;
            break;
          case dom::tag_array_open:
          case dom::tag_object_open:
            width = 4;
            k = value & 0xFFFFFFFFull;
            break;
          default:
            width = table_width(dom::element(doc, k + 1));
            k = after_value(tape, k + 1);
            break;
        }
        if (width > widest[position]) widest[position] = width;
      }
      if (k < stop) return false;
      row = stop + 1;
    }
  }
  for (; row < end; row = (tape[row] & 0xFFFFFFFFull)) {
    if (static_cast<uint8_t>(tape[row] >> 56) != dom::tag_object_open) {
      plan.cells.erase(plan.cells.begin() + static_cast<std::ptrdiff_t>(first_cell), plan.cells.end());
      return false;
    }
    const uint64_t stop = (tape[row] & 0xFFFFFFFFull) - 1;
    size_t position = 0;
    uint64_t k = row + 1;
    for (; k < stop && position < members; ++position) {
      if (!keys_equal(key_at(strings, tape[k]), keys[position].name)) break;
      const uint64_t value = k + 1;
      const uint64_t width = tape_table_width(doc, tape, strings, value);
      if (width > position_widths[position]) position_widths[position] = width;
      if (caching) plan.cells.emplace_back(value, width, position, true);
      k = after_value(tape, value);
    }
    if (position != members || k < stop) {
      plan.cells.erase(plan.cells.begin() + static_cast<std::ptrdiff_t>(first_cell), plan.cells.end());
      return false;
    }
  }
  // The columns: the distinct keys ascending, each at its first position.
  if (!ascending) {
    std::sort(keys.begin(), keys.end(), [](const row_key& a, const row_key& b) {
      if (keys_equal(a.name, b.name)) return a.position < b.position;
      return keys_less(a.name, b.name);
    });
    // Later members of an equal key are duplicates: never a cell.
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const row_key& a, const row_key& b) {
                             return keys_equal(a.name, b.name);
                           }),
               keys.end());
  }
  const size_t column_count = keys.size();
  table_plan entry{plan.columns.size(), column_count, plan.widths.size(), first_cell, false,
                   ascending};
  for (const auto& key : keys) {
    plan.columns.emplace_back(key.name);
    plan.widths.push_back(position_widths[key.position]);
  }
  if (caching) {
    // Kept only for keys out of order: each row's cells from member order
    // to column order, in place. A row is copied out before its cells are
    // written back, and rows only move towards the front.
    entry.cached = true;
    std::vector<table_row_lookup::cached_cell>& row_cells = plan.scratch_row_cells;
    const size_t rows = (plan.cells.size() - first_cell) / members;
    size_t write = first_cell;
    for (size_t r = 0; r < rows; ++r) {
      const size_t read = first_cell + r * members;
      row_cells.assign(plan.cells.begin() + static_cast<std::ptrdiff_t>(read),
                       plan.cells.begin() + static_cast<std::ptrdiff_t>(read + members));
      for (const auto& key : keys) plan.cells[write++] = row_cells[key.position];
    }
    plan.cells.erase(plan.cells.begin() + static_cast<std::ptrdiff_t>(write), plan.cells.end());
  }
  plan.nodes[slot].keys = static_cast<uint32_t>(plan.tables.size());
  plan.tables.push_back(entry);
  return true;
}

bool structure_analyzer::plan_table(const dom::document* doc, uint64_t start, size_t slot,
                                    layout_plan& plan) const {
  const dom::array value(doc, start);
  std::vector<std::string_view>& columns = plan.scratch_columns;
  if (plan_same_key_table(doc, start, slot, plan)) return true;
  if (check_rows(value, columns, plan.scratch) && !columns.empty()) {
    // Measure the columns now, while the rows are still in cache.
    table_plan entry{plan.columns.size(), columns.size(), plan.widths.size(),
                     plan.cells.size(), false, false};
    plan.columns.insert(plan.columns.end(), columns.begin(), columns.end());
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
    return true;
  }
  return false;
}

bool structure_analyzer::plan_root_table(const dom::element& value, layout_plan& plan) const {
  plan.clear();
  const dom::document* doc = value.document_ptr;
  uint64_t count = dom::container_handle(doc, value.tape_index).stored_count();
  if (count == dom::saturated_count) count = dom::array(doc, value.tape_index).size();
  if (count == 0 || !options.use_tables || count < options.table_min_rows) return false;
  plan.nodes.emplace_back(value.tape_index, layout_plan::no_keys,
                          static_cast<uint8_t>(table_layout), false);
  return plan_table(doc, value.tape_index, 0, plan);
}

uint64_t structure_analyzer::finish_node(analysis_frame& frame, const dom::document* doc,
                                         layout_plan& plan) const {
  // The open containers above this one: its indentation level.
  const uint64_t level = plan.frames.size() - 1;
  const uint64_t count = frame.count;
  const uint64_t depth = frame.deepest + 1;
  bool fits = false;
  if (depth <= options.inline_depth_limit) {
    if (frame.high <= options.inline_length_limit) {
      fits = true;
    } else if (frame.low <= options.inline_length_limit) {
      // The bounds straddle the limit: measure. The low bound is within the
      // limit, so the container is small.
      frame.low = frame.high = subtree_inline_length(doc, frame.tape_index);
      fits = frame.low <= options.inline_length_limit;
    }
  }
  layout_node& node = plan.nodes[frame.slot];
  node.fits_inline = fits;
  if (frame.object) {
    const layout_kind layout = choose_object_layout(count, fits);
    node.layout = static_cast<uint8_t>(layout);
    if (layout == inline_layout) {
      plan.line_bytes = frame.lines_before;
      drop_inline_node(frame, plan);
    } else {
      count_lines(count, level, plan);
    }
    return depth;
  }
  // The table test matters only where no earlier rule already decided:
  // an empty or fitting array is inline whatever its rows are.
  bool table = false;
  if (!fits && count != 0 && options.use_tables && count >= options.table_min_rows) {
    table = plan_table(doc, frame.tape_index, frame.slot, plan);
  }
  const layout_kind layout = choose_array_layout(options, count, fits, table, frame.deepest);
  plan.nodes[frame.slot].layout = static_cast<uint8_t>(layout);
  if (layout != expanded_layout) plan.line_bytes = frame.lines_before;
  if (layout == inline_layout) drop_inline_node(frame, plan);
  if (layout != inline_layout) {
    // A line per element and one for the closing bracket; a compact array
    // about a line per full row (rows that end early on the space budget
    // are left to the estimate's slack).
    const uint64_t per_row =
        options.compact_items_per_row > 1 ? options.compact_items_per_row : 1;
    count_lines(layout == compact_layout ? count / per_row + 1 : count, level, plan);
  }
  return depth;
}

}  // namespace internal
}  // namespace tarnwick
