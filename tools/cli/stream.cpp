// --stream: documents one after the other, possibly spanning lines, read in
// chunks so that an input of any size is handled in bounded memory.
//
// Each chunk ends after whitespace or a bracket, comma or colon, so it never
// cuts a number, an atom or a UTF-8 sequence (also in a stream with nothing
// between its documents). The library's document stream then yields every
// document of the chunk; a document that the chunk's end cut off comes last
// and fails, and is read again from its first byte with the next chunk. A
// chunk holding only the start of one document grows until the document
// ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands.h"
#include "lines.h"
#include "progress.h"
#include "records.h"
#include "tarnwick/implementation.h"

namespace tarnwick_cli {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A chunk may end after this byte.
bool ends_chunk(char c) {
  return is_space(c) || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':';
}

// Whether the error of the document at `start` may come from the chunk's
// end rather than from the document: the document is still open at the
// end (a string or a bracket left open) and the fault lies at its last
// token or later. A real fault earlier in the document is found in the same
// place however much input follows.
bool cut_by_chunk_end(const char* text, size_t size, size_t start, size_t fault,
                      tarnwick::error_code code) {
  if (code == tarnwick::UTF8_ERROR || code == tarnwick::UNESCAPED_CHARS) return false;
  bool in_string = false;
  bool escaped = false;
  bool in_scalar = false;
  long depth = 0;
  size_t last_token = start;
  for (size_t i = start; i < size; ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool scalar_byte = !is_space(c) && c != '"' && c != '[' && c != ']' && c != '{' &&
                             c != '}' && c != ',' && c != ':';
    if (scalar_byte) {
      if (!in_scalar) last_token = i;
      in_scalar = true;
      continue;
    }
    in_scalar = false;
    if (is_space(c)) continue;
    last_token = i;
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
  }
  const bool open = in_string || depth > 0;
  return open && (fault >= last_token || code == tarnwick::UNCLOSED_STRING);
}

}  // namespace

int run_stream(const cli_options& options, const std::string& path, output_sink& out) {
  const std::string name = display_name(path);
  const input_file input(path);
  if (input.fd() < 0) {
    complain("%s: %s", name.c_str(), std::strerror(input.error()));
    return exit_failure;
  }
  const int fd = input.fd();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    complain("%s: %s", name.c_str(), std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
    return exit_failure;
  }
  uint64_t total = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;

  const size_t size = chunk_size();
  record_worker worker(options);
  // Each document's formatted text goes out as it is produced.
  direct_spill spill(out);
  worker.set_spill(&spill);
  progress_report progress(options.quiet, name, total);
  byte_buffer held;  // input bytes [offset, offset + have) not yet done
  size_t have = 0;
  size_t target = size;  // bytes wanted in the next chunk
  bool eof = false;
  uint64_t offset = 0;         // of held[0] in the input
  uint64_t lines_before = 1;   // line number of held[0]
  uint64_t column_before = 0;  // bytes of that line before held[0]
  uint64_t documents = 0;
  int status = exit_ok;
  std::string text;

  for (;;) {
    held.reserve(target, have);
    while (have < target && !eof) {
      const ssize_t got = ::read(fd, held.data() + have, target - have);
      if (got < 0) {
        if (errno == EINTR) continue;
        complain("%s: %s", name.c_str(), std::strerror(errno));
        return worse(status, exit_failure);
      }
      if (got == 0) eof = true;
      have += static_cast<size_t>(got);
    }
    if (have == 0) break;
    size_t length = have;
    if (!eof) {
      while (length > 0 && !ends_chunk(held.data()[length - 1])) --length;
      if (length == 0) {
        target = have * 2;
        continue;
      }
    }
    const bool last = eof && length == have;
    const tarnwick::padded_string chunk(held.data(), length);
    const char* data = chunk.data();

    // Where the next chunk starts, relative to this one.
    size_t resume = length;
    bool ended = false;
    bool minify_pending = false;
    size_t minify_start = 0;
    auto flush_minified = [&](size_t end) {
      if (!minify_pending) return;
      minify_pending = false;
      text.clear();
      const record_outcome o =
          worker.act(tarnwick::dom::element(), data + minify_start, end - minify_start, text);
      out.write(text);
      if (o.verdict == record_verdict::failure) {
        out.flush();
        progress.clear();
        diagnose(path, "%s", tarnwick::error_message(o.code));
        status = worse(status, exit_failure);
      }
    };
    auto where = [&](size_t at) {
      tarnwick::text_location p = tarnwick::locate(data, length, at);
      if (p.line == 1) p.column += column_before;
      p.line += lines_before - 1;
      return p;
    };
    tarnwick::parser& parser = worker.parser();
    tarnwick::document_stream stream = parser.parse_stream(chunk);
    for (auto it = stream.begin(); it != stream.end(); ++it) {
      const tarnwick::tarnwick_result<tarnwick::dom::element> r = *it;
      const size_t start = it.current_offset();
      if (r.error == tarnwick::SUCCESS) {
        ++documents;
        if (options.command == command_kind::minify) {
          flush_minified(start);
          minify_pending = true;
          minify_start = start;
          continue;
        }
        text.clear();
        const record_outcome o = worker.act(r.value, data + start, length - start, text);
        out.write(text);
        if (o.verdict == record_verdict::missing && !options.missing_ok) {
          out.flush();
          progress.clear();
          std::fprintf(stderr, "%s:%llu: %s\n", name.c_str(),
                       static_cast<unsigned long long>(where(start).line),
                       tarnwick::error_message(o.code));
          status = worse(status, exit_invalid);
        }
        if (out.failed()) break;
        continue;
      }
      const size_t fault = parser.error_offset();
      if (!last && !is_failure_not_invalid(r.error) &&
          cut_by_chunk_end(data, length, start, fault, r.error)) {
        resume = start;
        break;
      }
      flush_minified(start);
      out.flush();
      progress.clear();
      if (is_failure_not_invalid(r.error)) {
        diagnose(path, "document %llu: %s", static_cast<unsigned long long>(documents + 1),
                 tarnwick::error_message(r.error));
        status = worse(status, exit_failure);
      } else {
        const tarnwick::text_location at = where(fault);
        std::fprintf(stderr, "%s:%llu:%llu: document %llu: %s\n", name.c_str(),
                     static_cast<unsigned long long>(at.line),
                     static_cast<unsigned long long>(at.column),
                     static_cast<unsigned long long>(documents + 1),
                     describe_fault(r.error, data, length, fault).c_str());
        status = worse(status, exit_invalid);
      }
      // A stream cannot be resumed after a fault: where the next document
      // would start is unknown.
      ended = true;
      break;
    }
    flush_minified(resume);
    if (out.failed() || ended || last) break;

    // Account for the bytes done and keep the rest.
    for (size_t i = 0; i < resume;) {
      const void* hit = std::memchr(data + i, '\n', resume - i);
      if (hit == nullptr) {
        column_before += resume - i;
        break;
      }
      ++lines_before;
      column_before = 0;
      i = static_cast<size_t>(static_cast<const char*>(hit) - data) + 1;
    }
    std::memmove(held.data(), held.data() + resume, have - resume);
    have -= resume;
    offset += resume;
    progress.update(offset);
    // Nothing done: the chunk holds only the start of one document, and
    // doubles (so a long document is read again only a few times).
    target = resume == 0 ? have * 2 : have + size;
  }
  progress.clear();
  return status;
}

}  // namespace tarnwick_cli
