#include "fractured/fractured_string_builder.h"

#include <cstring>
#include <memory>
#include <utility>

#include "fractured/table_rows.h"
#include "tarnwick/to_chars.h"

namespace tarnwick {
namespace internal {

// ---- Escape tables ----

const uint8_t fractured_needs_escaping[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20: the quotation mark
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // 0x50: the backslash
    // 0x60 .. 0xFF: nothing (zero-initialised)
};

const char fractured_escaped[32][8] = {
    {6, '\\', 'u', '0', '0', '0', '0'},  // 0x00
    {6, '\\', 'u', '0', '0', '0', '1'},  // 0x01
    {6, '\\', 'u', '0', '0', '0', '2'},  // 0x02
    {6, '\\', 'u', '0', '0', '0', '3'},  // 0x03
    {6, '\\', 'u', '0', '0', '0', '4'},  // 0x04
    {6, '\\', 'u', '0', '0', '0', '5'},  // 0x05
    {6, '\\', 'u', '0', '0', '0', '6'},  // 0x06
    {6, '\\', 'u', '0', '0', '0', '7'},  // 0x07
    {2, '\\', 'b'},                      // 0x08
    {2, '\\', 't'},                      // 0x09
    {2, '\\', 'n'},                      // 0x0A
    {6, '\\', 'u', '0', '0', '0', 'b'},  // 0x0B
    {2, '\\', 'f'},                      // 0x0C
    {2, '\\', 'r'},                      // 0x0D
    {6, '\\', 'u', '0', '0', '0', 'e'},  // 0x0E
    {6, '\\', 'u', '0', '0', '0', 'f'},  // 0x0F
    {6, '\\', 'u', '0', '0', '1', '0'},  // 0x10
    {6, '\\', 'u', '0', '0', '1', '1'},  // 0x11
    {6, '\\', 'u', '0', '0', '1', '2'},  // 0x12
    {6, '\\', 'u', '0', '0', '1', '3'},  // 0x13
    {6, '\\', 'u', '0', '0', '1', '4'},  // 0x14
    {6, '\\', 'u', '0', '0', '1', '5'},  // 0x15
    {6, '\\', 'u', '0', '0', '1', '6'},  // 0x16
    {6, '\\', 'u', '0', '0', '1', '7'},  // 0x17
    {6, '\\', 'u', '0', '0', '1', '8'},  // 0x18
    {6, '\\', 'u', '0', '0', '1', '9'},  // 0x19
    {6, '\\', 'u', '0', '0', '1', 'a'},  // 0x1A
    {6, '\\', 'u', '0', '0', '1', 'b'},  // 0x1B
    {6, '\\', 'u', '0', '0', '1', 'c'},  // 0x1C
    {6, '\\', 'u', '0', '0', '1', 'd'},  // 0x1D
    {6, '\\', 'u', '0', '0', '1', 'e'},  // 0x1E
    {6, '\\', 'u', '0', '0', '1', 'f'},  // 0x1F
};

const element_metrics& child_record(const element_metrics& parent, size_t index) noexcept {
  static const element_metrics missing;
  return index < parent.children.size() ? parent.children[index] : missing;
}

namespace {

dom::array array_of(const dom::element& value) noexcept {
  return dom::array(value.document_ptr, value.tape_index);
}
dom::object object_of(const dom::element& value) noexcept {
  return dom::object(value.document_ptr, value.tape_index);
}

// Sets the context to inline for a scope and puts the previous one back,
// also when a write throws.
class inline_context {
 public:
  explicit inline_context(layout_kind& slot) noexcept : slot_(slot), saved_(slot) {
    slot_ = inline_layout;
  }
  ~inline_context() { slot_ = saved_; }
  inline_context(const inline_context&) = delete;
  inline_context& operator=(const inline_context&) = delete;

 private:
  layout_kind& slot_;
  layout_kind saved_;
};

}  // namespace

// ---- Record sources ----

struct fractured_string_builder::tree_records {
  using ref = const element_metrics*;
  static ref child(fractured_string_builder&, ref parent, size_t index) noexcept {
    return &child_record(*parent, index);
  }
  static ref resolve(fractured_string_builder&, ref given, const dom::element&) noexcept {
    return given;
  }
  static layout_kind layout(ref record) noexcept { return record->layout; }
  static bool fits_inline(ref record) noexcept { return record->fits_inline; }
  // The columns only: widths and cells are measured when the table is
  // written.
  static table_view table(const fractured_string_builder&, ref record) noexcept {
    return {record->table_keys.data(), record->table_keys.size(), nullptr, nullptr};
  }
};

namespace {

// What a container missing from the plan is taken to be (as a missing
// record): expanded, no columns. The analysis leaves none out.
constexpr layout_node missing_node{0, layout_plan::no_keys,
                                   static_cast<uint8_t>(expanded_layout), false};
}  // namespace

struct fractured_string_builder::plan_records {
  // Scalars have no node; a container's is looked up when it is written.
  using ref = const layout_node*;
  static ref child(fractured_string_builder&, ref, size_t) noexcept { return nullptr; }
  static ref resolve(fractured_string_builder& builder, ref, const dom::element& value) noexcept {
    const layout_node* found = builder.plan_.find(value.tape_index);
    return found != nullptr ? found : &missing_node;
  }
  static layout_kind layout(ref record) noexcept {
    return static_cast<layout_kind>(record->layout);
  }
  static bool fits_inline(ref record) noexcept { return record->fits_inline; }
  // Columns, widths and (for tables of moderate size) cells, all measured
  // by the analysis.
  static table_view table(const fractured_string_builder& builder, ref record) noexcept {
    if (record->keys == layout_plan::no_keys) return {nullptr, 0, nullptr, nullptr};
    const layout_plan& plan = builder.plan_;
    const table_plan& entry = plan.tables[record->keys];
    return {plan.columns.data() + entry.first_column, entry.column_count,
            plan.widths.data() + entry.first_width,
            entry.cached ? plan.cells.data() + entry.first_cell : nullptr};
  }
};

// ---- Entry and dispatch ----

void fractured_string_builder::append(const dom::element& value) {
  const uint64_t length = analyzer.plan_layout(value, plan_);
  // Size the output once: the measured length, the line breaks and
  // indentation, and a quarter more for what the measure leaves out
  // (bracket padding, table padding and nulls, long escapes). Growing a
  // large buffer step by step costs more than the rare overshoot.
  const uint64_t estimate = length + plan_.line_bytes + length / 4 + 64;
  if (estimate >= length && estimate > buffer.capacity - buffer.size &&
      estimate <= (uint64_t{1} << 40)) {
    buffer.grow(buffer.size + static_cast<size_t>(estimate));
  }
  write_value<plan_records>(value, nullptr, 0);
}

void fractured_string_builder::append(const dom::array& value) {
  append(dom::element(value.document_ptr, value.tape_index));
}

void fractured_string_builder::append(const dom::object& value) {
  append(dom::element(value.document_ptr, value.tape_index));
}

void fractured_string_builder::format_element(const dom::element& value,
                                              const element_metrics& record, uint64_t depth) {
  write_value<tree_records>(value, &record, depth);
}

template <typename records>
void fractured_string_builder::write_value(const dom::element& value,
                                           typename records::ref given, uint64_t depth) {
  switch (value.kind()) {
    case dom::kind_array: {
      const typename records::ref record = records::resolve(*this, given, value);
      switch (records::layout(record)) {
        case inline_layout:
          write_array_inline<records>(array_of(value), record);
          return;
        case compact_layout:
          write_array_compact<records>(array_of(value), record, depth);
          return;
        case table_layout:
          write_array_table<records>(array_of(value), record, depth);
          return;
        default:
          write_array_expanded<records>(array_of(value), record, depth);
          return;
      }
    }
    case dom::kind_object: {
      const typename records::ref record = records::resolve(*this, given, value);
      if (records::layout(record) == inline_layout || records::fits_inline(record)) {
        write_object_inline<records>(object_of(value), record);
      } else {
        write_object_expanded<records>(object_of(value), record, depth);
      }
      return;
    }
    default:
      format_scalar(value);
      return;
  }
}

// ---- Scalars ----

namespace {

// "00" to "99": two digits per division.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

void fractured_string_builder::format_integer(uint64_t magnitude, bool negative) {
  const size_t count = static_cast<size_t>(uint64_measure(magnitude)) + (negative ? 1 : 0);
  char* out = buffer.reserve(count);
  if (negative) out[0] = '-';
  // Least significant digits first, from the end of the reserved room.
  char* digit = out + count;
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    digit -= 2;
    digit[0] = digit_pairs[pair];
    digit[1] = digit_pairs[pair + 1];
  }
  if (magnitude >= 10) {
    const size_t pair = static_cast<size_t>(magnitude) * 2;
    digit -= 2;
    digit[0] = digit_pairs[pair];
    digit[1] = digit_pairs[pair + 1];
  } else {
    *--digit = static_cast<char>('0' + magnitude);
  }
  buffer.commit(count);
}

void fractured_string_builder::format_scalar(const dom::element& value) {
  switch (value.kind()) {
    case dom::kind_string: {
      const auto text = value.as_string();
      if (text.error == SUCCESS) string(text.value);
      return;
    }
    case dom::kind_double: {
      const auto number = value.as_double();
      if (number.error != SUCCESS) return;
      // Straight into the output: the text is at most 32 bytes.
      char* at = buffer.reserve(32);
      const char* end = to_chars(at, nullptr, number.value);
      buffer.commit(static_cast<size_t>(end - at));
      return;
    }
    case dom::kind_int64: {
      const auto number = value.as_int64();
      if (number.error != SUCCESS) return;
      const bool negative = number.value < 0;
      // Negating in unsigned arithmetic keeps the most negative value exact.
      const uint64_t bits = static_cast<uint64_t>(number.value);
      format_integer(negative ? 0 - bits : bits, negative);
      return;
    }
    case dom::kind_uint64: {
      const auto number = value.as_uint64();
      if (number.error == SUCCESS) format_integer(number.value, false);
      return;
    }
    case dom::kind_bool: {
      const auto flag = value.as_bool();
      if (flag.error != SUCCESS) return;
      if (flag.value) {
        buffer.append("true", 4);
      } else {
        buffer.append("false", 5);
      }
      return;
    }
    case dom::kind_null:
      buffer.append("null", 4);
      return;
    case dom::kind_big_integer: {
      // The number's characters as the input wrote them: an optional minus
      // and the digits, so the value survives unchanged.
      const auto text = value.as_big_integer();
      if (text.error == SUCCESS) buffer.append(text.value);
      return;
    }
    default:
      return;
  }
}

uint64_t fractured_string_builder::measure_value_length(const dom::element& value) const {
  return table_width(value);
}

// ---- One line and compact rows ----

void fractured_string_builder::format_array_inline(const dom::array& value,
                                                   const element_metrics& record) {
  write_array_inline<tree_records>(value, &record);
}

void fractured_string_builder::format_object_inline(const dom::object& value,
                                                    const element_metrics& record) {
  write_object_inline<tree_records>(value, &record);
}

void fractured_string_builder::format_array_compact_multiline(const dom::array& value,
                                                              const element_metrics& record,
                                                              uint64_t depth) {
  write_array_compact<tree_records>(value, &record, depth);
}

template <typename records>
void fractured_string_builder::write_array_inline(const dom::array& value,
                                                  typename records::ref record) {
  inline_context scope(context_layout);
  buffer.push_back('[');
  size_t index = 0;
  for (dom::element item : value) {
    inline_separator(index);
    write_value<records>(item, records::child(*this, record, index), 0);
    ++index;
  }
  if (index != 0 && options.pad_brackets) counted_space();
  buffer.push_back(']');
}

template <typename records>
void fractured_string_builder::write_object_inline(const dom::object& value,
                                                   typename records::ref record) {
  inline_context scope(context_layout);
  buffer.push_back('{');
  size_t index = 0;
  for (dom::member field : value) {
    inline_separator(index);
    write_key(field.key);
    write_value<records>(field.value, records::child(*this, record, index), 0);
    ++index;
  }
  if (index != 0 && options.pad_brackets) counted_space();
  buffer.push_back('}');
}

template <typename records>
void fractured_string_builder::write_array_compact(const dom::array& value,
                                                   typename records::ref record,
                                                   uint64_t depth) {
  // Rows end on the element count or on the spaces already counted on the
  // line (indentation and separators, not the text), whichever comes first.
  const bool breaking = context_layout != inline_layout;
  buffer.push_back('[');
  if (breaking) {
    line_break();
    indent(depth + 1);
  }
  uint64_t on_row = 0;
  size_t index = 0;
  for (dom::element item : value) {
    if (index != 0) {
      buffer.push_back(',');
      if (on_row < options.compact_items_per_row &&
          line_spaces + 20 <= options.line_length_limit) {
        if (options.space_after_comma) counted_space();
      } else {
        if (breaking) {
          line_break();
          indent(depth + 1);
        }
        on_row = 0;
      }
    }
    {
      inline_context scope(context_layout);
      write_value<records>(item, records::child(*this, record, index), depth + 1);
    }
    ++on_row;
    ++index;
  }
  if (breaking) {
    line_break();
    indent(depth);
  }
  buffer.push_back(']');
}

// ---- Tables ----

std::vector<uint64_t> fractured_string_builder::calculate_column_widths(
    const dom::array& value, const std::vector<std::string>& columns) const {
  table_row_lookup lookup(columns);
  fill_column_widths(value, lookup);
  return std::move(lookup.widths);
}

template <typename records>
void fractured_string_builder::write_table_row(const dom::object& row,
                                               typename records::ref row_record,
                                               const table_view& table,
                                               const table_row_lookup::cached_cell* cached,
                                               table_row_lookup& lookup, uint64_t depth) {
  if (cached == nullptr) lookup.look_up(row);
  const std::string* columns = table.columns;
  const size_t column_count = table.column_count;
  const uint64_t* widths = table.widths;
  buffer.push_back('{');
  if (options.pad_brackets) counted_space();
  for (size_t column = 0; column < column_count; ++column) {
    if (column != 0) {
      buffer.push_back(',');
      if (options.space_after_comma) counted_space();
    }
    if (lookup.key_text.size() == column_count) {
      const table_row_lookup::written_key known = lookup.key_text[column];
      char* at = buffer.reserve(known.length);
      std::memcpy(at, buffer.data + known.offset, known.length);
      buffer.commit(known.length);
    } else {
      const size_t start = buffer.size;
      string(columns[column]);
      buffer.push_back(':');
      lookup.key_text.push_back({start, buffer.size - start});
    }
    if (options.space_after_colon) counted_space();
    uint64_t width;
    table_cell cell;
    if (cached != nullptr) {
      const table_row_lookup::cached_cell& known = cached[column];
      cell = {dom::element(row.document_ptr, known.value_index), known.position, known.found};
      width = known.width;
    } else {
      cell = lookup.cell(column);
      width = cell.found ? table_width(cell.value) : 4;
    }
    if (cell.found) {
      inline_context scope(context_layout);
      write_value<records>(cell.value, records::child(*this, row_record, cell.position),
                           depth + 1);
    } else {
      buffer.append("null", 4);
      width = 4;
    }
    // Padding follows the value, so the next key starts in line; the last
    // cell is never padded, so rows end in the value (or the pad space).
    // These spaces are alignment, not separators: line_spaces ignores them.
    if (column + 1 < column_count && width < widths[column]) {
      buffer.append_repeated(' ', static_cast<size_t>(widths[column] - width));
    }
  }
  if (options.pad_brackets) counted_space();
  buffer.push_back('}');
}

void fractured_string_builder::format_array_as_table(const dom::array& value,
                                                     const element_metrics& record,
                                                     uint64_t depth) {
  write_array_table<tree_records>(value, &record, depth);
}

template <typename records>
void fractured_string_builder::write_array_table(const dom::array& value,
                                                 typename records::ref record, uint64_t depth) {
  table_view table = records::table(*this, record);
  if (table.column_count == 0) {
    write_array_expanded<records>(value, record, depth);
    return;
  }
  // One lookup per nesting level of tables (a cell may hold a table),
  // reused from table to table.
  if (table_nesting_ == table_lookups_.size()) {
    table_lookups_.push_back(std::make_unique<table_row_lookup>());
  }
  table_row_lookup& lookup = *table_lookups_[table_nesting_];
  lookup.reset(table.columns, table.column_count);
  if (table.widths == nullptr) {
    fill_column_widths(value, lookup);
    table.widths = lookup.widths.data();
    table.cells = lookup.caching ? lookup.cache.data() : nullptr;
  }
  struct nesting_scope {
    size_t& level;
    explicit nesting_scope(size_t& counter) : level(counter) { ++level; }
    ~nesting_scope() { --level; }
  } nesting(table_nesting_);
  buffer.push_back('[');
  line_break();
  size_t index = 0;
  size_t row_number = 0;  // rows that are objects, as the widths pass counted them
  for (dom::element item : value) {
    if (index != 0) {
      buffer.push_back(',');
      line_break();
    }
    indent(depth + 1);
    if (item.kind() == dom::kind_object) {
      const typename records::ref row =
          records::resolve(*this, records::child(*this, record, index), item);
      const table_row_lookup::cached_cell* cached =
          table.cells != nullptr ? table.cells + row_number * table.column_count : nullptr;
      write_table_row<records>(object_of(item), row, table, cached, lookup, depth);
      ++row_number;
    }
    ++index;
  }
  line_break();
  indent(depth);
  buffer.push_back(']');
}

// ---- Expanded ----

void fractured_string_builder::format_array_expanded(const dom::array& value,
                                                     const element_metrics& record,
                                                     uint64_t depth) {
  write_array_expanded<tree_records>(value, &record, depth);
}

void fractured_string_builder::format_object_expanded(const dom::object& value,
                                                      const element_metrics& record,
                                                      uint64_t depth) {
  write_object_expanded<tree_records>(value, &record, depth);
}

template <typename records>
void fractured_string_builder::write_array_expanded(const dom::array& value,
                                                    typename records::ref record,
                                                    uint64_t depth) {
  buffer.push_back('[');
  size_t index = 0;
  for (dom::element item : value) {
    if (index != 0) buffer.push_back(',');
    line_break();
    indent(depth + 1);
    write_value<records>(item, records::child(*this, record, index), depth + 1);
    ++index;
  }
  if (index != 0) {
    line_break();
    indent(depth);
  }
  buffer.push_back(']');
}

template <typename records>
void fractured_string_builder::write_object_expanded(const dom::object& value,
                                                     typename records::ref record,
                                                     uint64_t depth) {
  buffer.push_back('{');
  size_t index = 0;
  for (dom::member field : value) {
    if (index != 0) buffer.push_back(',');
    line_break();
    indent(depth + 1);
    write_key(field.key);
    write_value<records>(field.value, records::child(*this, record, index), depth + 1);
    ++index;
  }
  if (index != 0) {
    line_break();
    indent(depth);
  }
  buffer.push_back('}');
}

// ---- Entry points ----

namespace {

template <typename value_type>
std::string format_with_builder(const value_type& value, const fractured_json_options& options) {
  fractured_string_builder builder(options);
  builder.append(value);
  return builder.buffer.take();
}

}  // namespace

std::string format_fractured(const dom::element& value, const fractured_json_options& options) {
  return format_with_builder(value, options);
}

std::string format_fractured(const dom::array& value, const fractured_json_options& options) {
  return format_with_builder(value, options);
}

std::string format_fractured(const dom::object& value, const fractured_json_options& options) {
  return format_with_builder(value, options);
}

}  // namespace internal
}  // namespace tarnwick
