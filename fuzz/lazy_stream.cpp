// The lazy reader's document streams against the reference's split of the
// input. With any batch size and kernel, the stream yields first exactly the
// leading documents that are valid, each at its offset and with its text
// (checked by validate(), which the full parse agrees with), and then a
// document that validate() rejects, an error, or, when nothing but
// whitespace is left, the end. Errors are checked to the end: a fault that
// stage 1 finds in a batch must not swallow the documents before it.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "tarnwick/lazy.h"

namespace {

using tarnwick_fuzz::fail;

constexpr size_t depth_limit = 64;

struct expected_doc {
  size_t start;
  size_t end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;  // small batches make long inputs slow
  std::vector<expected_doc> docs;
  bool clean_end = false;  // only whitespace after the last valid document
  {
    const size_t mark = tarnwick_fuzz::byte_order_mark_length(data, size);
    tarnwick_fuzz::json_reference reader(data + mark, size - mark, depth_limit, false);
    size_t from = 0;
    for (;;) {
      size_t start = 0, end = 0;
      tarnwick_fuzz::ref_value value;
      if (!reader.next_document(from, start, end, value)) {
        clean_end = start + mark == size;
        break;
      }
      from = end;
      if (!tarnwick_fuzz::valid_utf8(data + mark + start, end - start)) break;
      docs.push_back({start + mark, end + mark});
    }
    if (!tarnwick_fuzz::valid_utf8(data, size)) clean_end = false;
  }

  const tarnwick::padded_string input(reinterpret_cast<const char*>(data), size);
  const size_t batch_sizes[] = {1 << 20, 1, 7, 64, 65, size / 2 + 1};
  for (const tarnwick::implementation* kernel : tarnwick_fuzz::runnable_kernels()) {
    for (size_t batch : batch_sizes) {
      const std::string where = kernel->name() + " batch " + std::to_string(batch);
      tarnwick::lazy::parser parser(kernel, 0xFFFFFFFF, depth_limit);
      size_t good = 0;
      bool stopped = false;  // by an error or by a document validate() rejects
      auto stream = parser.parse_stream(input, batch);
      for (auto it = stream.begin(); it != stream.end(); ++it) {
        const tarnwick::tarnwick_result<tarnwick::lazy::document> doc = *it;
        if (doc.error != tarnwick::SUCCESS) {
          if (parser.error_offset() > size) fail("stream error offset beyond the input", where);
          stopped = true;
          break;
        }
        // TRAILING_CONTENT: the document is whole, what follows it is not
        // one (a later step may say so as well).
        const tarnwick::error_code verdict = doc.value.validate();
        if (verdict != tarnwick::SUCCESS && verdict != tarnwick::TRAILING_CONTENT) {
          stopped = true;
          break;
        }
        if (verdict == tarnwick::TRAILING_CONTENT) stopped = true;
        if (good >= docs.size()) fail("stream yields a document the reference rejects", where);
        const expected_doc& want = docs[good];
        if (it.current_offset() != want.start) {
          fail("stream document offset", where + ": " + std::to_string(it.current_offset()) +
                                             " vs " + std::to_string(want.start));
        }
        const auto source = doc.value.source();
        const std::string_view text(reinterpret_cast<const char*>(data) + want.start,
                                    want.end - want.start);
        if (source.error != tarnwick::SUCCESS || source.value != text) {
          fail("stream document text differs", where + " doc " + std::to_string(good));
        }
        ++good;
      }
      if (good != docs.size()) {
        fail("stream yields another number of valid documents",
             where + ": " + std::to_string(good) + " of " + std::to_string(docs.size()));
      }
      if (stopped == clean_end) {
        fail(clean_end ? "stream of valid documents ends in an error"
                       : "stream ends without an error before invalid content",
             where);
      }
    }
  }
  return 0;
}
