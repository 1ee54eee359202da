#include "fractured/fractured_string_builder.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <utility>

#include "fractured/table_rows.h"
#include "generic/number_tables.h"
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

dom::object object_of(const dom::element& value) noexcept {
  return dom::object(value.document_ptr, value.tape_index);
}

bool is_container(const dom::element& value) noexcept {
  const dom::element_kind kind = value.kind();
  return kind == dom::kind_array || kind == dom::kind_object;
}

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

// A container without a node in the plan is written on one line: the
// analysis keeps nodes only for the others.
constexpr layout_node one_line_node{0, layout_plan::no_keys,
                                    static_cast<uint8_t>(inline_layout), true};
}  // namespace

struct fractured_string_builder::plan_records {
  // Scalars have no node; a container's is looked up when it is written.
  using ref = const layout_node*;
  static ref child(fractured_string_builder&, ref, size_t) noexcept { return nullptr; }
  static ref resolve(fractured_string_builder& builder, ref, const dom::element& value) noexcept {
    const layout_node* found = builder.plan_.find(value.tape_index);
    return found != nullptr ? found : &one_line_node;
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
  // large buffer step by step costs more than the rare overshoot. Text
  // that goes to a sink needs a piece and a line's worth.
  uint64_t estimate = length + plan_.line_bytes + length / 4 + 64;
  if (buffer.sink != nullptr && estimate > buffer.drain_at + 4096) {
    estimate = buffer.drain_at + 4096;
  }
  if (estimate >= length && estimate > buffer.capacity - buffer.size &&
      estimate <= (uint64_t{1} << 40)) {
    buffer.reserve_storage(buffer.size + static_cast<size_t>(estimate));
  }
  if (!is_container(value)) {
    format_scalar(value);
  } else {
    const plan_records::ref record = plan_records::resolve(*this, nullptr, value);
    write_container<plan_records>(value, record, 0, shape_of<plan_records>(value, record));
  }
  if (buffer.sink != nullptr) buffer.drain();
}

void fractured_string_builder::append(const dom::array& value) {
  append(dom::element(value.document_ptr, value.tape_index));
}

void fractured_string_builder::append(const dom::object& value) {
  append(dom::element(value.document_ptr, value.tape_index));
}

void fractured_string_builder::format_element(const dom::element& value,
                                              const element_metrics& record, uint64_t depth) {
  if (!is_container(value)) {
    format_scalar(value);
    return;
  }
  write_container<tree_records>(value, &record, depth, shape_of<tree_records>(value, &record));
}

// ---- The writing walk ----

template <typename records>
fractured_string_builder::shape fractured_string_builder::shape_of(
    const dom::element& value, typename records::ref record) noexcept {
  if (value.kind() == dom::kind_object) {
    return (records::layout(record) == inline_layout || records::fits_inline(record))
               ? shape::object_inline
               : shape::object_expanded;
  }
  switch (records::layout(record)) {
    case inline_layout:
      return shape::array_inline;
    case compact_layout:
      return shape::array_compact;
    case table_layout:
      return shape::array_table;
    default:
      return shape::array_expanded;
  }
}

template <typename records>
void fractured_string_builder::write_container(const dom::element& value,
                                               typename records::ref record, uint64_t depth,
                                               shape kind) {
  using frame = open_container<typename records::ref>;
  const layout_kind outer = context_layout;
  const size_t outer_tables = table_nesting_;
  std::vector<frame> stack;
  stack.reserve(16);
  open<records>(stack, value, record, depth, kind, context_layout);
  const dom::document* doc = value.document_ptr;
  child_request child{};
  typename records::ref child_record{};
  while (!stack.empty()) {
    frame& top = stack.back();
    context_layout = top.context;
    if (top.pending_pad != 0) {
      // Alignment after a table cell that held a container: not counted.
      buffer.append_repeated(' ', static_cast<size_t>(top.pending_pad));
      top.pending_pad = 0;
    }
    if (advance<records>(top, doc, child, child_record)) {
      open<records>(stack, child.value, child_record, child.depth, child.kind, child.context);
      continue;
    }
    if (top.kind == shape::array_table) --table_nesting_;
    stack.pop_back();
  }
  table_nesting_ = outer_tables;
  context_layout = outer;
}

template <typename records>
void fractured_string_builder::open(std::vector<open_container<typename records::ref>>& stack,
                                    const dom::element& value, typename records::ref record,
                                    uint64_t depth, shape kind, layout_kind context) {
  open_container<typename records::ref> top{};
  top.record = record;
  top.next = value.tape_index + 1;
  top.end = value.next_index() - 1;
  top.depth = depth;
  top.kind = kind;
  // The one-line writers put everything on the current line, their own
  // separators included; the others break lines unless their parent is on
  // one line.
  top.context =
      (kind == shape::array_inline || kind == shape::object_inline) ? inline_layout : context;
  context_layout = top.context;
  switch (kind) {
    case shape::array_inline:
    case shape::array_expanded:
      buffer.push_back('[');
      break;
    case shape::object_inline:
    case shape::object_expanded:
      buffer.push_back('{');
      break;
    case shape::array_compact:
      buffer.push_back('[');
      if (top.context != inline_layout) {
        line_break();
        indent(depth + 1);
      }
      break;
    case shape::array_table: {
      table_view view = records::table(*this, record);
      if (view.column_count == 0) {
        // No columns: the table writer's fallback.
        top.kind = shape::array_expanded;
        buffer.push_back('[');
        break;
      }
      // One lookup per nesting level of tables (a cell may hold a table),
      // reused from table to table.
      if (table_nesting_ == table_lookups_.size()) {
        table_lookups_.push_back(std::make_unique<table_row_lookup>());
        tables_.emplace_back();
      }
      table_row_lookup& lookup = *table_lookups_[table_nesting_];
      lookup.reset(view.columns, view.column_count);
      if (view.widths == nullptr) {
        fill_column_widths(dom::array(value.document_ptr, value.tape_index), lookup);
        view.widths = lookup.widths.data();
        view.cells = lookup.caching ? lookup.cache.data() : nullptr;
      }
      tables_[table_nesting_] = {view, &lookup, nullptr, 0};
      top.table = static_cast<uint32_t>(table_nesting_++);
      buffer.push_back('[');
      line_break();
      break;
    }
  }
  stack.push_back(top);
}

template <typename records>
bool fractured_string_builder::descend(const dom::element& item, typename records::ref given,
                                       uint64_t depth, layout_kind context, child_request& child,
                                       typename records::ref& child_record) {
  const typename records::ref record = records::resolve(*this, given, item);
  const shape kind = shape_of<records>(item, record);
  // Most one-line containers hold scalars only (coordinate pairs, short
  // rows): written here, they cost no writer of their own.
  if ((kind == shape::array_inline || kind == shape::object_inline) &&
      write_flat(item, kind == shape::object_inline)) {
    return false;
  }
  child = {item, depth, context, kind};
  child_record = record;
  return true;
}

bool fractured_string_builder::write_flat(const dom::element& value, bool object) {
  const size_t mark = buffer.size;
  const uint64_t spaces = line_spaces;
  const dom::document* doc = value.document_ptr;
  const bool slack = has_slack(doc);
  const uint64_t end = value.next_index() - 1;
  buffer.push_back(object ? '{' : '[');
  size_t index = 0;
  for (uint64_t k = value.tape_index + 1; k < end; ++index) {
    const dom::element item(doc, object ? k + 1 : k);
    if (is_container(item)) {
      buffer.size = mark;
      line_spaces = spaces;
      return false;
    }
    inline_separator(index);
    if (object) write_document_key(dom::element(doc, k).as_string().value, slack);
    format_scalar(item, slack);
    k = item.next_index();
  }
  if (index != 0 && options.pad_brackets) counted_space();
  buffer.push_back(object ? '}' : ']');
  return true;
}

template <typename records>
bool fractured_string_builder::advance(open_container<typename records::ref>& top,
                                       const dom::document* doc, child_request& child,
                                       typename records::ref& child_record) {
  const bool slack = has_slack(doc);
  switch (top.kind) {
    case shape::array_inline:
    case shape::object_inline: {
      const bool object = top.kind == shape::object_inline;
      while (top.next < top.end) {
        inline_separator(static_cast<size_t>(top.index));
        uint64_t at = top.next;
        if (object) {
          write_document_key(dom::element(doc, at).as_string().value, slack);
          ++at;
        }
        const dom::element item(doc, at);
        top.next = item.next_index();
        const typename records::ref record =
            records::child(*this, top.record, static_cast<size_t>(top.index++));
        if (is_container(item)) {
          if (descend<records>(item, record, 0, inline_layout, child, child_record)) return true;
          continue;
        }
        format_scalar(item, slack);
      }
      if (top.index != 0 && options.pad_brackets) counted_space();
      buffer.push_back(object ? '}' : ']');
      return false;
    }
    case shape::array_compact: {
      // Rows end on the element count or on the spaces already counted on
      // the line (indentation and separators, not the text), whichever
      // comes first.
      const bool breaking = top.context != inline_layout;
      while (top.next < top.end) {
        if (top.index != 0) {
          buffer.push_back(',');
          if (top.on_row < options.compact_items_per_row &&
              line_spaces + 20 <= options.line_length_limit) {
            if (options.space_after_comma) counted_space();
          } else {
            if (breaking) {
              line_break();
              indent(top.depth + 1);
            }
            top.on_row = 0;
          }
        }
        const dom::element item(doc, top.next);
        top.next = item.next_index();
        const typename records::ref record =
            records::child(*this, top.record, static_cast<size_t>(top.index++));
        ++top.on_row;
        if (is_container(item)) {
          if (descend<records>(item, record, top.depth + 1, inline_layout, child, child_record)) {
            return true;
          }
          continue;
        }
        format_scalar(item, slack);
      }
      if (breaking) {
        line_break();
        indent(top.depth);
      }
      buffer.push_back(']');
      return false;
    }
    case shape::array_expanded:
    case shape::object_expanded: {
      const bool object = top.kind == shape::object_expanded;
      while (top.next < top.end) {
        if (top.index != 0) buffer.push_back(',');
        line_break();
        indent(top.depth + 1);
        uint64_t at = top.next;
        if (object) {
          write_document_key(dom::element(doc, at).as_string().value, slack);
          ++at;
        }
        const dom::element item(doc, at);
        top.next = item.next_index();
        const typename records::ref record =
            records::child(*this, top.record, static_cast<size_t>(top.index++));
        if (is_container(item)) {
          // Expanded children keep the context: they break lines unless
          // this array or object is itself on one line.
          if (descend<records>(item, record, top.depth + 1, top.context, child, child_record)) {
            return true;
          }
          continue;
        }
        format_scalar(item, slack);
      }
      if (top.index != 0) {
        line_break();
        indent(top.depth);
      }
      buffer.push_back(object ? '}' : ']');
      return false;
    }
    case shape::array_table:
      return advance_table<records>(top, doc, child, child_record);
  }
  return false;
}

template <typename records>
bool fractured_string_builder::advance_table(open_container<typename records::ref>& top,
                                             const dom::document* doc, child_request& child,
                                             typename records::ref& child_record) {
  const bool slack = has_slack(doc);
  table_state& table = tables_[top.table];
  table_row_lookup& lookup = *table.lookup;
  const size_t column_count = table.view.column_count;
  const std::string* columns = table.view.columns;
  const uint64_t* widths = table.view.widths;
  for (;;) {
    if (!top.in_row) {
      if (top.next >= top.end) {
        line_break();
        indent(top.depth);
        buffer.push_back(']');
        return false;
      }
      if (top.index != 0) {
        buffer.push_back(',');
        line_break();
      }
      indent(top.depth + 1);
      const dom::element item(doc, top.next);
      top.next = item.next_index();
      const size_t index = static_cast<size_t>(top.index++);
      // An element that is not an object keeps only its indentation; the
      // analysis never makes a table of such an array.
      if (item.kind() != dom::kind_object) continue;
      top.row_record = records::resolve(*this, records::child(*this, top.record, index), item);
      table.row_cells = table.view.cells != nullptr
                            ? table.view.cells + table.row_number * column_count
                            : nullptr;
      if (table.row_cells == nullptr) lookup.look_up(object_of(item));
      buffer.push_back('{');
      if (options.pad_brackets) counted_space();
      top.column = 0;
      top.in_row = true;
      continue;
    }
    if (top.column == column_count) {
      if (options.pad_brackets) counted_space();
      buffer.push_back('}');
      ++table.row_number;
      top.in_row = false;
      continue;
    }
    const size_t column = static_cast<size_t>(top.column++);
    if (column != 0) {
      buffer.push_back(',');
      if (options.space_after_comma) counted_space();
    }
    if (lookup.key_text.size() == column_count) {
      // Every row after the first copies the key text the first one wrote.
      const table_row_lookup::written_key known = lookup.key_text[column];
      char* at = buffer.reserve(known.length);
      copy_bytes(at, lookup.key_bytes.data() + known.offset, known.length);
      buffer.commit(known.length);
    } else {
      const size_t start = buffer.size;
      string(columns[column]);
      buffer.push_back(':');
      lookup.key_text.push_back({lookup.key_bytes.size(), buffer.size - start});
      lookup.key_bytes.append(buffer.data + start, buffer.size - start);
    }
    if (options.space_after_colon) counted_space();
    uint64_t width;
    table_cell cell;
    if (table.row_cells != nullptr) {
      const table_row_lookup::cached_cell& known = table.row_cells[column];
      cell = {dom::element(doc, known.value_index), known.position, known.found};
      width = known.width;
    } else {
      cell = lookup.cell(column);
      width = cell.found ? table_width(cell.value) : 4;
    }
    if (!cell.found) {
      buffer.append("null", 4);
      width = 4;
    }
    // Padding follows the value, so the next key starts in line; the last
    // cell is never padded, so rows end in the value (or the pad space).
    // These spaces are alignment, not separators: line_spaces ignores them.
    const uint64_t pad =
        (column + 1 < column_count && width < widths[column]) ? widths[column] - width : 0;
    if (cell.found) {
      const typename records::ref record = records::child(*this, top.row_record, cell.position);
      if (is_container(cell.value)) {
        // Cells are written on the row's line whatever their own layout.
        if (descend<records>(cell.value, record, top.depth + 1, inline_layout, child,
                             child_record)) {
          top.pending_pad = pad;
          return true;
        }
      } else {
        format_scalar(cell.value, slack);
      }
    }
    if (pad != 0) buffer.append_repeated(' ', static_cast<size_t>(pad));
  }
}

// ---- Scalars ----

namespace {

// Writes the two digits of `pair` (below 100) at `to`.
inline void put_pair(char* to, uint32_t pair) noexcept {
  std::memcpy(to, digit_pairs.text + 2 * pair, 2);
}

// Writes `value` (below 10^8) as exactly eight digits, leading zeros
// included, ending just before `end`.
inline void put_eight(char* end, uint32_t value) noexcept {
  const uint32_t high = value / 10000;
  const uint32_t low = value - high * 10000;
  const uint32_t a = high / 100, b = high - a * 100;
  const uint32_t c = low / 100, d = low - c * 100;
  put_pair(end - 8, a);
  put_pair(end - 6, b);
  put_pair(end - 4, c);
  put_pair(end - 2, d);
}

}  // namespace

void fractured_string_builder::format_integer(uint64_t magnitude, bool negative) {
  const size_t count = static_cast<size_t>(uint64_measure(magnitude)) + (negative ? 1 : 0);
  char* out = buffer.reserve(count);
  if (negative) out[0] = '-';
  // Least significant digits first, from the end of the reserved room:
  // eight at a time in 64-bit arithmetic while the value needs it, then
  // pairs in 32-bit arithmetic, whose divisions by constants are shorter.
  char* digit = out + count;
  while (magnitude >= 100000000) {
    const uint64_t rest = magnitude / 100000000;
    put_eight(digit, static_cast<uint32_t>(magnitude - rest * 100000000));
    digit -= 8;
    magnitude = rest;
  }
  uint32_t small = static_cast<uint32_t>(magnitude);
  while (small >= 100) {
    const uint32_t rest = small / 100;
    digit -= 2;
    put_pair(digit, small - rest * 100);
    small = rest;
  }
  if (small >= 10) {
    put_pair(digit - 2, small);
  } else {
    digit[-1] = static_cast<char>('0' + small);
  }
  buffer.commit(count);
}

void fractured_string_builder::format_scalar(const dom::element& value, bool slack) {
  switch (value.kind()) {
    case dom::kind_string: {
      const auto text = value.as_string();
      if (text.error == SUCCESS) {
        document_string(text.value.data(), text.value.size(), slack);
      }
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

// ---- The layouts, one value at a time ----
//
// Each writes the value with the given layout (whatever its record says)
// and everything inside it by the records' own layouts.

void fractured_string_builder::format_array_inline(const dom::array& value,
                                                   const element_metrics& record) {
  write_container<tree_records>(value.as_element(), &record, 0, shape::array_inline);
}

void fractured_string_builder::format_object_inline(const dom::object& value,
                                                    const element_metrics& record) {
  write_container<tree_records>(value.as_element(), &record, 0, shape::object_inline);
}

void fractured_string_builder::format_array_compact_multiline(const dom::array& value,
                                                              const element_metrics& record,
                                                              uint64_t depth) {
  write_container<tree_records>(value.as_element(), &record, depth, shape::array_compact);
}

void fractured_string_builder::format_array_as_table(const dom::array& value,
                                                     const element_metrics& record,
                                                     uint64_t depth) {
  write_container<tree_records>(value.as_element(), &record, depth, shape::array_table);
}

std::vector<uint64_t> fractured_string_builder::calculate_column_widths(
    const dom::array& value, const std::vector<std::string>& columns) const {
  table_row_lookup lookup(columns);
  fill_column_widths(value, lookup);
  return std::move(lookup.widths);
}

void fractured_string_builder::format_array_expanded(const dom::array& value,
                                                     const element_metrics& record,
                                                     uint64_t depth) {
  write_container<tree_records>(value.as_element(), &record, depth, shape::array_expanded);
}

void fractured_string_builder::format_object_expanded(const dom::object& value,
                                                      const element_metrics& record,
                                                      uint64_t depth) {
  write_container<tree_records>(value.as_element(), &record, depth, shape::object_expanded);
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

// Pieces of this size leave the buffer at the next line break: large enough
// that a sink call per piece costs nothing next to the formatting, small
// enough to stay in cache.
constexpr size_t sink_piece = size_t{64} << 10;

void format_fractured(const dom::element& value, const fractured_json_options& options,
                      fractured_sink_function sink, void* context) {
  fractured_string_builder builder(options);
  builder.write_to(sink, context, sink_piece);
  builder.append(value);
}

namespace {

void write_to_stream(void* context, const char* data, size_t size) {
  static_cast<std::ostream*>(context)->write(data, static_cast<std::streamsize>(size));
}

}  // namespace

void format_fractured(const dom::element& value, const fractured_json_options& options,
                      std::ostream& out) {
  format_fractured(value, options, &write_to_stream, &out);
}

std::string format_fractured(const dom::array& value, const fractured_json_options& options) {
  return format_with_builder(value, options);
}

std::string format_fractured(const dom::object& value, const fractured_json_options& options) {
  return format_with_builder(value, options);
}

}  // namespace internal
}  // namespace tarnwick
