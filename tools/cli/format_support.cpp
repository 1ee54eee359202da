/*
 * Formats a parsed value as JSON text through the library's fractured_json, with options fixed at
 * construction. write() relies on append(), which gathers pieces in a string and spills it at
 * spill_size, leaving write() to send the remainder; text() builds the whole string instead.
 */
#include "format_support.h"

#include <string_view>

#include "tarnwick/fractured_json.h"

namespace tarnwick_cli {

struct formatter::state {
  tarnwick::fractured_json_options options;
};

formatter::formatter(const format_settings& s) : state_(new state) {
  tarnwick::fractured_json_options& o = state_->options;
  // A limit whose bit is unset keeps the library's default; the switches further down are copied
  // regardless.
  if (s.set & set_line_length) o.line_length_limit = s.line_length_limit;
  if (s.set & set_inline_length) o.inline_length_limit = s.inline_length_limit;
  if (s.set & set_inline_depth) o.inline_depth_limit = s.inline_depth_limit;
  if (s.set & set_compact_depth) o.compact_element_depth_limit = s.compact_element_depth_limit;
  if (s.set & set_indent) o.indent_width = s.indent_width;
  if (s.set & set_table_min_rows) o.table_min_rows = s.table_min_rows;
  if (s.set & set_items_per_row) o.compact_items_per_row = s.compact_items_per_row;
  if (s.set & set_table_similarity) o.table_key_similarity = s.table_key_similarity;
  o.use_tables = s.use_tables;
  o.use_compact_arrays = s.use_compact_arrays;
  o.pad_brackets = s.pad_brackets;
  o.space_after_colon = s.space_after_colon;
  o.space_after_comma = s.space_after_comma;
}

// Defined here because unique_ptr can delete state only where its type is complete.
formatter::~formatter() = default;

void formatter::write(const tarnwick::dom::element& value, output_sink& out) const {
  std::string text;
  direct_spill spill(out);
  if (append(value, text, &spill)) out.write(text);
}

namespace {

// Ends a formatter call whose output can no longer go anywhere.
struct output_stopped {};

}  // namespace

bool formatter::append(const tarnwick::dom::element& value, std::string& out,
                       output_spill* spill) const {
  try {
    tarnwick::fractured_json(
        value,
        [&out, spill](std::string_view piece) {
          out.append(piece.data(), piece.size());
          // Checked after the whole piece is added: 1,048,570 bytes plus a 10-byte piece spills
          // 1,048,580.
          if (spill != nullptr && out.size() >= spill_size && !spill->spill(out)) {
            // The callback returns nothing, so throwing is how it ends the call early.
            throw output_stopped();
          }
        },
        state_->options);
  } catch (const output_stopped&) {
    return false;
  }
  return true;
}

std::string formatter::text(const tarnwick::dom::element& value) const {
  return tarnwick::fractured_json(value, state_->options);
}

}  // namespace tarnwick_cli
