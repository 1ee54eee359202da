#include "fractured/fractured_string_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

#include "fractured/table_rows.h"
#include "generic/number_tables.h"
#include "generic/to_chars_room.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnwick {
namespace internal {

void advise_large_pages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t block = uintptr_t{2} << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + block - 1) & ~(block - 1);
  const uintptr_t last = (begin + size) & ~(block - 1);
  // A failure (no such support, a kernel that declines) leaves small pages.
  if (last > first) {
    (void)madvise(reinterpret_cast<void*>(first), static_cast<size_t>(last - first),
                  MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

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
    return {nullptr, record->table_keys.size(), nullptr, nullptr, record->table_keys.data(),
            false};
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
    if (record->keys == layout_plan::no_keys) {
      return {nullptr, 0, nullptr, nullptr, nullptr, false};
    }
    // A large root table's plan is its own (the rows are planned one by
    // one in plan_).
    const layout_plan& plan =
        record == builder.root_plan_.nodes.data() ? builder.root_plan_ : builder.plan_;
    const table_plan& entry = plan.tables[record->keys];
    return {plan.columns.data() + entry.first_column, entry.column_count,
            plan.widths.data() + entry.first_width,
            entry.cached ? plan.cells.data() + entry.first_cell : nullptr, nullptr,
            entry.direct};
  }
};

// ---- Entry and dispatch ----

namespace {

// Roots of at least this many tape words are planned and written a child at
// a time when their own layout is known beforehand: the whole document's
// plan would leave the caches, and each child is read twice from memory.
constexpr uint64_t large_root_words = uint64_t{1} << 20;

}  // namespace

bool fractured_string_builder::large_root(const dom::element& value) const noexcept {
  if (!is_container(value)) return false;
  const uint64_t words = value.next_index() - value.tape_index;
  // Every value takes at least one character per two tape words (a scalar
  // one or two words, a container two, a key one word and three
  // characters), so such a root cannot fit on one line.
  return words >= large_root_words && words / 2 > options.inline_length_limit;
}

void fractured_string_builder::reserve_for_part(uint64_t length, uint64_t root_start,
                                                uint64_t root_stop, uint64_t part_stop,
                                                size_t output_start) {
  uint64_t estimate = length + plan_.line_bytes + length / 4 + 64;
  if (estimate < length || estimate > (uint64_t{1} << 40)) return;
  if (buffer.sink != nullptr) {
    if (estimate > buffer.drain_at + 4096) estimate = buffer.drain_at + 4096;
    if (estimate > buffer.capacity - buffer.size) {
      buffer.reserve_storage(buffer.size + static_cast<size_t>(estimate));
    }
    return;
  }
  // The storage reserved (the buffer's capacity is only what is touched).
  const size_t reserved =
      buffer.data != buffer.inline_storage ? buffer.heap.capacity() : buffer.capacity;
  if (estimate <= reserved - buffer.size) return;
  // Short of room: reserve for the whole root at the rate of output per
  // tape word so far (this part's estimate included), a tenth more, so
  // that the text moves seldom.
  uint64_t total = buffer.size + estimate;
  const double done_bytes = static_cast<double>(buffer.size - output_start + estimate);
  const double done_words = static_cast<double>(part_stop - root_start);
  const double projected =
      done_bytes / done_words * static_cast<double>(root_stop - root_start) * 1.1 +
      static_cast<double>(output_start);
  if (projected < static_cast<double>(uint64_t{1} << 40) &&
      static_cast<uint64_t>(projected) > total) {
    total = static_cast<uint64_t>(projected);
  }
  buffer.reserve_storage(static_cast<size_t>(total));
}

bool fractured_string_builder::expanded_large_root(const dom::element& value) const noexcept {
  const dom::document* doc = value.document_ptr;
  const uint64_t start = value.tape_index;
  const uint64_t stop = value.next_index();
  if (value.kind() == dom::kind_object) return true;
  // An array that is no table (the caller asked): the compact rule must say
  // no as well.
  if (options.use_compact_arrays) {
    // Compact needs every element shallow: look for one element nesting
    // deeper than the limit (mostly found in the first element).
    const uint64_t* tape = doc->tape_words;
    uint64_t level = 0;
    bool deep = false;
    for (uint64_t k = start + 1; k + 1 < stop;) {
      const uint8_t tag = static_cast<uint8_t>(tape[k] >> 56);
      if (tag == dom::tag_array_open || tag == dom::tag_object_open) {
        if (++level > options.compact_element_depth_limit) {
          deep = true;
          break;
        }
        ++k;
      } else if (tag == dom::tag_array_close || tag == dom::tag_object_close) {
        --level;
        ++k;
      } else {
        k += (tag == dom::tag_double || tag == dom::tag_int64 || tag == dom::tag_uint64) ? 2 : 1;
      }
    }
    if (!deep) return false;
  }
  return true;
}

void fractured_string_builder::append_children(const dom::element& value) {
  // Written as the expanded writer writes it, each child planned just
  // before it is written.
  const dom::document* doc = value.document_ptr;
  const bool slack = has_slack(doc);
  const bool object = value.kind() == dom::kind_object;
  const uint64_t start = value.tape_index;
  const uint64_t end = value.next_index() - 1;
  buffer.push_back(object ? '{' : '[');
  uint64_t index = 0;
  // Where the root's text starts, to size the output from the share of
  // the root done.
  const size_t output_start = buffer.size;
  for (uint64_t k = start + 1; k < end; ++index) {
    if (index != 0) buffer.push_back(',');
    line_break();
    indent(1);
    uint64_t at = k;
    if (object) {
      write_document_key(dom::element(doc, at).as_string().value, slack);
      ++at;
    }
    const dom::element item(doc, at);
    k = item.next_index();
    if (!is_container(item)) {
      format_scalar(item, slack);
      continue;
    }
    reserve_for_part(analyzer.plan_layout(item, plan_), start, end + 1, k, output_start);
    const plan_records::ref record = plan_records::resolve(*this, nullptr, item);
    const shape kind = shape_of<plan_records>(item, record);
    if ((kind == shape::array_inline || kind == shape::object_inline) &&
        write_flat(item, kind == shape::object_inline)) {
      continue;
    }
    write_container<plan_records>(item, record, 1, kind);
  }
  if (index != 0) {
    line_break();
    indent(0);
  }
  buffer.push_back(object ? '}' : ']');
}

void fractured_string_builder::append(const dom::element& value) {
  if (large_root(value)) {
    // A large table is planned from its rows' own members, and each row
    // in full just before it is written; a large expanded root likewise
    // child by child. Anything else is planned whole.
    bool done = true;
    if (value.kind() == dom::kind_array && analyzer.plan_root_table(value, root_plan_)) {
      rows_planned_ = true;
      root_output_start_ = buffer.size;
      write_container<plan_records>(value, &root_plan_.nodes[0], 0, shape::array_table);
      rows_planned_ = false;
    } else if (expanded_large_root(value)) {
      append_children(value);
    } else {
      done = false;
    }
    if (done) {
      if (buffer.sink != nullptr) buffer.drain();
      return;
    }
  }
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

// ---- Integers ----

namespace {

// Writes the two digits of `pair` (below 100) at `to`.
inline void put_pair(char* to, uint32_t pair) noexcept {
  std::memcpy(to, digit_pairs.text + 2 * pair, 2);
}

// Writes `value` (below 10^8) as exactly eight digits, leading zeros
// included, ending just before `end`.
inline void put_eight(char* end, uint32_t value) noexcept {
  // All eight at once in one 64-bit word, most significant digit in the
  // lowest byte: the two halves of four digits in 32-bit lanes, their
  // hundreds and the rest in 16-bit lanes, tens and units in bytes. Each
  // division is a multiplication exact over its lane's range (x * 10486
  // >> 20 is x / 100 below 10^4; x * 103 >> 10 is x / 10 below 100), and
  // no lane's product reaches the next lane.
  const uint32_t high = value / 10000;
  const uint32_t low = value - high * 10000;
  const uint64_t fours = uint64_t{high} | (uint64_t{low} << 32);
  const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;
  const uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  const uint64_t digits = tens | ((pairs - tens * 10) << 8);
  const uint64_t text = digits + 0x3030303030303030ull;
  std::memcpy(end - 8, &text, 8);
}

// Writes the integer of `magnitude` and sign `negative` as the `count`
// characters (the sign included) that uint64_measure gives, at `out`.
// Inlined where the count is known already (table cells keep it).
inline __attribute__((always_inline)) void write_integer(char* out, uint64_t magnitude,
                                                         bool negative, size_t count) noexcept {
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
}

}  // namespace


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
  // Built in place: a frame assembled on the stack and copied in stalls on
  // store forwarding (its byte fields are read back by wider loads), once
  // per container written.
  open_container<typename records::ref>& top = stack.emplace_back();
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
      if (view.key_strings != nullptr) {
        lookup.reset(view.key_strings, view.column_count);
        view.columns = lookup.columns();
      } else if (view.direct) {
        // Widths are known and cells are read in place: only the key text
        // is made, unless the table before at this level had the same keys
        // (tables of one kind often follow one another).
        if (!lookup.key_text_for(view.columns, view.column_count)) {
          lookup.reset_key_text();
          for (size_t column = 0; column < view.column_count; ++column) {
            const size_t start = lookup.key_bytes.size();
            if (column != 0) {
              lookup.key_bytes += ',';
              if (options.space_after_comma) lookup.key_bytes += ' ';
            }
            append_json_string(lookup.key_bytes, view.columns[column]);
            lookup.key_bytes += ':';
            if (options.space_after_colon) lookup.key_bytes += ' ';
            lookup.key_text.push_back({start, lookup.key_bytes.size() - start});
          }
          // Room for the row writer's wide loads.
          lookup.key_bytes.append(32, ' ');
          lookup.key_text_columns.assign(view.columns, view.columns + view.column_count);
        }
      } else if (view.cells != nullptr) {
        // Widths and cells are known: nothing to look up, no lists to set.
        lookup.reset_key_text();
      } else {
        lookup.reset(view.columns, view.column_count);
      }
      if (view.widths == nullptr) {
        fill_column_widths(dom::array(value.document_ptr, value.tape_index), lookup);
        view.widths = lookup.widths.data();
        view.cells = lookup.caching ? lookup.cache.data() : nullptr;
      }
      tables_[table_nesting_] = {view, &lookup, nullptr, 0, 0, false};
      // Every row of a direct table writes every column: its key text is
      // known from the start, so its first row is written like the others.
      if (view.direct) set_row_bound(tables_[table_nesting_], lookup);
      top.table = static_cast<uint32_t>(table_nesting_++);
      buffer.push_back('[');
      line_break();
      break;
    }
  }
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

namespace {

// `n` spaces at `out`, which has room for max(n, 32) bytes.
inline void put_spaces(char* out, size_t n) noexcept {
  if (n <= 32) {
    const uint64_t word = 0x2020202020202020ull;
    std::memcpy(out, &word, 8);
    std::memcpy(out + 8, &word, 8);
    std::memcpy(out + 16, &word, 8);
    std::memcpy(out + 24, &word, 8);
    return;
  }
  std::memset(out, ' ', n);
}

// Copies `n` bytes from `from`, which may be read 32 bytes on, to `to`,
// which has room for max(n, 32) bytes: short runs in two block moves.
inline void copy_padded(char* to, const char* from, size_t n) noexcept {
  if (n <= 32) {
    std::memcpy(to, from, 32);
    return;
  }
  std::memcpy(to, from, n);
}

// Columns wider than this (long strings) are left out of the row's single
// reservation, whose bound holds three times each column's width: their
// strings go through the general writers, which reserve what they write,
// so a table with one huge string never reserves a multiple of it per row.
// Rows of a table with such a column take the general cell path.
constexpr uint64_t wide_column = 1024;

// What the plain-row writer needs of a table, read once per row.
struct plain_row_table {
  const uint64_t* tape;
  const uint8_t* strings;
  const uint64_t* widths;
  const table_row_lookup::written_key* key_text;
  const char* key_bytes;
  size_t column_count;
  uint64_t first_spaces;
  uint64_t later_spaces;
  bool pad_brackets;
};

// Writes the cells of a row of a direct table from `column` on (its key at
// tape index `member`), and the row's end, at `out`, which has room for
// the table's row bound, for as long as they are plain: integers, strings
// (from storage with slack), true, false, null and empty arrays and
// objects. Returns the bytes written; `column` and `member` are left at the
// first cell that is not plain (`column` is the column count if the row
// ended), and `spaces` has the separator spaces written added.
// Inlined: its per-row state then stays in registers at its callers.
inline __attribute__((always_inline)) size_t write_plain_cells(char* out,
                                                               const plain_row_table& table,
                                                               size_t& column, uint64_t& member,
                                                               uint64_t& spaces) noexcept {
  const uint64_t* tape = table.tape;
  const size_t count = table.column_count;
  size_t written = 0;
  size_t c = column;
  uint64_t k = member;
  uint64_t added = 0;
  for (; c < count; ++c) {
    const uint64_t column_width = table.widths[c];
    const uint64_t value = k + 1;
    const uint64_t word = tape[value];
    const uint8_t tag = static_cast<uint8_t>(word >> 56);
    // The key goes in first but counts only once its value is known to be
    // plain: a cell that is not leaves nothing of itself written.
    const table_row_lookup::written_key known = table.key_text[c];
    copy_padded(out + written, table.key_bytes + known.offset, known.length);
    char* at = out + written + known.length;
    uint64_t width;
    switch (tag) {
      case dom::tag_int64: {
        const uint64_t bits = tape[value + 1];
        const bool negative = static_cast<int64_t>(bits) < 0;
        const uint64_t magnitude = negative ? 0 - bits : bits;
        width = uint64_measure(magnitude) + (negative ? 1 : 0);
        write_integer(at, magnitude, negative, static_cast<size_t>(width));
        written += known.length + static_cast<size_t>(width);
        k = value + 2;
        break;
      }
#if defined(__SSE2__)
      case dom::tag_string: {
        const uint8_t* record = table.strings + (word & dom::payload_mask);
        uint32_t length;
        std::memcpy(&length, record, sizeof length);
        size_t escapes = 0;
        written += known.length + put_slack_string(at, reinterpret_cast<const char*>(record + 4),
                                                   length, escapes);
        width = 2 + uint64_t{length} + escapes;
        k = value + 1;
        break;
      }
#endif
      case dom::tag_true:
        std::memcpy(at, "true", 4);
        written += known.length + 4;
        width = 4;
        k = value + 1;
        break;
      case dom::tag_false:
        std::memcpy(at, "false", 5);
        written += known.length + 5;
        width = 5;
        k = value + 1;
        break;
      case dom::tag_null:
        std::memcpy(at, "null", 4);
        written += known.length + 4;
        width = 4;
        k = value + 1;
        break;
      case dom::tag_array_open:
      case dom::tag_object_open:
        // Empty only (its end word follows): anything inside takes a
        // writer of its own.
        if ((word & 0xFFFFFFFFull) != value + 2) goto stop;
        at[0] = static_cast<char>(tag);
        at[1] = tag == dom::tag_array_open ? ']' : '}';
        written += known.length + 2;
        width = 4;
        k = value + 2;
        break;
      default:
        goto stop;
    }
    added += c != 0 ? table.later_spaces : table.first_spaces;
    {
      if (c + 1 < count && width < column_width) {
        const size_t pad = static_cast<size_t>(column_width - width);
        if (pad > 32) {
          // Longer than the word stores cover; the bound holds it (the
          // column is not wide).
          std::memset(out + written, ' ', pad);
        } else {
          put_spaces(out + written, pad);
        }
        written += pad;
      }
    }
  }
  if (table.pad_brackets) {
    out[written++] = ' ';
    ++added;
  }
  out[written++] = '}';
stop:
  column = c;
  member = k;
  spaces += added;
  return written;
}

}  // namespace

void fractured_string_builder::set_row_bound(table_state& table,
                                             const table_row_lookup& lookup) noexcept {
  // Per column: its key text, a value of up to three times the column's
  // width (a string's six-byte escapes count two each in the width), and
  // room for the wide stores of the padding, the key copy and the string
  // copy past what they keep; then the row's brackets, their padding and
  // the comma before it.
  // A wide column's values and padding are written outside it (and its
  // table's rows by the general cell path).
  size_t bound = 8;
  bool narrow = true;
  for (size_t column = 0; column < table.view.column_count; ++column) {
    const uint64_t width = table.view.widths[column];
    if (width > wide_column) narrow = false;
    bound += lookup.key_text[column].length + (width <= wide_column ? 3 * width : 0) + 64;
  }
  table.row_bound = bound;
  table.narrow = narrow;
}

template <typename records>
bool fractured_string_builder::advance_table(open_container<typename records::ref>& top,
                                             const dom::document* doc, child_request& child,
                                             typename records::ref& child_record) {
  const bool slack = has_slack(doc);
  table_state& table = tables_[top.table];
  table_row_lookup& lookup = *table.lookup;
  const size_t column_count = table.view.column_count;
  const std::string_view* columns = table.view.columns;
  const uint64_t* widths = table.view.widths;
  const bool direct = table.view.direct;
  const uint64_t* tape = doc->tape_words;
  // The options in locals: every byte stored through the buffer may alias
  // them, and they would be loaded again after each.
  const bool pad_brackets = options.pad_brackets;
  const bool space_after_comma = options.space_after_comma;
  const bool space_after_colon = options.space_after_colon;
  // The separator and key text before a cell count these spaces.
  const uint64_t first_spaces = space_after_colon ? 1 : 0;
  const uint64_t later_spaces = first_spaces + (space_after_comma ? 1 : 0);
  // Rows after the first of a direct table, while their cells are plain:
  // separator, line break and indentation, brackets and cells in one
  // reservation per row (per line outside one-line contexts).
  const bool plain_rows = direct && slack &&
                          !(std::is_same<records, plan_records>::value && rows_planned_ &&
                            top.depth == 0);
  for (;;) {
    if (plain_rows && !top.in_row && table.row_bound != 0 && table.narrow) {
      const plain_row_table plain{tape,
                                  doc->string_bytes,
                                  widths,
                                  lookup.key_text.data(),
                                  lookup.key_bytes.data(),
                                  column_count,
                                  first_spaces,
                                  later_spaces,
                                  pad_brackets};
      const bool one_line = context_layout == inline_layout;
      if (one_line) {
        // On one line, rows follow one another with nothing between them
        // but their separators: many rows go into one reservation, and the
        // row counts and the line's spaces stay in locals until it closes.
        // A batch asks for no more than the buffer holds already (or one
        // row's bound, as a single row would), so it never makes the
        // buffer grow sooner than the rows themselves do.
        const size_t row_bound = table.row_bound;
        uint64_t spaces = line_spaces;
        uint64_t next = top.next;
        uint64_t index = top.index;
        uint64_t rows = table.row_number;
        while (next < top.end) {
          const size_t room = buffer.capacity - buffer.size;
          const size_t batch = room < row_bound ? row_bound : (room < 8192 ? room : 8192);
          char* out = buffer.reserve(batch);
          size_t written = 0;
          size_t column = column_count;
          uint64_t member = 0;
          uint64_t row = next;
          while (next < top.end && written + row_bound <= batch) {
            row = next;
            const uint64_t word = tape[row];
            if (static_cast<uint8_t>(word >> 56) != dom::tag_object_open) break;
            out[written] = ',';
            written += index == 0 ? 0 : 1;
            out[written++] = '{';
            if (pad_brackets) {
              out[written++] = ' ';
              ++spaces;
            }
            column = 0;
            member = row + 1;
            written += write_plain_cells(out + written, plain, column, member, spaces);
            next = word & 0xFFFFFFFFull;
            ++index;
            if (column != column_count) break;
            ++rows;
          }
          buffer.commit(written);
          if (column != column_count) {
            // A cell that is not plain: the general writer goes on from it.
            line_spaces = spaces;
            top.next = next;
            top.index = index;
            table.row_number = rows;
            const dom::element item(doc, row);
            top.row_record =
                records::resolve(*this, records::child(*this, top.record, index - 1), item);
            table.row_cells = nullptr;
            top.member = member;
            top.column = column;
            top.in_row = true;
            break;
          }
          if (next < top.end && static_cast<uint8_t>(tape[next] >> 56) != dom::tag_object_open) {
            break;
          }
        }
        if (!top.in_row) {
          line_spaces = spaces;
          top.next = next;
          top.index = index;
          table.row_number = rows;
        }
      }
      while (!one_line && top.next < top.end) {
        const uint64_t row = top.next;
        const uint64_t word = tape[row];
        if (static_cast<uint8_t>(word >> 56) != dom::tag_object_open) break;
        char* out;
        size_t written;
        const bool first = top.index == 0;
        if (one_line) {
          out = buffer.reserve(table.row_bound);
          out[0] = ',';
          written = first ? 0 : 1;
        } else {
          if (!first) {
            buffer.push_back(',');
            line_break();
          }
          indent(top.depth + 1);
          out = buffer.reserve(table.row_bound);
          written = 0;
        }
        out[written++] = '{';
        uint64_t spaces = line_spaces;
        if (pad_brackets) {
          out[written++] = ' ';
          ++spaces;
        }
        size_t column = 0;
        uint64_t member = row + 1;
        written += write_plain_cells(out + written, plain, column, member, spaces);
        buffer.commit(written);
        line_spaces = spaces;
        top.next = word & 0xFFFFFFFFull;
        const size_t index = static_cast<size_t>(top.index++);
        if (column != column_count) {
          // A cell that is not plain: the general writer goes on from it.
          const dom::element item(doc, row);
          top.row_record = records::resolve(*this, records::child(*this, top.record, index), item);
          table.row_cells = nullptr;
          top.member = member;
          top.column = column;
          top.in_row = true;
          break;
        }
        ++table.row_number;
      }
    }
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
      if (std::is_same<records, plan_records>::value && rows_planned_ && top.depth == 0) {
        // A large root table: this row's own plan, made now.
        reserve_for_part(analyzer.plan_layout(item, plan_), root_plan_.nodes[0].tape_index,
                         top.end + 1, top.next, root_output_start_);
      }
      top.row_record = records::resolve(*this, records::child(*this, top.record, index), item);
      table.row_cells = table.view.cells != nullptr
                            ? table.view.cells + table.row_number * column_count
                            : nullptr;
      if (direct) {
        top.member = item.tape_index + 1;
      } else if (table.row_cells == nullptr) {
        lookup.look_up(object_of(item));
      }
      buffer.push_back('{');
      if (pad_brackets) counted_space();
      top.column = 0;
      top.in_row = true;
      continue;
    }
    if (top.column == column_count) {
      if (pad_brackets) counted_space();
      buffer.push_back('}');
      ++table.row_number;
      top.in_row = false;
      continue;
    }
    const table_row_lookup::cached_cell* row_cells = table.row_cells;
    // The row's cells up to the end of the row or the first container
    // cell that needs a writer of its own. Every row after the first copies
    // the separator and key text that the first one wrote, and writes into
    // one reservation that bounds the rest of the row (see row_bound);
    // cells that the general writers write (doubles, big integers, strings
    // whose storage has no slack) close it and open another after them.
    const bool known_keys = lookup.key_text.size() == column_count;
    char* out = nullptr;
    size_t written = 0;
    if (known_keys && direct && table.row_bound != 0 && table.narrow && slack) {
      // Plain cells in a tight loop; whatever is left goes on below.
      const plain_row_table plain{tape,
                                  doc->string_bytes,
                                  widths,
                                  lookup.key_text.data(),
                                  lookup.key_bytes.data(),
                                  column_count,
                                  first_spaces,
                                  later_spaces,
                                  pad_brackets};
      size_t column = static_cast<size_t>(top.column);
      uint64_t member = top.member;
      uint64_t spaces = line_spaces;
      out = buffer.reserve(table.row_bound);
      buffer.commit(write_plain_cells(out, plain, column, member, spaces));
      line_spaces = spaces;
      top.member = member;
      if (column == column_count) {
        ++table.row_number;
        top.in_row = false;
        continue;
      }
      top.column = column;
    }
    if (known_keys) {
      if (table.row_bound == 0) {
        // The first row has just made the key text: room for wide loads.
        lookup.key_bytes.append(32, ' ');
        set_row_bound(table, lookup);
      }
      out = buffer.reserve(table.row_bound);
    }
    for (size_t column = static_cast<size_t>(top.column); column < column_count; ++column) {
      if (known_keys) {
        const table_row_lookup::written_key known = lookup.key_text[column];
        copy_padded(out + written, lookup.key_bytes.data() + known.offset, known.length);
        written += known.length;
        line_spaces += column != 0 ? later_spaces : first_spaces;
      } else {
        const size_t start = buffer.size;
        if (column != 0) {
          buffer.push_back(',');
          if (space_after_comma) counted_space();
        }
        string(columns[column]);
        buffer.push_back(':');
        if (space_after_colon) counted_space();
        lookup.key_text.push_back({lookup.key_bytes.size(), buffer.size - start});
        lookup.key_bytes.append(buffer.data + start, buffer.size - start);
      }
      // The cell: its value's first word, its member position, whether the
      // row has it, and its width where it is known already (else 0).
      uint64_t width = 0;
      uint64_t value_index;
      size_t position;
      bool found;
      if (direct) {
        value_index = top.member + 1;
        position = column;
        found = true;
        top.member = after_value(tape, value_index);
      } else if (row_cells != nullptr) {
        const table_row_lookup::cached_cell& known = row_cells[column];
        value_index = known.value_index;
        position = known.position;
        found = known.found;
        width = known.width;
      } else {
        const table_cell cell = lookup.cell(column);
        value_index = cell.value.tape_index;
        position = cell.position;
        found = cell.found;
        width = found ? table_width(cell.value) : 4;
      }
      // Padding follows the value, so the next key starts in line; the
      // last cell is never padded, so rows end in the value (or the pad
      // space). These spaces are alignment, not separators: line_spaces
      // ignores them.
      if (!found) {
        if (known_keys) {
          std::memcpy(out + written, "null", 4);
          written += 4;
        } else {
          buffer.append("null", 4);
        }
        width = 4;
      } else {
        // Straight from the tape word for the common cells; the rest
        // through the general scalar writer.
        const uint64_t word = tape[value_index];
        const uint8_t tag = static_cast<uint8_t>(word >> 56);
        if (known_keys) {
          bool general = false;
          switch (tag) {
            case dom::tag_int64: {
              const uint64_t bits = tape[value_index + 1];
              const bool negative = static_cast<int64_t>(bits) < 0;
              const uint64_t magnitude = negative ? 0 - bits : bits;
              if (direct) width = uint64_measure(magnitude) + (negative ? 1 : 0);
              write_integer(out + written, magnitude, negative, static_cast<size_t>(width));
              written += static_cast<size_t>(width);
              break;
            }
            case dom::tag_string: {
#if defined(__SSE2__)
              if (slack && widths[column] <= wide_column) {
                size_t escapes = 0;
                const auto text = dom::element(doc, value_index).as_string().value;
                written += put_slack_string(out + written, text.data(), text.size(), escapes);
                if (direct) width = 2 + text.size() + escapes;
                break;
              }
#endif
              general = true;
              break;
            }
            case dom::tag_true:
              std::memcpy(out + written, "true", 4);
              written += 4;
              width = 4;
              break;
            case dom::tag_false:
              std::memcpy(out + written, "false", 5);
              written += 5;
              width = 5;
              break;
            case dom::tag_null:
              std::memcpy(out + written, "null", 4);
              written += 4;
              width = 4;
              break;
            case dom::tag_array_open:
            case dom::tag_object_open:
              if (std::is_same<records, plan_records>::value &&
                  (word & 0xFFFFFFFFull) == value_index + 2) {
                // Empty: the plan has no node for it (one line, nothing
                // inside).
                out[written] = static_cast<char>(tag);
                out[written + 1] = tag == dom::tag_array_open ? ']' : '}';
                written += 2;
                width = 4;
                break;
              }
              general = true;
              break;
            default:
              general = true;
              break;
          }
          if (general) {
            // Through the general writers, outside the row's reservation.
            buffer.commit(written);
            written = 0;
            if (direct) width = table_width(dom::element(doc, value_index));
            if (tag == dom::tag_array_open || tag == dom::tag_object_open) {
              const dom::element cell(doc, value_index);
              const typename records::ref record =
                  records::child(*this, top.row_record, position);
              // Cells are written on the row's line whatever their own layout.
              if (descend<records>(cell, record, top.depth + 1, inline_layout, child,
                                   child_record)) {
                top.column = column + 1;
                top.pending_pad = (column + 1 < column_count && width < widths[column])
                                      ? widths[column] - width
                                      : 0;
                return true;
              }
            } else {
              format_scalar(dom::element(doc, value_index), slack);
            }
            out = buffer.reserve(table.row_bound);
          }
        } else {
          if (direct) width = table_width(dom::element(doc, value_index));
          switch (tag) {
            case dom::tag_int64: {
              // The cell's width is the integer's length: no measuring.
              const uint64_t bits = tape[value_index + 1];
              const bool negative = static_cast<int64_t>(bits) < 0;
              const size_t count = static_cast<size_t>(width);
              char* at = buffer.reserve(count);
              write_integer(at, negative ? 0 - bits : bits, negative, count);
              buffer.commit(count);
              break;
            }
            case dom::tag_array_open:
            case dom::tag_object_open: {
              if (std::is_same<records, plan_records>::value &&
                  (word & 0xFFFFFFFFull) == value_index + 2) {
                // Empty: the plan has no node for it (one line, nothing
                // inside, no padding).
                buffer.push_back(static_cast<char>(tag));
                buffer.push_back(tag == dom::tag_array_open ? ']' : '}');
                break;
              }
              const dom::element cell(doc, value_index);
              const typename records::ref record =
                  records::child(*this, top.row_record, position);
              // Cells are written on the row's line whatever their own layout.
              if (descend<records>(cell, record, top.depth + 1, inline_layout, child,
                                   child_record)) {
                top.column = column + 1;
                top.pending_pad = (column + 1 < column_count && width < widths[column])
                                      ? widths[column] - width
                                      : 0;
                return true;
              }
              break;
            }
            default:
              format_scalar(dom::element(doc, value_index), slack);
              break;
          }
        }
      }
      if (column + 1 < column_count && width < widths[column]) {
        const size_t pad = static_cast<size_t>(widths[column] - width);
        if (known_keys) {
          // The bound holds the value's width; a wider pad leaves the
          // reservation, so it goes in one of its own.
          if (pad > 32) {
            buffer.commit(written);
            written = 0;
            buffer.append_repeated(' ', pad);
            out = buffer.reserve(table.row_bound);
          } else {
            put_spaces(out + written, pad);
            written += pad;
          }
        } else {
          buffer.append_repeated(' ', pad);
        }
      }
    }
    if (known_keys) {
      // The row's end in the same reservation.
      if (pad_brackets) {
        out[written++] = ' ';
        ++line_spaces;
      }
      out[written++] = '}';
      buffer.commit(written);
      ++table.row_number;
      top.in_row = false;
      continue;
    }
    top.column = column_count;
  }
}

// ---- Scalars ----

void fractured_string_builder::format_integer(uint64_t magnitude, bool negative) {
  const size_t count = static_cast<size_t>(uint64_measure(magnitude)) + (negative ? 1 : 0);
  char* out = buffer.reserve(count);
  write_integer(out, magnitude, negative, count);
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
      // Straight into the output: the text is at most 32 bytes, and the
      // reserved room past its end may take whole-word stores.
      char* at = buffer.reserve(32);
      const char* end = internal::to_chars_in_room(at, number.value);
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
