// Document streams against parsing each document alone. The reference
// reader splits the input into documents; the stream, with any batch size
// and kernel, must yield exactly the leading documents that are valid, each
// with the tape and string records that a parse of its text alone gives,
// and then either end (when nothing but whitespace is left) or yield an
// error located at or after the last of them. A stream never yields a
// document that is not one of those, never skips one, also when it ends in
// an error, and never ends silently before invalid content.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_fuzz::fail;

constexpr size_t depth_limit = 64;

struct snapshot {
  std::vector<uint64_t> tape;
  std::string strings;
};

snapshot take(const tarnwick::dom::document& doc) {
  snapshot s;
  const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
  s.tape.assign(doc.tape_words, doc.tape_words + total);
  s.strings.assign(reinterpret_cast<const char*>(doc.string_bytes),
                   tarnwick_fuzz::used_string_bytes(doc));
  return s;
}

struct expected_doc {
  size_t start;
  size_t end;
  snapshot alone;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;  // small batches make long inputs slow
  // The documents the reference finds, each parsed alone.
  std::vector<expected_doc> docs;
  bool clean_end = false;  // only whitespace after the last valid document
  {
    const bool utf8 = tarnwick_fuzz::valid_utf8(data, size);
    // The stream skips a leading byte-order mark; the reference reads the
    // rest, and its offsets count from the mark's end.
    const size_t mark = tarnwick_fuzz::byte_order_mark_length(data, size);
    tarnwick_fuzz::json_reference reader(data + mark, size - mark, depth_limit, false);
    tarnwick::parser alone(tarnwick_fuzz::runnable_kernels().front(), 0xFFFFFFFF, depth_limit);
    size_t from = 0;
    for (;;) {
      size_t start = 0, end = 0;
      tarnwick_fuzz::ref_value value;
      if (!reader.next_document(from, start, end, value)) {
        clean_end = start + mark == size;
        break;
      }
      from = end;
      start += mark;
      end += mark;
      if (!tarnwick_fuzz::valid_utf8(data + start, end - start)) break;
      const auto result = alone.parse(reinterpret_cast<const char*>(data + start), end - start);
      if (result.error != tarnwick::SUCCESS) {
        fail("a valid document alone fails", std::to_string(result.error));
      }
      docs.push_back({start, end, take(alone.current_document())});
    }
    // Bad UTF-8 anywhere ends the stream with an error.
    if (!utf8) clean_end = false;
  }

  const tarnwick::padded_string input(reinterpret_cast<const char*>(data), size);
  const size_t batch_sizes[] = {1 << 20, 1, 7, 64, 65, size / 2 + 1};
  for (const tarnwick::implementation* kernel : tarnwick_fuzz::runnable_kernels()) {
    tarnwick::parser parser(kernel, 0xFFFFFFFF, depth_limit);
    for (size_t batch : batch_sizes) {
      size_t yielded = 0;
      bool ended_with_error = false;
      auto stream = parser.parse_stream(input, batch);
      for (auto it = stream.begin(); it != stream.end(); ++it) {
        const auto doc = *it;
        if (ended_with_error) fail("stream goes on after an error", kernel->name());
        if (doc.error != tarnwick::SUCCESS) {
          ended_with_error = true;
          if (parser.error_offset() > size) fail("stream error offset beyond the input");
          const size_t last_end = yielded == 0 ? 0 : docs[yielded - 1].end;
          const bool located = doc.error != tarnwick::CAPACITY && doc.error != tarnwick::MEMALLOC;
          if (located && parser.error_offset() < last_end) {
            fail("stream error located inside a document it yielded",
                 kernel->name() + " batch " + std::to_string(batch) + ": " +
                     std::to_string(parser.error_offset()) + " before " + std::to_string(last_end));
          }
          continue;
        }
        if (yielded >= docs.size()) {
          fail("stream yields a document the reference rejects",
               kernel->name() + " batch " + std::to_string(batch) + " doc " + std::to_string(yielded));
        }
        if (it.current_offset() != docs[yielded].start) {
          fail("stream document offset", kernel->name() + " batch " + std::to_string(batch) + ": " +
                                             std::to_string(it.current_offset()) + " vs " +
                                             std::to_string(docs[yielded].start));
        }
        const snapshot got = take(parser.current_document());
        if (got.tape != docs[yielded].alone.tape || got.strings != docs[yielded].alone.strings) {
          fail("stream document differs from the document alone",
               kernel->name() + " batch " + std::to_string(batch) + " doc " + std::to_string(yielded));
        }
        yielded++;
      }
      if (yielded != docs.size()) {
        fail(ended_with_error ? "stream ends in an error before a valid document"
                              : "stream skips documents",
             kernel->name() + " batch " + std::to_string(batch) + ": " + std::to_string(yielded) +
                 " of " + std::to_string(docs.size()));
      }
      if (!ended_with_error) {
        if (!clean_end) {
          fail("stream ends without an error before invalid content",
               kernel->name() + " batch " + std::to_string(batch) + " after " + std::to_string(yielded));
        }
      } else if (clean_end) {
        fail("stream of valid documents ends in an error",
             kernel->name() + " batch " + std::to_string(batch) + " after " + std::to_string(yielded));
      }
    }
  }
  return 0;
}
