#ifndef TARNWICK_FRACTURED_STRING_BUILDER_H
#define TARNWICK_FRACTURED_STRING_BUILDER_H

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "fractured/base_formatter.h"
#include "fractured/structure_analyzer.h"
#include "fractured/table_rows.h"
#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"

namespace tarnwick {
namespace internal {


// The engine of one fractured_json call: measures the whole value first
// (structure_analyzer), then walks it again beside the record tree and writes
// each array and object in the layout its record names.
//
// context_layout is inline_layout while a one-line, compact or table writer
// writes its children: line_break and indent then write nothing, so every
// descendant lands on the current line whatever its own layout. Each writer
// restores the context it found.
class fractured_string_builder : public base_formatter<fractured_formatter> {
 public:
  explicit fractured_string_builder(const fractured_json_options& given)
      : options(given), analyzer(options, &records) {}
  fractured_string_builder(const fractured_string_builder&) = delete;
  fractured_string_builder& operator=(const fractured_string_builder&) = delete;

  // Hands the text to `sink` in pieces of about `piece` bytes as it is
  // written, instead of keeping it (see vector_with_small_buffer::drain).
  void write_to(base_formatter::vector_with_small_buffer::sink_function sink, void* context,
                size_t piece) {
    buffer.set_sink(sink, context, piece);
  }

  // Analyse the value and write it at depth 0.
  void append(const dom::element& value);
  void append(const dom::array& value);
  void append(const dom::object& value);

  // Writes one value whose record is given, dispatching by kind and layout.
  void format_element(const dom::element& value, const element_metrics& record, uint64_t depth);

  // ---- Scalars ----
  void format_scalar(const dom::element& value) {
    format_scalar(value, has_slack(value.document_ptr));
  }
  // The same where the caller knows whether the value's document has
  // slack after its strings (kept in a local by the writers: a load
  // through the document would be repeated after every byte written,
  // which may alias it).
  void format_scalar(const dom::element& value, bool slack);
  // The width the table layout assumes for a value: containers count 4,
  // doubles their "%.17g" rendering.
  uint64_t measure_value_length(const dom::element& value) const;

  // ---- Layouts ----
  void format_array_inline(const dom::array& value, const element_metrics& record);
  void format_object_inline(const dom::object& value, const element_metrics& record);
  void format_array_compact_multiline(const dom::array& value, const element_metrics& record,
                                      uint64_t depth);
  void format_array_as_table(const dom::array& value, const element_metrics& record,
                             uint64_t depth);
  std::vector<uint64_t> calculate_column_widths(const dom::array& value,
                                                const std::vector<std::string>& columns) const;
  void format_array_expanded(const dom::array& value, const element_metrics& record,
                             uint64_t depth);
  void format_object_expanded(const dom::object& value, const element_metrics& record,
                              uint64_t depth);

  // ---- Writing primitives ----
  // A line break is where output in pieces may leave the buffer: no writer
  // takes back or copies text written before one (a one-line container is
  // taken back only within its line; table keys are copied from their own
  // store).
  void line_break() {
    if (context_layout == inline_layout) return;
    buffer.push_back('\n');
    line_spaces = 0;
    buffer.drain_if_full();
  }
  void indent(uint64_t level) {
    if (context_layout == inline_layout) return;
    const uint64_t spaces = level * options.indent_width;
    line_spaces += spaces;
    // Indentation always follows a line break. With a sink, a line whose
    // indentation would take the buffer past a piece starts a new piece,
    // and indentation wider than a piece goes a piece at a time, so that no
    // line's indentation has to be held whole.
    uint64_t left = spaces;
    if (left > buffer.drain_at - buffer.size) {
      buffer.drain();
      while (left > buffer.drain_at) {
        buffer.append_repeated(' ', static_cast<size_t>(buffer.drain_at));
        left -= buffer.drain_at;
        buffer.drain();
      }
    }
    buffer.append_repeated(' ', static_cast<size_t>(left));
  }
  void counted_space() {
    buffer.push_back(' ');
    ++line_spaces;
  }
  // Between the brackets of a one-line container: the padding before the
  // first child, a comma (and its space) before every later one.
  void inline_separator(size_t index) {
    if (index == 0) {
      if (options.pad_brackets) counted_space();
    } else {
      buffer.push_back(',');
      if (options.space_after_comma) counted_space();
    }
  }
  void write_key(std::string_view key) {
    string(key);
    buffer.push_back(':');
    if (options.space_after_colon) counted_space();
  }

  // Whether the string storage of `doc` may be read 16 bytes past any of
  // its records: storage the document allocated itself (a nonzero
  // capacity) keeps 64 bytes of slack after its last record; storage that
  // someone else provides has no capacity and no such promise.
  static bool has_slack(const dom::document* doc) noexcept {
    return doc->string_capacity() != 0;
  }
  // write_key for a key read from a document's tape (see has_slack).
  void write_document_key(std::string_view key, bool slack) {
    if (options.space_after_colon) {
      document_string(key.data(), key.size(), slack, ": ", 2);
      ++line_spaces;
    } else {
      document_string(key.data(), key.size(), slack, ":", 1);
    }
  }

  std::string_view text() const noexcept { return std::string_view(buffer.data, buffer.size); }

  fractured_json_options options;
  layout_kind context_layout{expanded_layout};
  uint64_t line_spaces{0};
  // The record tree's storage: one arena per call, released at once.
  std::pmr::monotonic_buffer_resource records{16384};
  structure_analyzer analyzer;

 private:
  // Where the writers find the records of the values they write: the record
  // tree given to the public writers above, or the plan that append builds
  // (a node per container, found by tape index). One set of layout writers
  // serves both.
  struct tree_records;
  struct plan_records;

  // The six writers an open array or object can be in.
  enum class shape : uint8_t {
    array_inline,
    object_inline,
    array_compact,
    array_table,
    array_expanded,
    object_expanded,
  };

  // One open array or object of the writing walk. The walk keeps these in a
  // list on the heap instead of recursing, so no nesting depth can exhaust
  // the thread's stack; each writer runs until it needs to open a child
  // container, and carries on where it stopped once that child is closed.
  template <typename ref>
  struct open_container {
    ref record;
    uint64_t next;    // tape index of the next element, key or row
    uint64_t end;     // the container's end word
    uint64_t depth;   // indentation level
    uint64_t index;   // children (rows) begun
    uint64_t on_row;  // compact: elements on the current row
    // Table: the row being written, its record, the next column, and the
    // padding owed after the container cell being written.
    ref row_record;
    uint64_t column;
    uint64_t pending_pad;
    // Table of direct rows: the tape index of the row's next key.
    uint64_t member;
    bool in_row;
    shape kind;
    // The context this writer writes its own separators in.
    layout_kind context;
    uint32_t table;  // table: its nesting level (its slot in tables_)
  };

  // Writes the array or object `value` with the writer `kind`, and
  // everything inside it.
  template <typename records>
  void write_container(const dom::element& value, typename records::ref record, uint64_t depth,
                       shape kind);
  template <typename records>
  static shape shape_of(const dom::element& value, typename records::ref record) noexcept;
  template <typename records>
  void open(std::vector<open_container<typename records::ref>>& stack,
            const dom::element& value, typename records::ref record, uint64_t depth, shape kind,
            layout_kind context);
  // Writes `top` on until it is closed (false) or a child container must be
  // opened (true, with the child in `child`).
  struct child_request {
    dom::element value;
    uint64_t depth;
    layout_kind context;
    shape kind;
  };
  // For a container child met by a writer: resolves its record and writes
  // it at once if it is a one-line array or object of scalars (false);
  // otherwise fills the request for a writer of its own (true).
  template <typename records>
  bool descend(const dom::element& item, typename records::ref given, uint64_t depth,
               layout_kind context, child_request& child, typename records::ref& child_record);
  // Writes a one-line array or object whose children are all scalars; on
  // meeting a container child it takes back what it wrote and returns false.
  bool write_flat(const dom::element& value, bool object);
  template <typename records>
  bool advance(open_container<typename records::ref>& top, const dom::document* doc,
               child_request& child, typename records::ref& child_record);
  template <typename records>
  bool advance_table(open_container<typename records::ref>& top, const dom::document* doc,
                     child_request& child, typename records::ref& child_record);

  // A table's columns, widths and (if kept) cells, rows x columns.
  struct table_view {
    // The plan's columns (views of the document's keys), or null where
    // the record tree gives them as strings (`key_strings`).
    const std::string_view* columns;
    size_t column_count;
    const uint64_t* widths;
    const table_row_lookup::cached_cell* cells;
    const std::string* key_strings;
    // Cells are the rows' members in order (see table_plan::direct).
    bool direct;
  };
  // What an open table needs between its rows and cells, by nesting level.
  struct table_state {
    table_view view;
    table_row_lookup* lookup;
    const table_row_lookup::cached_cell* row_cells;  // the row's, if kept
    size_t row_number;  // rows that are objects, as the widths pass counted them
    // Room that the rest of any row after the first fits in, once its key
    // text is known (0 before).
    size_t row_bound;
    // No column is too wide for the plain-row writer.
    bool narrow;
  };
  std::vector<table_state> tables_;
  // Sets the row bound of a table whose key text is known.
  static void set_row_bound(table_state& table, const table_row_lookup& lookup) noexcept;

  // The decisions of the value being appended.
  layout_plan plan_;

  // Whether `value` is an array or object large enough to be planned a
  // part at a time (it cannot fit on one line).
  bool large_root(const dom::element& value) const noexcept;
  // Whether such a root, not a table, is expanded whatever its children
  // measure.
  bool expanded_large_root(const dom::element& value) const noexcept;
  // Sizes the output before a part of a large root is written: the part's
  // measured `length` and lines (in plan_), and, for the string form, the
  // rest of the root at the rate of the output so far (from
  // `output_start`) per tape word of the root (`root_start` to
  // `root_stop`) done up to `part_stop`.
  void reserve_for_part(uint64_t length, uint64_t root_start, uint64_t root_stop,
                        uint64_t part_stop, size_t output_start);
  // A large root table's own plan (its node and table), while its rows are
  // planned one by one.
  layout_plan root_plan_;
  bool rows_planned_{false};
  size_t root_output_start_{0};
  // Writes such a root expanded, planning each child just before it is
  // written: the same text as planning the whole root first.
  void append_children(const dom::element& value);

  // Row lookups by table nesting level, kept for reuse within the call.
  std::vector<std::unique_ptr<table_row_lookup>> table_lookups_;
  size_t table_nesting_{0};

  void format_integer(uint64_t magnitude, bool negative);
};

// The record of child `index` of `parent`: the recorded one, or the default
// record (everything 0 or false, expanded) should the tree be shorter than
// the value.
const element_metrics& child_record(const element_metrics& parent, size_t index) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
