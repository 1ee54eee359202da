/*
 * Checks the library's error table, the lookup of a text by code, the exception type and the
 * value/error pair against texts typed out by hand. One array of expected rows, kept in numeric
 * order of the codes, drives the main test: the loop index serves as the expected code value and
 * as the index into the library's table. The other tests pin down blanks that an edit could drop,
 * codes outside the table, and the two ways a caller meets an error, as a returned pair or as a
 * thrown exception.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarnwick/error.h"

namespace {

using tarnwick::error_code;

// One expected row. The name is kept apart from the message so that the prefix check can be built
// from it, and it also labels a failing row in the test output.
struct message_case {
  error_code code;
  const char* name;
  const char* message;
};

// Written out independently of the table so that a drifting text is caught.
const message_case expected_messages[] = {
    {tarnwick::SUCCESS, "SUCCESS", "SUCCESS: No error"},
    {tarnwick::CAPACITY, "CAPACITY", "CAPACITY: This parser can't support a document that big"},
    {tarnwick::MEMALLOC, "MEMALLOC",
     "MEMALLOC: Error allocating memory, we're most likely out of memory"},
    {tarnwick::TAPE_ERROR, "TAPE_ERROR",
     "TAPE_ERROR: The JSON document has an improper structure: missing or superfluous commas, "
     "braces, missing keys, etc.  This is a fatal and unrecoverable error."},
    {tarnwick::DEPTH_ERROR, "DEPTH_ERROR",
     "DEPTH_ERROR: The JSON document was too deep (too many nested objects and arrays)"},
    {tarnwick::STRING_ERROR, "STRING_ERROR", "STRING_ERROR: Problem while parsing a string"},
    {tarnwick::T_ATOM_ERROR, "T_ATOM_ERROR",
     "T_ATOM_ERROR: Problem while parsing an atom starting with the letter 't'"},
    {tarnwick::F_ATOM_ERROR, "F_ATOM_ERROR",
     "F_ATOM_ERROR: Problem while parsing an atom starting with the letter 'f'"},
    {tarnwick::N_ATOM_ERROR, "N_ATOM_ERROR",
     "N_ATOM_ERROR: Problem while parsing an atom starting with the letter 'n'"},
    {tarnwick::NUMBER_ERROR, "NUMBER_ERROR", "NUMBER_ERROR: Problem while parsing a number"},
    {tarnwick::BIGINT_ERROR, "BIGINT_ERROR",
     "BIGINT_ERROR: Big integer value that cannot be represented using 64 bits"},
    {tarnwick::UTF8_ERROR, "UTF8_ERROR", "UTF8_ERROR: The input is not valid UTF-8"},
    {tarnwick::UNINITIALIZED, "UNINITIALIZED", "UNINITIALIZED: Uninitialized"},
    {tarnwick::EMPTY, "EMPTY", "EMPTY: no JSON found"},
    {tarnwick::UNESCAPED_CHARS, "UNESCAPED_CHARS",
     "UNESCAPED_CHARS: Within strings, some characters must be escaped, we found unescaped "
     "characters"},
    {tarnwick::UNCLOSED_STRING, "UNCLOSED_STRING",
     "UNCLOSED_STRING: A string is opened, but never closed."},
    {tarnwick::UNSUPPORTED_ARCHITECTURE, "UNSUPPORTED_ARCHITECTURE",
     "UNSUPPORTED_ARCHITECTURE: tarnwick does not have an implementation supported by this CPU "
     "architecture. Please report this error to the core team as it should never happen."},
    {tarnwick::INCORRECT_TYPE, "INCORRECT_TYPE",
     "INCORRECT_TYPE: The JSON element does not have the requested type."},
    {tarnwick::NUMBER_OUT_OF_RANGE, "NUMBER_OUT_OF_RANGE",
     "NUMBER_OUT_OF_RANGE: The JSON number is too large or too small to fit within the requested "
     "type."},
    {tarnwick::INDEX_OUT_OF_BOUNDS, "INDEX_OUT_OF_BOUNDS",
     "INDEX_OUT_OF_BOUNDS: Attempted to access an element of a JSON array that is beyond its "
     "length."},
    {tarnwick::NO_SUCH_FIELD, "NO_SUCH_FIELD",
     "NO_SUCH_FIELD: The JSON field referenced does not exist in this object."},
    {tarnwick::IO_ERROR, "IO_ERROR", "IO_ERROR: Error reading the file."},
    {tarnwick::INVALID_JSON_POINTER, "INVALID_JSON_POINTER",
     "INVALID_JSON_POINTER: Invalid JSON pointer syntax."},
    {tarnwick::INVALID_URI_FRAGMENT, "INVALID_URI_FRAGMENT",
     "INVALID_URI_FRAGMENT: Invalid URI fragment syntax."},
    {tarnwick::UNEXPECTED_ERROR, "UNEXPECTED_ERROR",
     "UNEXPECTED_ERROR: Unexpected error, consider reporting this problem as you may have found a "
     "bug in tarnwick"},
    {tarnwick::PARSER_IN_USE, "PARSER_IN_USE",
     "PARSER_IN_USE: Cannot parse a new document while a document is still in use."},
    {tarnwick::OUT_OF_ORDER_ITERATION, "OUT_OF_ORDER_ITERATION",
     "OUT_OF_ORDER_ITERATION: Objects and arrays can only be iterated when they are first "
     "encountered."},
    {tarnwick::INSUFFICIENT_PADDING, "INSUFFICIENT_PADDING",
     "INSUFFICIENT_PADDING: tarnwick requires the input JSON string to have at least "
     "TARNWICK_PADDING extra bytes allocated, beyond the string's length. Consider using the "
     "tarnwick::padded_string class if needed."},
    {tarnwick::INCOMPLETE_ARRAY_OR_OBJECT, "INCOMPLETE_ARRAY_OR_OBJECT",
     "INCOMPLETE_ARRAY_OR_OBJECT: JSON document ended early in the middle of an object or array. "
     "This is a fatal and unrecoverable error."},
    {tarnwick::SCALAR_DOCUMENT_AS_VALUE, "SCALAR_DOCUMENT_AS_VALUE",
     "SCALAR_DOCUMENT_AS_VALUE: A JSON document made of a scalar (number, Boolean, null or "
     "string) is treated as a value. Use get_bool(), get_double(), etc. on the document "
     "instead. "},
    {tarnwick::OUT_OF_BOUNDS, "OUT_OF_BOUNDS",
     "OUT_OF_BOUNDS: Attempt to access location outside of document."},
    {tarnwick::TRAILING_CONTENT, "TRAILING_CONTENT",
     "TRAILING_CONTENT: Unexpected trailing content in the JSON input."},
    {tarnwick::OUT_OF_CAPACITY, "OUT_OF_CAPACITY",
     "OUT_OF_CAPACITY: The capacity was exceeded, we cannot allocate enough memory."},
};

TEST(error_codes, table_matches_every_code_byte_for_byte) {
  // Ties the literal 33 used by the loop to the length of the expected array at compile time, so
  // the loop can neither run past the array nor leave new rows unread. A new code therefore needs
  // a row above and a change of both numbers.
  static_assert(sizeof(expected_messages) / sizeof(expected_messages[0]) == 33, "33 codes");
  for (int i = 0; i < 33; i++) {
    const message_case& c = expected_messages[i];
    SCOPED_TRACE(c.name);
    // The position is the code: row 0 must be SUCCESS and row 3 TAPE_ERROR. A row put in the wrong
    // place, or an enumerator inserted in the middle, fails here before the texts are compared.
    EXPECT_EQ(static_cast<int>(c.code), i);
    EXPECT_EQ(tarnwick::internal::error_codes[i].code, c.code);
    EXPECT_STREQ(tarnwick::internal::error_codes[i].message, c.message);
    // Every message starts with its name and ": ", and none ends in a newline.
    std::string msg = tarnwick::internal::error_codes[i].message;
    // Searching backwards from position 0 can match only at index 0, which makes this a
    // starts-with test: it gives 0 on a match and npos otherwise.
    EXPECT_EQ(msg.rfind(std::string(c.name) + ": ", 0), 0u);
    EXPECT_NE(msg.back(), '\n');
    // what() hands out the table's own pointer.
    tarnwick::tarnwick_error a(c.code), b(c.code);
    // EXPECT_EQ on two char pointers compares addresses, unlike EXPECT_STREQ above. An exception
    // that kept its own copy of the same characters would fail here, and so would two exceptions
    // with separate copies on the next line.
    EXPECT_EQ(a.what(), tarnwick::internal::error_codes[i].message);
    EXPECT_EQ(a.what(), b.what());
    EXPECT_EQ(a.error(), c.code);
  }
}

TEST(error_codes, texts_that_are_easy_to_lose) {
  // The two blanks after "etc." belong to the text, and this search fails if they are folded into
  // one.
  EXPECT_NE(std::strstr(tarnwick::internal::error_codes[tarnwick::TAPE_ERROR].message,
                        "etc.  This"),
            nullptr);
  std::string scalar = tarnwick::internal::error_codes[tarnwick::SCALAR_DOCUMENT_AS_VALUE].message;
  // The expected tail is 9 characters long: seven letters, the full stop and a trailing blank.
  // Trimming the message would shift the substring and fail the comparison.
  EXPECT_EQ(scalar.substr(scalar.size() - 9), "instead. ");
}

TEST(error_codes, out_of_range_codes_get_the_unexpected_error_text) {
  const char* unexpected = tarnwick::internal::error_codes[tarnwick::UNEXPECTED_ERROR].message;
  // 33 is the first value past the last code, and -1 covers the negative side, which an upper
  // bound check on a signed value alone would let through. Both lookups must return the very
  // pointer stored for UNEXPECTED_ERROR, not merely equal text.
  EXPECT_EQ(tarnwick::error_message(static_cast<error_code>(33)), unexpected);
  EXPECT_EQ(tarnwick::error_message(static_cast<error_code>(-1)), unexpected);
  EXPECT_STREQ(tarnwick::tarnwick_error(static_cast<error_code>(1000)).what(), unexpected);
}

TEST(error_codes, result_is_a_plain_value_then_error_pair) {
  // The value comes first and the error second, both in the braces and in the structured binding
  // below, so swapping the two would break callers that unpack a result this way.
  tarnwick::tarnwick_result<int> ok{42, tarnwick::SUCCESS};
  auto [value, error] = ok;
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, tarnwick::SUCCESS);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.value_or_throw(), 42);
  tarnwick::tarnwick_result<int> bad{0, tarnwick::NO_SUCH_FIELD};
  // The result is tested directly as a condition here, and one that carries an error must count as
  // false.
  EXPECT_FALSE(bad);
  try {
    (void)bad.value_or_throw();
    // Reached only when value_or_throw() returns normally. FAIL() also leaves the test function,
    // so the checks after the try block are then skipped.
    FAIL() << "expected a throw";
  } catch (const tarnwick::tarnwick_error& e) {
    EXPECT_EQ(e.error(), tarnwick::NO_SUCH_FIELD);
    EXPECT_STREQ(e.what(), "NO_SUCH_FIELD: The JSON field referenced does not exist in this object.");
  }
  // An exception derived from the standard base.
  const std::exception& base = tarnwick::tarnwick_error(tarnwick::SUCCESS);
  // The const reference keeps the temporary exception alive until the end of the test, so what()
  // may still be called here. The call goes through the standard base, as in a handler that
  // catches std::exception.
  EXPECT_STREQ(base.what(), "SUCCESS: No error");
}

}  // namespace
