// JSON Pointer lookup: the standard's examples in both forms, malformed
// texts, failing steps, and every value of the corpora found by its own
// pointer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generic/json_pointer.h"
#include "support/test_support.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// A canonical text of an element, for comparing values.
std::string render(const dom::element& e) {
  // Integers, strings, atoms and containers have a text of their own. Other kinds, such as
  // doubles, all come out as "?", so two different values of those kinds would compare equal; give
  // them a case before using them in a lookup table.
  switch (e.kind()) {
    case dom::kind_array: {
      std::string out = "[";
      for (dom::element child : e.get<dom::array>().value) {
        // A size above 1 means that something already follows the opening bracket, so the comma
        // goes before the second and later children only.
        if (out.size() > 1) out += ',';
        out += render(child);
      }
      return out + "]";
    }
    case dom::kind_object: {
      std::string out = "{";
      for (dom::member m : e.get<dom::object>().value) {
        if (out.size() > 1) out += ',';
        // Keys and strings are written as decoded, without escaping them again, so the result is
        // for comparison and need not be valid JSON.
        out += "\"" + std::string(m.key) + "\":" + render(m.value);
      }
      return out + "}";
    }
    case dom::kind_string:
      return "\"" + std::string(e.get<std::string_view>().value) + "\"";
    case dom::kind_int64:
      return std::to_string(e.get<int64_t>().value);
    case dom::kind_bool:
      return e.get<bool>().value ? "true" : "false";
    case dom::kind_null:
      return "null";
    default:
      return "?";
  }
}

// The example document of the JSON Pointer standard.
const char* const rfc_document = R"({
  "foo": ["bar", "baz"],
  "": 0,
  "a/b": 1,
  "c%d": 2,
  "e^f": 3,
  "g|h": 4,
  "i\\j": 5,
  "k\"l": 6,
  " ": 7,
  "m~n": 8
})";

struct lookup_case {
  std::string_view pointer;
  error_code error;
  // Null in failing rows, so it must not be compared with a rendered string there.
  const char* value;  // rendered; for SUCCESS only
};

// Parses the text once and runs each pointer against the same root. strlen() ends the input at the
// first zero byte, so a zero inside a key has to be written as a JSON escape in the text.
void check_lookups(const char* json, const std::vector<lookup_case>& cases) {
  parser p;
  const tarnwick_result<dom::element> root = p.parse(json, std::strlen(json));
  ASSERT_EQ(root.error, SUCCESS);
  for (const lookup_case& c : cases) {
    SCOPED_TRACE(std::string(c.pointer));
    const tarnwick_result<dom::element> got = root.at_pointer(c.pointer);
    EXPECT_EQ(got.error, c.error) << error_message(got.error);
    // Both sides must be SUCCESS: the expected text is null in failing rows, and a lookup that
    // failed unexpectedly has no element to render.
    if (c.error == SUCCESS && got.error == SUCCESS) {
      EXPECT_EQ(render(got.value), c.value);
    }
    // The element's own form agrees with the result's.
    EXPECT_EQ(root.value.at_pointer(c.pointer).error, got.error);
  }
}

// This is what render() gives for the whole example document. The keys i\j and k"l appear with
// their bare backslash and quote because render() does not escape.
const char* const rfc_whole =
    "{\"foo\":[\"bar\",\"baz\"],\"\":0,\"a/b\":1,\"c%d\":2,\"e^f\":3,\"g|h\":4,\"i\\j\":5,"
    "\"k\"l\":6,\" \":7,\"m~n\":8}";

TEST(json_pointer, standard_examples_in_both_forms) {
  check_lookups(rfc_document, {
      {"", SUCCESS, rfc_whole},
      {"/foo", SUCCESS, "[\"bar\",\"baz\"]"},
      {"/foo/0", SUCCESS, "\"bar\""},
      {"/", SUCCESS, "0"},
      {"/a~1b", SUCCESS, "1"},
      {"/c%d", SUCCESS, "2"},
      {"/e^f", SUCCESS, "3"},
      {"/g|h", SUCCESS, "4"},
      {"/i\\j", SUCCESS, "5"},
      {"/k\"l", SUCCESS, "6"},
      {"/ ", SUCCESS, "7"},
      {"/m~0n", SUCCESS, "8"},
      // The same as URI fragments.
      {"#", SUCCESS, rfc_whole},
      {"#/foo", SUCCESS, "[\"bar\",\"baz\"]"},
      {"#/foo/0", SUCCESS, "\"bar\""},
      {"#/", SUCCESS, "0"},
      {"#/a~1b", SUCCESS, "1"},
      {"#/c%25d", SUCCESS, "2"},
      {"#/e%5Ef", SUCCESS, "3"},
      {"#/g%7Ch", SUCCESS, "4"},
      {"#/i%5Cj", SUCCESS, "5"},
      {"#/k%22l", SUCCESS, "6"},
      {"#/%20", SUCCESS, "7"},
      {"#/m~0n", SUCCESS, "8"},
      // Percent escapes are undone before the pointer is read: an escaped
      // '/' separates, escaped digits index, escaped "~0" is '~', lower-case
      // hex digits work.
      {"#%2Ffoo%2f1", SUCCESS, "\"baz\""},
      {"#/foo/%31", SUCCESS, "\"baz\""},
      {"#/m~%30n", SUCCESS, "8"},
      {"#/m%7E0n", SUCCESS, "8"},
      {"#/c%25d", SUCCESS, "2"},
      {"/c%25d", NO_SUCH_FIELD, nullptr},
  });
}

// Syntax is settled before the document is consulted, in two stages: percent escapes of a '#' form
// first, then the pointer itself. That is why "#x%zz" reports the bad escape and not the missing
// '/', and why "#/m~%32n" fails as a pointer: it decodes to "/m~2n", and ~ may only be followed by
// 0 or 1.
TEST(json_pointer, malformed_texts_fail_before_any_step) {
  check_lookups(rfc_document, {
      {"foo", INVALID_JSON_POINTER, nullptr},
      {" /foo", INVALID_JSON_POINTER, nullptr},
      {"~0", INVALID_JSON_POINTER, nullptr},
      {"/~", INVALID_JSON_POINTER, nullptr},
      {"/m~2n", INVALID_JSON_POINTER, nullptr},
      {"/m~", INVALID_JSON_POINTER, nullptr},
      {"/foo~/0", INVALID_JSON_POINTER, nullptr},
      // Checked whole: a missing first step does not hide a later fault.
      {"/nothing/~x", INVALID_JSON_POINTER, nullptr},
      {"#foo", INVALID_JSON_POINTER, nullptr},
      {"#%20/foo", INVALID_JSON_POINTER, nullptr},
      {"#/m~%32n", INVALID_JSON_POINTER, nullptr},
      {"#/%", INVALID_URI_FRAGMENT, nullptr},
      {"#/%2", INVALID_URI_FRAGMENT, nullptr},
      {"#/%g0", INVALID_URI_FRAGMENT, nullptr},
      {"#/%0g", INVALID_URI_FRAGMENT, nullptr},
      {"#/foo/%", INVALID_URI_FRAGMENT, nullptr},
      // The percent check comes first.
      {"#x%zz", INVALID_URI_FRAGMENT, nullptr},
      {"#/nothing/%%", INVALID_URI_FRAGMENT, nullptr},
  });
}

TEST(json_pointer, failing_steps) {
  const char* json = R"({"a": [10, [20, 21], {"b": null}], "n": 1, "s": "text", "e": [], "o": {},
                         "": {"": "empty keys"}, "a\u0000b": "zero", "d": 1, "d": 2})";
  // Whether a token is a valid index is judged only at an array, since "01" or "" is a fine object
  // key. There, digits without a leading zero are an index, and "-" stands for the place after the
  // last element, so it is out of bounds by definition. An index too large for 64 bits must also
  // end out of bounds; if it wrapped around, it could hit a real element.
  check_lookups(json, {
      {"/a/0", SUCCESS, "10"},
      {"/a/1/1", SUCCESS, "21"},
      {"/a/2/b", SUCCESS, "null"},
      {"//", SUCCESS, "\"empty keys\""},
      {std::string_view("/a\0b", 4), SUCCESS, "\"zero\""},
      {"#/a%00b", SUCCESS, "\"zero\""},
      {"/d", SUCCESS, "1"},
      {"/x", NO_SUCH_FIELD, nullptr},
      {"/a/2/c", NO_SUCH_FIELD, nullptr},
      {"/o/", NO_SUCH_FIELD, nullptr},
      {"/A", NO_SUCH_FIELD, nullptr},
      {"/a/3", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/a/1/2", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/e/0", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/a/-", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/e/-", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/a/99999999999999999999999999", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/a/18446744073709551615", INDEX_OUT_OF_BOUNDS, nullptr},
      {"/a/01", INVALID_JSON_POINTER, nullptr},
      {"/a/00", INVALID_JSON_POINTER, nullptr},
      {"/a/", INVALID_JSON_POINTER, nullptr},
      {"/a/+1", INVALID_JSON_POINTER, nullptr},
      {"/a/-1", INVALID_JSON_POINTER, nullptr},
      {"/a/1a", INVALID_JSON_POINTER, nullptr},
      {"/a/ 1", INVALID_JSON_POINTER, nullptr},
      {"/a/--", INVALID_JSON_POINTER, nullptr},
      {"/n/0", INCORRECT_TYPE, nullptr},
      {"/s/x", INCORRECT_TYPE, nullptr},
      {"/a/2/b/c", INCORRECT_TYPE, nullptr},
      // The step that fails decides, whatever follows.
      {"/x/0/y", NO_SUCH_FIELD, nullptr},
      {"/a/7/y", INDEX_OUT_OF_BOUNDS, nullptr},
  });
  // A failed result passes its own error on.
  EXPECT_EQ((tarnwick_result<dom::element>{dom::element(), DEPTH_ERROR}.at_pointer("/a").error),
            DEPTH_ERROR);
  // Even a malformed pointer does not replace the error already in the result: the earlier failure
  // wins over INVALID_JSON_POINTER.
  EXPECT_EQ((tarnwick_result<dom::element>{dom::element(), DEPTH_ERROR}.at_pointer("bad").error),
            DEPTH_ERROR);
}

// The reader on its own, as other front ends use it.
TEST(json_pointer, reader_tokens_and_decoding) {
  struct case_t {
    std::string_view text;
    std::vector<std::string> tokens;
  };
  // Percent escapes are undone before the text is split, so "#/a%2Fb/%7e1" reads as "/a/b/~1" and
  // gives three tokens. Tilde escapes are undone after the split and only once: "c~01" becomes
  // "c~1" and does not go on to "c/".
  const case_t cases[] = {
      {"", {}},
      {"#", {}},
      {"/", {""}},
      {"//", {"", ""}},
      {"/a~1b/~0/c~01", {"a/b", "~", "c~1"}},
      {"#/a%2Fb/%7e1", {"a", "b", "/"}},
      {"#%2F%2F", {"", ""}},
      {"#/%C3%A9t%c3%a9", {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    internal::json_pointer_reader reader(c.text);
    ASSERT_EQ(reader.error(), SUCCESS);
    std::vector<std::string> got;
    internal::pointer_token token;
    while (reader.next(token)) {
      // Decoding never makes a token longer, since ~0 and ~1 each shrink to one byte, so a buffer
      // of the raw size is enough. decode() returns the length written, and the string is cut to
      // it.
      std::string decoded(token.raw().size(), '\0');
      decoded.resize(token.decode(decoded.data()));
      EXPECT_TRUE(token.equals(decoded));
      // A longer text and one missing its first byte must both differ, so equals() cannot settle
      // for a matching prefix or a matching tail.
      EXPECT_FALSE(token.equals(decoded + "x"));
      // substr(1) throws on an empty string, and empty tokens do occur here, as in "/".
      if (!decoded.empty()) {
        EXPECT_FALSE(token.equals(decoded.substr(1)));
      }
      EXPECT_EQ(token.escaped(), decoded != token.raw());
      got.push_back(decoded);
    }
    EXPECT_EQ(got, c.tokens);
  }
}

// ---- Corpora: every value found by its own pointer ----

using tarnwick_test::escape_token;

// The fragment form: every byte but letters and digits percent-encoded,
// separators too when `escape_separators`.
std::string fragment_of(std::string_view pointer, bool escape_separators) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "#";
  for (char c : pointer) {
    // The byte is made unsigned before it is shifted; where char is signed, a UTF-8 byte such as
    // 0xC3 would be negative and index outside the hex digits.
    const uint8_t b = static_cast<uint8_t>(c);
    // '~' passes through unchanged, so pointer escapes survive into the fragment. "/a b" becomes
    // "#/a%20b", or "#%2Fa%20b" when separators are escaped too.
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
        (b == '/' && !escape_separators) || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// Checks every value below `e` (whose pointer is `path`); counts them.
void check_every_value(const dom::element& root, const dom::element& e, const std::string& path,
                       size_t& count, size_t& failures) {
  ++count;
  // The running count also picks the form to test: multiples of 3 use a fragment, and of those the
  // even ones escape the separators as well. Values 3 and 9 get "#/...", 6 and 12 get "#%2F...",
  // and the rest use the plain pointer.
  const bool use_fragment = count % 3 == 0;
  const std::string pointer = use_fragment ? fragment_of(path, count % 2 == 0) : path;
  const tarnwick_result<dom::element> found = root.at_pointer(pointer);
  // Tape indexes are compared, not contents, so an equal value elsewhere in the document does not
  // pass. The increment sits behind the && and runs only on a mismatch: all failures are counted,
  // but only the first five are printed.
  if ((found.error != SUCCESS || found.value.tape_index != e.tape_index) && ++failures <= 5) {
    ADD_FAILURE() << "pointer " << pointer << ": " << error_message(found.error) << ", tape index "
                  << found.value.tape_index << " instead of " << e.tape_index;
  }
  if (e.is_array()) {
    size_t i = 0;
    for (dom::element child : e.get<dom::array>().value) {
      check_every_value(root, child, path + "/" + std::to_string(i++), count, failures);
    }
  } else if (e.is_object()) {
    dom::object o = e.get<dom::object>().value;
    for (auto it = o.begin(); it != o.end(); ++it) {
      // Duplicate keys: a pointer names the first one only.
      if (o.find_field(it->key).value.tape_index != it->value.tape_index) continue;
      // The key is escaped before it joins the path; a '/' in it would otherwise split the token,
      // and a '~' would start an escape.
      check_every_value(root, it->value, path + "/" + escape_token(it->key), count, failures);
    }
  }
}

TEST(json_pointer, every_value_of_the_corpora_is_found_by_its_pointer) {
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> files;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    files.push_back(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
  }
  for (const std::string& dir : {tarnwick_test::data_path("benchmark-corpus/jsonchecker"),
                                 tarnwick_test::data_path("benchmark-corpus/roundtrip"),
                                 tarnwick_test::data_path("json-test-suite/test_parsing")}) {
    for (const std::string& f : tarnwick_test::list_files(dir)) files.push_back(f);
  }
  parser p;
  p.set_keep_big_integers(true);
  size_t documents = 0;
  for (const std::string& file : files) {
    const auto text = tarnwick_test::read_file(file);
    // Unreadable files are passed over without a failure, as are those that do not parse, so the
    // final check on the number of documents is what keeps this test from passing with nothing
    // examined.
    if (!text) continue;
    const tarnwick_result<dom::element> root = p.parse(text->data(), text->size());
    if (root.error != SUCCESS) continue;  // the files that must fail
    SCOPED_TRACE(file);
    size_t count = 0, failures = 0;
    // The walk starts with an empty path, which names the root itself, so the root counts as the
    // first value.
    check_every_value(root.value, root.value, "", count, failures);
    EXPECT_EQ(failures, 0u) << "of " << count << " values";
    ++documents;
  }
  EXPECT_GT(documents, 100u);
}

}  // namespace
