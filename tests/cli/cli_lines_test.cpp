// --lines, --jobs, chunked --stream and get through the tool, against the
// library called in process on the same records.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/test_support.h"
#include "tarnwick/implementation.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

#include "tarnwick/to_json.h"

namespace {

using tarnwick_cli_test::run_outcome;
using tarnwick_cli_test::run_request;
using tarnwick_cli_test::run_tool;
using tarnwick_cli_test::temp_dir;

// Checks that splitting the input into chunks and sharing it among jobs leaves the tool's output
// unchanged to the byte. The chunk size goes to the tool through an environment variable, so tests
// can place boundaries inside records. Expected results come from parsing the same records in this
// process, or from one reference run with a large chunk, with which the other runs are compared.
// Inputs are generated from fixed seeds, so a failure can be repeated.
run_outcome run(std::vector<std::string> args, std::string input = "",
                const std::string& chunk = "") {
  run_request request;
  request.args = std::move(args);
  request.input = std::move(input);
  if (!chunk.empty()) request.env["TARNWICK_CLI_CHUNK_SIZE"] = chunk;
  return run_tool(request);
}

// An empty line counts as blank, and so does the lone carriage return that an empty CRLF line
// leaves after splitting.
bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Blank lines keep their place, so index + 1 is the line number in the input. A carriage return
// before the newline stays in the line, where the parser sees it as whitespace.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// `status` starts at 0 and becomes 1 at the first bad line; later good lines do not reset it.
struct expectation {
  std::string out;
  std::string err;
  int status{0};
};

// What validate and minify --lines must give, line by line from the
// library.
expectation expected_lines(const std::string& name, const std::string& text, bool minify) {
  expectation e;
  tarnwick::parser parser;
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Skipped without a message, but `i` still counts it, so the numbers of later lines stay
    // right.
    if (blank(line)) continue;
    const auto r = parser.parse(line.data(), line.size());
    if (r.error != tarnwick::SUCCESS) {
      // Read before the loop parses again with the same parser. Offsets count from 0 and messages
      // from 1: offset 3 in the first line is reported as 1:4.
      const size_t at = parser.error_offset();
      e.err += name + ":" + std::to_string(i + 1) + ":" + std::to_string(at + 1) + ": " +
               tarnwick::error_message(r.error) + tarnwick_cli_test::found_suffix(line, at) + "\n";
      e.status = 1;
      continue;
    }
    if (minify) {
      // Minifying only removes bytes, so the line's own length is enough room; `len` then gives
      // the part that was used.
      std::string m(line.size(), '\0');
      size_t len = 0;
      EXPECT_EQ(tarnwick::minify(line.data(), line.size(), m.data(), len), tarnwick::SUCCESS);
      m.resize(len);
      e.out += m + "\n";
    }
  }
  return e;
}

// One record per line from a seed; about one in eight broken.
std::string record(uint64_t seed, size_t size) {
  std::string doc = tarnwick_test::random_json(seed, size);
  // In valid JSON a raw newline can only be whitespace, so a space keeps the meaning and holds the
  // record on one line.
  for (char& c : doc)
    if (c == '\n') c = ' ';
  // Three of the eight remainders damage the text. The result may still be valid, for instance
  // when the commas land inside a string, so expectations come from parsing each record and not
  // from its seed.
  switch (seed % 8) {
    case 3: doc.resize(doc.size() / 2); break;                     // cut off
    case 5: doc.insert(doc.size() / 2, ",,"); break;               // stray commas
    case 7: doc[doc.size() / 3] = static_cast<char>(0xC3); break;  // bad UTF-8 (or worse)
    default: break;
  }
  return doc;
}

// A file that puts faults where chunking could lose them: the first and
// the last line bad, lines far longer than the chunk, CRLF ends, blank and
// whitespace-only lines, and no final newline.
std::string log_text(uint64_t seed, size_t records) {
  std::string text = "[1,,2]\n";
  for (size_t i = 0; i < records; ++i) {
    // Different seeds give separate ranges as long as a log has at most 1000 records.
    const uint64_t s = seed * 1000 + i;
    // Every 17th record asks for size 3000, the others for 20 to 319. With seed 1 and i = 1, s is
    // 1001, 1001 * 7919 leaves 19 modulo 300, and the size is 39.
    const size_t size = i % 17 == 0 ? 3000 : 20 + (s * 7919) % 300;
    text += record(s, size);
    text += i % 5 == 0 ? "\r\n" : "\n";
    // An even `i` adds an empty line and an odd one a line of whitespace: 0 gives the first kind,
    // 23 the second.
    if (i % 23 == 0) text += i % 2 == 0 ? "\n" : " \t\r\n";
  }
  text += "{\"last\": tru}";
  return text;
}

// ---- --lines ----

TEST(CliLines, EveryJobCountAndChunkSizeGivesTheSameBytes) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string text = log_text(1, 160);
  const std::string path = dir.file("log.ndjson", text);
  const expectation validated = expected_lines(path, text, false);
  const expectation minified = expected_lines(path, text, true);
  // Guards the comparisons below: without any bad line they would match empty text and prove
  // little.
  ASSERT_NE(validated.err, "");
  // Messages carry the input's name, so piped runs need an expectation of their own; the minified
  // text is the same for both.
  const std::string piped_err = expected_lines("<stdin>", text, false).err;
  // Chunk sizes from a few bytes, which put a boundary at every place of a
  // line, to larger than the file.
  for (const char* chunk : {"7", "61", "257", "4096", "1048576"}) {
    // With several jobs a later chunk may be finished first, yet output and messages must come in
    // input order.
    for (const char* jobs : {"1", "2", "3", "8"}) {
      SCOPED_TRACE(std::string("chunk ") + chunk + ", jobs " + jobs);
      const run_outcome v = run({"validate", "--lines", "--jobs", jobs, path}, "", chunk);
      EXPECT_EQ(v.status, 1);
      EXPECT_EQ(v.out, "");
      EXPECT_TRUE(v.err == validated.err) << v.err;
      const run_outcome m = run({"minify", "--lines", "--jobs", jobs, path}, "", chunk);
      EXPECT_EQ(m.status, 1);
      EXPECT_TRUE(m.out == minified.out);
      // Both commands report the same faults in the same words, so the errors expected from
      // `validate` serve here too.
      EXPECT_TRUE(m.err == validated.err);
      // Standard input: read one chunk after the other, not by position.
      const run_outcome piped = run({"minify", "--lines", "--jobs", jobs}, text, chunk);
      EXPECT_TRUE(piped.out == minified.out);
      EXPECT_TRUE(piped.err == piped_err);
    }
  }
}

// A file given as standard input after some of it was read already: only
// the rest is the input (validate reads a file in place, the others in
// chunks; both start where the reading stands).
TEST(CliLines, StandardInputFileReadFromWhereItStands) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string first = "this line was read before the tool started\n";
  const std::string rest = log_text(4, 80);
  const std::string path = dir.file("log.ndjson", first + rest);
  const std::string err_path = dir.path() + "/err.txt";
  const expectation want = expected_lines("<stdin>", rest, false);
  for (const char* chunk : {"13", "1048576"}) {
    for (const char* command : {"validate", "minify"}) {
      SCOPED_TRACE(std::string(command) + ", chunk " + chunk);
      // The shell's read stops at the first newline of a file it can seek.
      const std::string line = "TARNWICK_CLI_CHUNK_SIZE=" + std::string(chunk) +
                               " sh -c 'read -r skipped; exec " +
                               tarnwick_cli_test::tool_command_line() + " " + command +
                               " --lines --jobs 2 > /dev/null 2> \"$1\"' sh " + err_path +
                               " < " + path;
      const int status = std::system(line.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      const auto err = tarnwick_test::read_file(err_path);
      ASSERT_TRUE(err.has_value());
      EXPECT_TRUE(*err == want.err) << *err;
    }
  }
}

TEST(CliLines, PipedInputNamesStandardInput) {
  TARNWICK_REQUIRE_TOOL();
  const std::string text = log_text(2, 60);
  const expectation e = expected_lines("<stdin>", text, true);
  // A chunk of one byte puts a boundary after every byte, even between the two bytes of a CRLF.
  for (const char* chunk : {"1", "97"}) {
    SCOPED_TRACE(chunk);
    const run_outcome r = run({"minify", "--lines", "--jobs", "3"}, text, chunk);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == e.out);
    EXPECT_EQ(r.err, e.err);
  }
}

TEST(CliLines, FormatAndGetAgreeAcrossJobCounts) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string path = dir.file("log.ndjson", log_text(3, 120));
  for (const std::vector<std::string>& command : {std::vector<std::string>{"format", "--lines"},
                                                  {"format", "--lines", "--compact"},
                                                  {"get", "--lines", "/0"},
                                                  {"get", "--lines", "--raw", ""}}) {
    std::vector<std::string> args = command;
    // The job count goes second from the end, directly before the path, where the inner loop
    // replaces it.
    args.insert(args.end(), {"--jobs", "1", path});
    // One job and the largest chunk serve as the reference. This test checks only that the other
    // runs agree with it, not that its text is right.
    const run_outcome one = run(args, "", "1048576");
    EXPECT_EQ(one.status, 1);
    // Without this check, runs that all printed nothing would pass as equal.
    EXPECT_NE(one.out, "");
    for (const char* jobs : {"2", "3", "8"}) {
      for (const char* chunk : {"5", "300"}) {
        SCOPED_TRACE(command[0] + " " + command.back() + ", jobs " + jobs + ", chunk " + chunk);
        args[args.size() - 2] = jobs;
        const run_outcome r = run(args, "", chunk);
        EXPECT_EQ(r.status, one.status);
        EXPECT_TRUE(r.out == one.out);
        EXPECT_TRUE(r.err == one.err);
      }
    }
  }
}

TEST(CliLines, KnownMessagesAndSkippedLines) {
  TARNWICK_REQUIRE_TOOL();
  // A byte-order mark before the first record, a blank and a
  // whitespace-only line, a cut-off record, CRLF, bad UTF-8, no final
  // newline.
  const std::string text =
      "\xEF\xBB\xBF{\"a\": 1}\n\n  \r\n[1,\n{\"a\": [2]}\r\n\"\xC3(\"\n{\"a\": 3}";
  const run_outcome r = run({"get", "--lines", "/a"}, text);
  EXPECT_EQ(r.status, 1);
  // The mark before the first record is ignored, and the carriage return after the fifth line does
  // not reach the output.
  EXPECT_EQ(r.out, "1\n[2]\n3\n");
  EXPECT_EQ(r.err,
            "<stdin>:4:4: TAPE_ERROR: The JSON document has an improper structure: missing or "
            "superfluous commas, braces, missing keys, etc.  This is a fatal and unrecoverable "
            "error. (found end of input)\n"
            "<stdin>:6:2: UTF8_ERROR: The input is not valid UTF-8 (found byte 0xC3)\n");
}

TEST(CliLines, MessagesStandWhereTheirLinesWere) {
  TARNWICK_REQUIRE_TOOL();
  std::string text, expected;
  for (int i = 0; i < 200; ++i) {
    // The parser stops at the bracket after the stray comma. For i = 4 the line is `{"a": [4,]}`:
    // seven bytes come before the digit, the comma is column 9 and the bracket column 10, which is
    // 9 plus one digit. The line number is 5.
    if (i % 9 == 4) {
      text += "{\"a\": [" + std::to_string(i) + ",]}\n";
      expected += "<stdin>:" + std::to_string(i + 1) + ":" +
                  std::to_string(9 + std::to_string(i).size()) + ": TAPE_ERROR";
    } else {
      text += "{\"a\": " + std::to_string(i) + "}\n";
      expected += std::to_string(i);
    }
    expected += "\n";
  }
  run_request request;
  request.args = {"get", "--lines", "--jobs", "3", "/a"};
  request.input = text;
  // Both streams go to one place, because only then does the order between values and messages
  // show.
  request.merge_stderr = true;
  const run_outcome r = run_tool(request);
  EXPECT_EQ(r.status, 1);
  // Messages cut after their code, to compare with the expectation.
  std::string shown;
  for (const std::string& line : split_lines(r.out)) {
    // The code with its leading colon and space is 12 characters long, hence the 12 in the cut
    // below.
    const size_t code = line.find(": TAPE_ERROR");
    shown += (code == std::string::npos ? line : line.substr(0, code + 12)) + "\n";
  }
  EXPECT_EQ(shown, expected);
}

// ---- get ----

TEST(CliGet, ValuesRawStringsAndMissingRecords) {
  TARNWICK_REQUIRE_TOOL();
  const std::string text =
      "{\"user\": {\"name\": \"a\\\"b\\u00e9\", \"id\": 7}, \"tags\": [\"x\", {\"k~/\": null}]}\n"
      "{\"user\": {\"id\": 8}}\n"
      "[1, 2]\n";
  struct case_t {
    std::vector<std::string> args;
    const char* out;
    // A prefix of standard error, or an empty string if nothing at all may be written there.
    const char* err;
    int status;
  };
  // `~1` stands for a slash and `~0` for a tilde, so `k~0~1` finds the key `k~/`; a leading `#`
  // selects the URI fragment form. `--raw` unquotes only a result that is itself a string, so
  // strings inside an object keep their escapes. `/-` names the place after an array's last
  // element and so finds nothing in `[1, 2]`. A record without the value gives a message and
  // status 1 but does not stop the others; `--missing-ok` drops both.
  const case_t cases[] = {
      {{"/user/id"}, "7\n8\n", "<stdin>:3: ", 1},
      {{"/user/name"}, "\"a\\\"b\xC3\xA9\"\n", "<stdin>:2: NO_SUCH_FIELD", 1},
      {{"--raw", "/user/name"}, "a\"b\xC3\xA9\n", "<stdin>:2: NO_SUCH_FIELD", 1},
      {{"--raw", "/user"}, "{\"name\":\"a\\\"b\xC3\xA9\",\"id\":7}\n{\"id\":8}\n", "<stdin>:3:", 1},
      {{"/tags/1/k~0~1"}, "null\n", "<stdin>:2: NO_SUCH_FIELD", 1},
      {{"#/tags/1/k~0~1"}, "null\n", "<stdin>:2: NO_SUCH_FIELD", 1},
      {{"#/tags/0"}, "\"x\"\n", "<stdin>:2:", 1},
      {{"/1"}, "2\n", "<stdin>:1: NO_SUCH_FIELD", 1},
      {{"/-"}, "", "<stdin>:1: NO_SUCH_FIELD", 1},
      {{"/2"}, "", "<stdin>:1: NO_SUCH_FIELD", 1},
      {{"--missing-ok", "/user/id"}, "7\n8\n", "", 0},
      {{""},
       "{\"user\":{\"name\":\"a\\\"b\xC3\xA9\",\"id\":7},\"tags\":[\"x\",{\"k~/\":null}]}\n"
       "{\"user\":{\"id\":8}}\n[1,2]\n",
       "",
       0},
  };
  for (const case_t& c : cases) {
    // Each record is exactly one line, so both modes must report the same line numbers.
    for (const char* mode : {"--lines", "--stream"}) {
      SCOPED_TRACE(c.args.back() + " " + mode);
      std::vector<std::string> args = {"get", mode};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const run_outcome r = run(args, text);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.out, c.out);
      // Tested separately, because an empty prefix would match any output.
      if (*c.err == '\0') {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      }
    }
  }
  // One document per input without --lines.
  temp_dir dir;
  const std::string a = dir.file("a.json", "{\"v\": [true]}");
  const std::string b = dir.file("b.json", "\n\n{\"w\": 1}");
  const run_outcome r = run({"get", "/v/0", a, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err.rfind(b + ":3: NO_SUCH_FIELD", 0), 0u) << r.err;
}

// Every value's pointer, built from the document: keys escaped (~0, ~1),
// array steps as indexes.
void collect_pointers(tarnwick::dom::element e, const std::string& at,
                      std::vector<std::string>& out) {
  // A parent is stored before its children, and the root comes first with the pointer it was
  // called with. Scalars end the recursion.
  out.push_back(at);
  if (e.is_array()) {
    size_t i = 0;
    for (tarnwick::dom::element child : e.as_array().value)
      collect_pointers(child, at + "/" + std::to_string(i++), out);
  } else if (e.is_object()) {
    for (tarnwick::dom::member m : e.as_object().value) {
      std::string key;
      // Each character is replaced once, in a single pass, so the tilde of a new `~1` is not
      // escaped again. The key `k~/` becomes `k~0~1`.
      for (char c : m.key) key += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
      collect_pointers(m.value, at + "/" + key, out);
    }
  }
}

// The URI fragment form of a pointer: everything but unreserved bytes
// percent-encoded.
std::string as_fragment(const std::string& pointer) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "#";
  // Unsigned, because a negative char would make the table index negative and is not a valid
  // argument for isalnum.
  for (unsigned char c : pointer) {
    // Slash and tilde stay as they are, so the pointer's steps and escapes survive. `/no such
    // member` becomes `#/no%20such%20member`.
    if (std::isalnum(c) || c == '/' || c == '~' || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Same kind, value, members (in order) and elements.
bool same_value(tarnwick::dom::element a, tarnwick::dom::element b) {
  // The kind is part of the value: an integer 1 and a double 1.0 are different here.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case tarnwick::dom::kind_array: {
      auto x = a.as_array().value, y = b.as_array().value;
      auto i = x.begin(), j = y.begin();
      for (; i != x.end() && j != y.end(); ++i, ++j)
        if (!same_value(*i, *j)) return false;
      // The loop stops at the shorter array, so equality also needs both to be at their end: `[1]`
      // and `[1, 2]` differ.
      return i == x.end() && j == y.end();
    }
    case tarnwick::dom::kind_object: {
      auto x = a.as_object().value, y = b.as_object().value;
      auto i = x.begin(), j = y.begin();
      // Members are compared pair by pair in stored order, so the same members in another order
      // count as different.
      for (; i != x.end() && j != y.end(); ++i, ++j)
        if ((*i).key != (*j).key || !same_value((*i).value, (*j).value)) return false;
      return i == x.end() && j == y.end();
    }
    case tarnwick::dom::kind_string: return a.as_string().value == b.as_string().value;
    case tarnwick::dom::kind_int64: return a.as_int64().value == b.as_int64().value;
    case tarnwick::dom::kind_uint64: return a.as_uint64().value == b.as_uint64().value;
    // Exact, without a tolerance: printed text has to read back as the very same number.
    case tarnwick::dom::kind_double: return a.as_double().value == b.as_double().value;
    case tarnwick::dom::kind_bool: return a.as_bool().value == b.as_bool().value;
    case tarnwick::dom::kind_big_integer:
      return a.as_big_integer().value == b.as_big_integer().value;
    // For a kind without a case above, the equal kind alone decides.
    default: return true;
  }
}

TEST(CliGet, EveryPointerOfGeneratedDocumentsAgreesWithTheLibrary) {
  TARNWICK_REQUIRE_TOOL();
  std::vector<std::string> docs;
  std::string text;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    std::string doc = tarnwick_test::random_json(seed * 31, 200 + seed * 40);
    for (char& c : doc)
      if (c == '\n') c = ' ';
    docs.push_back(doc);
    text += doc + "\n";
  }
  std::vector<tarnwick::parser> parsers(docs.size());
  std::vector<tarnwick::dom::element> roots;
  std::vector<std::string> pointers = {"/no such member", "/0/0/0/0", "/-", "/00"};
  for (size_t i = 0; i < docs.size(); ++i) {
    const auto r = parsers[i].parse(docs[i].data(), docs[i].size());
    ASSERT_EQ(r.error, tarnwick::SUCCESS);
    roots.push_back(r.value);
    std::vector<std::string> mine;
    collect_pointers(r.value, "", mine);
    // Every fifth pointer of each document keeps the runs quick.
    for (size_t k = i % 5; k < mine.size(); k += 5) pointers.push_back(mine[k]);
  }
  temp_dir dir;
  const std::string path = dir.file("docs.ndjson", text);
  tarnwick::parser reader;
  for (size_t n = 0; n < pointers.size(); ++n) {
    const std::string& pointer = pointers[n];
    std::vector<tarnwick::dom::element> values;
    std::string err;
    for (size_t i = 0; i < roots.size(); ++i) {
      const auto v = roots[i].at_pointer(pointer);
      if (v.error == tarnwick::SUCCESS) {
        values.push_back(v.value);
      } else {
        err += path + ":" + std::to_string(i + 1) + ": " + tarnwick::error_message(v.error) + "\n";
      }
    }
    SCOPED_TRACE("pointer '" + pointer + "'");
    const run_outcome r = run({"get", "--lines", pointer, path});
    EXPECT_EQ(r.status, err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, err);
    // Each line printed is the value found: the library's compact text, and
    // it reads back as that value.
    const std::vector<std::string> printed = split_lines(r.out);
    ASSERT_EQ(printed.size(), values.size());
    std::string out;
    for (size_t k = 0; k < values.size(); ++k) {
      const auto back = reader.parse(printed[k].data(), printed[k].size());
      ASSERT_EQ(back.error, tarnwick::SUCCESS) << printed[k];
      EXPECT_TRUE(same_value(back.value, values[k])) << printed[k];
      std::string compact(printed[k].size(), '\0');
      size_t len = 0;
      ASSERT_EQ(tarnwick::minify(printed[k].data(), printed[k].size(), compact.data(), len),
                tarnwick::SUCCESS);
      EXPECT_EQ(len, printed[k].size()) << "not compact: " << printed[k];
      out += tarnwick::to_json(values[k]) + "\n";
    }
    EXPECT_EQ(r.out, out);
    if (n % 7 == 0) {
      const run_outcome f = run({"get", "--lines", as_fragment(pointer), path});
      EXPECT_EQ(f.out, r.out);
      EXPECT_EQ(f.err, err);
    }
    // Read lazily, valid documents give the same bytes and messages.
    const run_outcome lazy = run({"get", "--lines", "--no-validate", pointer, path});
    EXPECT_EQ(lazy.status, r.status);
    EXPECT_EQ(lazy.out, r.out);
    EXPECT_EQ(lazy.err, r.err);
    if (n % 5 == 0) {
      const run_outcome raw = run({"get", "--lines", "--raw", pointer, path});
      const run_outcome raw_lazy = run({"get", "--lines", "--raw", "--no-validate", pointer, path});
      EXPECT_EQ(raw_lazy.out, raw.out);
      EXPECT_EQ(raw_lazy.err, raw.err);
    }
  }
  // A whole file of one document, lazily.
  const std::string whole = dir.file("doc.json", docs[3]);
  const run_outcome a = run({"get", "", whole});
  const run_outcome b = run({"get", "--no-validate", "", whole});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.out, a.out);
}

TEST(CliGet, NoValidateChecksWhatTheLazyReaderChecks) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  // The value found is parsed in full; the rest is checked for balance and
  // trailing content only, so a fault in a part skipped goes unnoticed.
  const std::string path = dir.file("faults.ndjson",
                                    "{\"a\":1,\"b\":[1,,2]}\n"  // fault skipped: printed
                                    "{\"a\":[1,,2],\"b\":2}\n"  // fault in the value found
                                    "{\"a\":1,\"b\":[1,2}\n"    // unbalanced
                                    "{\"a\":1} x\n"              // trailing content
                                    "{\"b\":1}\n"                // missing
                                    "{\"a\":\"\\u00e9\"}\n");
  const run_outcome r = run({"get", "--lines", "--no-validate", "/a", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1\n\"\u00e9\"\n");
  // As get without the option says, where it notices.
  const auto message = [&](const std::string& where, tarnwick::error_code code,
                           const std::string& suffix) {
    return path + ":" + where + ": " + tarnwick::error_message(code) + suffix + "\n";
  };
  EXPECT_EQ(r.err,
            message("2:9", tarnwick::NUMBER_ERROR,
                    tarnwick_cli_test::found_suffix("{\"a\":[1,,2],\"b\":2}", 8)) +
                message("3:17", tarnwick::INCOMPLETE_ARRAY_OR_OBJECT,
                        tarnwick_cli_test::found_suffix("{\"a\":1,\"b\":[1,2}", 16)) +
                message("4:9", tarnwick::TRAILING_CONTENT,
                        tarnwick_cli_test::found_suffix("{\"a\":1} x", 8)) +
                message("5", tarnwick::NO_SUCH_FIELD, ""));
  // Not with --stream, which parses to find the documents.
  EXPECT_EQ(run({"get", "--stream", "--no-validate", "/a", path}).status, 2);
}

TEST(CliGet, NoValidateWritesScalarsAsGetDoes) {
  TARNWICK_REQUIRE_TOOL();
  // Plain strings and short integers are written from the input's text,
  // the others through the element view: either way the bytes, messages
  // and status of get without the option, valid or not.
  const char* const values[] = {
      "0", "7", "-7", "-0", "00", "-01", "123456789012345678", "-123456789012345678",
      "1234567890123456789", "-1234567890123456789", "9223372036854775807",
      "9223372036854775808", "18446744073709551615", "18446744073709551616",
      "123456789012345678901234567890", "1.0", "1e2", "-0.0", "1E+2", "1.", "-", "1x", "12a3",
      "\"\"", "\"plain\"", "\"caf\u00e9\"", "\"\\u00e9\"", "\"a\\/b\"", "\"tab\\t\"",
      "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"bad \\q\"", "true", "false", "null",
      "nul", "truex", "[1,2]", "{\"c\":1}", " \"spaced\"\t", "\t-12 ", " 1.5 "};
  std::string nested;
  std::string roots;
  for (const char* v : values) {
    nested += std::string("{\"a\":") + v + ",\"b\":[true]}\n";
    roots += std::string(v) + "\n";
  }
  temp_dir dir;
  const std::string nested_path = dir.file("nested.ndjson", nested);
  const std::string root_path = dir.file("roots.ndjson", roots);
  for (const bool big : {false, true}) {
    for (const auto& [pointer, path] :
         {std::pair<std::string, std::string>{"/a", nested_path}, {"", root_path}}) {
      SCOPED_TRACE("pointer '" + pointer + "'" + (big ? ", big integers" : ""));
      std::vector<std::string> args = {"get", "--lines"};
      if (big) args.push_back("--big-integers");
      std::vector<std::string> lazy = args;
      lazy.push_back("--no-validate");
      for (auto* a : {&args, &lazy}) {
        a->push_back(pointer);
        a->push_back(path);
      }
      const run_outcome full = run(args);
      const run_outcome read = run(lazy);
      EXPECT_EQ(read.out, full.out);
      EXPECT_EQ(read.err, full.err);
      EXPECT_EQ(read.status, full.status);
    }
  }
}

// Lines are parsed where they lie in the chunk (mapped, or read into the
// buffer) when enough of the chunk follows them, and copied otherwise: the
// outcome is the same whatever follows a line and wherever chunks end, from
// a file or a pipe.
TEST(CliGet, NoValidateReadsNothingBeyondItsLine) {
  TARNWICK_REQUIRE_TOOL();
  temp_dir dir;
  const std::string text =
      "{\"a\":1,\"b\":[\n"                  // cut: the next line would close it
      "]}\n"
      "{\"a\":[1,2,3],\"b\":{\"c\":\"]]}}\"}}\n"
      "{\"b\":[{}],\"a\":12\n"              // cut after a number
      "345}\n"
      "{\"a\":tru\n"                         // cut inside an atom
      "e}\n"
      "{\"a\":\"x\",\"b\":[[[[[[]]]]]]}\n"
      "{\"a\":1}\n"
      "{\"a\":-0.5e3}";                      // the last line, without a newline
  const std::string path = dir.file("cuts.ndjson", text);
  const run_outcome reference = run({"get", "--lines", "--no-validate", "/a", path});
  EXPECT_EQ(reference.status, 1);
  EXPECT_EQ(reference.out, "[1,2,3]\n\"x\"\n1\n-500.0\n");
  for (const char* chunk : {"1", "5", "16", "64", "100", "1000"}) {
    SCOPED_TRACE(std::string("chunk ") + chunk);
    const run_outcome from_file = run({"get", "--lines", "--no-validate", "/a", path}, "", chunk);
    EXPECT_EQ(from_file.out, reference.out);
    EXPECT_EQ(from_file.err, reference.err);
    const run_outcome from_pipe = run({"get", "--lines", "--no-validate", "/a"}, text, chunk);
    EXPECT_EQ(from_pipe.out, reference.out);
    EXPECT_EQ(from_pipe.status, reference.status);
  }
}

// ---- --stream in chunks ----

TEST(CliStream, ChunkBoundariesChangeNothing) {
  TARNWICK_REQUIRE_TOOL();
  // Documents that span lines, a few longer than the smaller chunks, scalar
  // documents back to back.
  std::string stream;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    // Every 13th document asks for size 2500, more than all but the largest chunk below; the
    // others ask for 43 to 400.
    stream += tarnwick_test::random_json(seed, seed % 13 == 0 ? 2500 : 40 + seed * 3);
    // Four kinds of separator take turns, the last of them being none at all.
    stream += seed % 4 == 0 ? "\n" : seed % 4 == 1 ? " " : seed % 4 == 2 ? "\r\n\n" : "";
    if (seed % 9 == 0) stream += "12 \"s\" true\n";
  }
  // Documents with nothing between them.
  for (uint64_t seed = 200; seed <= 260; ++seed) {
    std::string doc = tarnwick_test::random_json(seed, 60 + seed % 50);
    std::string compact(doc.size(), '\0');
    size_t len = 0;
    ASSERT_EQ(tarnwick::minify(doc.data(), doc.size(), compact.data(), len), tarnwick::SUCCESS);
    compact.resize(len);
    // Scalars are wrapped in brackets, because two numbers with nothing between them, such as 12
    // and 34, would read as 1234.
    stream += compact[0] == '[' || compact[0] == '{' ? compact : "[" + compact + "]";
  }
  for (const char* command : {"minify", "format", "validate"}) {
    // The run with the large chunk is the reference for the smaller ones.
    const run_outcome whole = run({command, "--stream"}, stream, "1048576");
    EXPECT_EQ(whole.status, 0) << whole.err;
    for (const char* chunk : {"1", "50", "333", "4000"}) {
      SCOPED_TRACE(std::string(command) + ", chunk " + chunk);
      const run_outcome r = run({command, "--stream"}, stream, chunk);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(r.out == whole.out);
      EXPECT_EQ(r.err, "");
    }
  }
  // A fault after many documents: the same documents before it, the same
  // message.
  for (const std::string& fault : {std::string("{\"a\": [1, 2,, 3]}"), std::string("[\"open"),
                                   std::string("{\"a\": \"\xC3(\"}"), std::string("[1, 2")}) {
    // More text follows the fault, so it does not sit at the end of the input. After `[1, 2` the
    // `[4]` stands where a comma or a bracket is due, and after `["open` the newline falls inside
    // the string.
    const std::string broken = stream + "\n" + fault + "\n[4]\n";
    const run_outcome whole = run({"minify", "--stream"}, broken, "1048576");
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("document "), std::string::npos);
    for (const char* chunk : {"1", "77", "1000"}) {
      SCOPED_TRACE(fault + ", chunk " + chunk);
      const run_outcome r = run({"minify", "--stream"}, broken, chunk);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out == whole.out);
      // Equal messages mean that document, line and column are counted from the start of the input
      // and not from the start of a chunk.
      EXPECT_EQ(r.err, whole.err);
    }
  }
}

}  // namespace
