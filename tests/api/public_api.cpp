// Every public function of every public header, called from a program linked
// against the shared library alone (not the library's objects): a
// declaration whose definition is not exported fails this program's link,
// in the build, before a host meets it. Each call also checks one thing the
// function promises, so that the program is a smoke test of the shared
// library as installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/tarnwick.h"

namespace {

using namespace tarnwick;

// Shared by the element view and lazy reader tests, which assert its shape: seven members, four
// sizes and the exact source text of "sizes", spaces included. The values sit on edges:
// 18446744073709551615 is 2^64 - 1, which fits uint64_t but not int64_t, "big" has thirty digits
// and fits neither, and the key "a/b" holds the character that separates steps in a JSON Pointer.
// A change here must be carried into both tests.
const char kDocument[] =
    R"({"name": "tw", "sizes": [1, -2, 3.5, 18446744073709551615], "ok": true, "no": false,)"
    R"( "none": null, "nested": {"a/b": ["x"]}, "big": 123456789012345678901234567890})";

TEST(public_api, errors) {
  EXPECT_STREQ(error_message(NO_SUCH_FIELD),
               "NO_SUCH_FIELD: The JSON field referenced does not exist in this object.");
  EXPECT_STREQ(tarnwick_error(SUCCESS).what(), "SUCCESS: No error");
  // The table is indexed by the error code itself, so each entry has to sit at the position its
  // own code names; an entry out of order would show up here as a mismatch.
  EXPECT_EQ(internal::error_codes[PARSER_IN_USE].code, PARSER_IN_USE);
  // Set only inside the handler, so the test fails both when nothing is thrown and when the
  // exception carries another code.
  bool caught = false;
  try {
    tarnwick_result<int64_t>{0, INCORRECT_TYPE}.value_or_throw();
  } catch (const tarnwick_error& e) {
    caught = e.error() == INCORRECT_TYPE;
  }
  EXPECT_TRUE(caught);
}

TEST(public_api, kernels_minify_and_utf8) {
  const internal::available_implementation_list& kernels = get_available_implementations();
  EXPECT_GE(kernels.size(), 1u);
  EXPECT_EQ(std::distance(kernels.begin(), kernels.end()), static_cast<ptrdiff_t>(kernels.size()));
  // Looked up by name. The null check below is an ASSERT because the pointer is dereferenced from
  // there to the end of the test.
  const implementation* fallback = kernels["fallback"];
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name(), "fallback");
  EXPECT_FALSE(fallback->description().empty());
  EXPECT_EQ(fallback->required_instruction_sets(), 0u);
  EXPECT_TRUE(fallback->supported_by_runtime_system());
  EXPECT_NE(kernels.detect_best_supported(), nullptr);
  EXPECT_NE(internal::get_unsupported_singleton(), nullptr);
  EXPECT_NE(builtin_implementation(), nullptr);
  const implementation* active = get_active_implementation().load();
  ASSERT_NE(active, nullptr);

  const std::string text = " [ 1 , \"a b\" ] ";
  // Minifying only drops whitespace outside strings, so the text never outgrows its input: 15
  // bytes become 9 here, and the space inside "a b" stays. The result is not terminated, so
  // out_len marks its end.
  std::vector<char> out(text.size() + TARNWICK_PADDING);
  size_t out_len = 0;
  ASSERT_EQ(minify(text.data(), text.size(), out.data(), out_len), SUCCESS);
  EXPECT_EQ(std::string(out.data(), out_len), "[1,\"a b\"]");
  // Five bytes, four characters: C3 A9 is one two-byte sequence. The next check passes C3 alone, a
  // lead byte with no continuation byte, which is invalid UTF-8.
  EXPECT_TRUE(validate_utf8("caf\xc3\xa9", 5));
  EXPECT_FALSE(validate_utf8("\xc3", 1));
  // The descriptor's own operations, through its parser object.
  std::unique_ptr<internal::dom_parser_implementation> object;
  ASSERT_EQ(fallback->create_dom_parser_implementation(64, 8, object), SUCCESS);
  const padded_string input("[1]");
  EXPECT_EQ(object->stage1(reinterpret_cast<const uint8_t*>(input.data()), input.size(), whole_input),
            SUCCESS);
  // One each for the opening bracket, the number and the closing bracket. A scalar counts by its
  // first byte, and this count then sizes the document that stage2 fills.
  EXPECT_EQ(object->structural_count, 3u);
  // The rest of the parser object's operations.
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  dom::document doc;
  ASSERT_EQ(doc.allocate(input.size(), object->structural_count), SUCCESS);
  EXPECT_EQ(object->stage2(doc), SUCCESS);
  EXPECT_EQ(doc.root().at(0).get<int64_t>().value, 1);
  EXPECT_EQ(object->set_capacity(1024), SUCCESS);
  EXPECT_EQ(object->set_max_depth(16), SUCCESS);
  // Takes the bytes again and needs no separate stage1 call, unlike the stage2 call above, which
  // works from what stage1 left in the object.
  EXPECT_EQ(object->parse(bytes, input.size(), doc), SUCCESS);
  const padded_string two("1 2");
  ASSERT_EQ(object->stage1(reinterpret_cast<const uint8_t*>(two.data()), two.size(), stream_last_batch),
            SUCCESS);
  ASSERT_EQ(doc.allocate(two.size(), object->structural_count), SUCCESS);
  // Builds one document per call. The input holds two roots, so the document's root is 1 after
  // this call and the 2 is still waiting.
  EXPECT_EQ(object->stage2_next(doc), SUCCESS);
  EXPECT_EQ(doc.root().get<int64_t>().value, 1);
  const padded_string escaped("a\\u00e9\"");
  uint8_t unescaped[8 + 64];
  const uint8_t* const src = reinterpret_cast<const uint8_t*>(escaped.data());
  EXPECT_EQ(object->parse_string(src, unescaped, false) - unescaped, 3);
  EXPECT_EQ(object->parse_wobbly_string(src, unescaped) - unescaped, 3);
  uint64_t words[2];
  // The trailing space ends the number. Its value is read from the second word, which is unsigned,
  // hence the cast back to int64_t before comparing with -12.
  const padded_string number("-12 ");
  EXPECT_EQ(object->parse_number(reinterpret_cast<const uint8_t*>(number.data()), words), SUCCESS);
  EXPECT_EQ(static_cast<int64_t>(words[1]), -12);
  EXPECT_TRUE(fallback->validate_utf8("ok", 2));
  uint8_t fallback_out[8 + TARNWICK_PADDING];
  size_t fallback_len = 0;
  EXPECT_EQ(fallback->minify(reinterpret_cast<const uint8_t*>("[ 1 ]"), 5, fallback_out, fallback_len),
            SUCCESS);
  EXPECT_EQ(fallback_len, 3u);
}

TEST(public_api, c_interface) {
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  ASSERT_NE(ctx, nullptr);
  uint32_t positions[8];
  uint32_t count = 0;
  EXPECT_EQ(tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>("[1, 2]"), 0, 6, positions, 8,
                                &count),
            0);
  // Brackets, comma and both numbers count, at offsets 0, 1, 2, 4 and 5; the space at 3 does not.
  // The array of eight leaves room to spare.
  EXPECT_EQ(count, 5u);
  EXPECT_STREQ(tarnwick_stage1_error_message(0), "SUCCESS: No error");
  tarnwick_stage1_destroy(ctx);
}

TEST(public_api, padded_string_and_locate) {
  padded_string a(std::string_view("abc"));
  // The explicit length wins over the literal's terminator: only the first two of three characters
  // are taken.
  padded_string b("xyz", 2);
  padded_string c(size_t{4});
  EXPECT_EQ(a.view(), "abc");
  EXPECT_EQ(b.view(), "xy");
  EXPECT_EQ(c.size(), 4u);
  padded_string moved(std::move(a));
  EXPECT_EQ(moved.view(), "abc");
  b = std::move(moved);
  EXPECT_EQ(b.view(), "abc");
  const text_location at = locate("a\nbc", 4, 3);
  EXPECT_EQ(at.line, 2u);
  EXPECT_EQ(at.column, 2u);
}

TEST(public_api, element_view) {
  parser p;
  p.set_keep_big_integers(true);
  EXPECT_TRUE(p.keep_big_integers());
  EXPECT_NE(p.kernel(), nullptr);
  EXPECT_EQ(p.max_depth(), 1024u);
  EXPECT_EQ(p.max_capacity(), 0xFFFFFFFFu);
  const padded_string input(std::string_view{kDocument});
  const tarnwick_result<dom::element> root = p.parse(input);
  ASSERT_EQ(root.error, SUCCESS);
  EXPECT_EQ(root.value.kind(), dom::kind_object);
  EXPECT_EQ(root["name"].get<std::string_view>().value, "tw");
  const dom::array sizes = root["sizes"].get<dom::array>().value;
  EXPECT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes.at(1).value.as_int64().value, -2);
  // In a JSON Pointer "~1" stands for "/", so the steps are "nested", then the key "a/b", then
  // element 0. This call goes through the result wrapper and the next through the bare element, so
  // both forms of at_pointer() are linked.
  EXPECT_EQ(root.at_pointer("/nested/a~1b/0").get<std::string_view>().value, "x");
  EXPECT_EQ(root.value.at_pointer("/sizes/3").get<uint64_t>().value, 18446744073709551615ull);
  const dom::object object = root.value.as_object().value;
  EXPECT_EQ(object.size(), 7u);
  EXPECT_EQ(object.find_field("ok").value.as_bool().value, true);
  EXPECT_EQ(root.value.find_field("none").value.is_null(), true);
  EXPECT_EQ(root["sizes"].at(2).get<double>().value, 3.5);
  // A big integer read as a double goes through the library.
  EXPECT_EQ(root["big"].get<double>().value, 123456789012345678901234567890.0);
  // The root's next index names the last word of the tape, so the length is one more than that.
  EXPECT_EQ(p.current_document().tape_length(), p.current_document().root().next_index() + 1);

  // The comma promises another element that never comes. error_location() is asked straight after,
  // while this failure is still the parser's latest parse.
  EXPECT_EQ(p.parse("[1,", 3).error, TAPE_ERROR);
  EXPECT_EQ(p.error_location().line, 1u);

  // Streams.
  const padded_string lines("1 [2] {\"a\": 3}");
  size_t documents = 0;
  // The stream reads from `lines`, which therefore has to outlive it. The input is 14 bytes, well
  // inside one batch of 64.
  document_stream stream = p.parse_stream(lines, 64);
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    EXPECT_EQ((*it).error, SUCCESS);
    ++documents;
  }
  EXPECT_EQ(documents, 3u);

  // Moving parsers moves their settings and buffers.
  parser other(get_available_implementations()["fallback"], 1 << 20, 16);
  const padded_string flag("{\"ok\": true}");
  EXPECT_EQ(other.parse(flag).error, SUCCESS);
  parser moved(std::move(other));
  EXPECT_EQ(moved.parse(flag)["ok"].get<bool>().value, true);
  parser assigned;
  assigned = std::move(moved);
  // The depth limit of 16 has travelled from `other` through `moved` and replaced the 1024 that a
  // default parser starts with.
  EXPECT_EQ(assigned.max_depth(), 16u);
}

TEST(public_api, documents) {
  dom::document doc;
  ASSERT_EQ(doc.allocate(100, 10), SUCCESS);
  EXPECT_GE(doc.tape_capacity(), 15u);
  dom::document moved(std::move(doc));
  EXPECT_GE(moved.string_capacity(), 64u);
  dom::document assigned;
  assigned = std::move(moved);
  assigned.clear();
  // clear() has to release the buffers, not just empty them: the capacity itself drops to zero.
  EXPECT_EQ(assigned.tape_capacity(), 0u);
}

TEST(public_api, writers_and_numbers) {
  parser p;
  const padded_string input(std::string_view(R"({"a": [1, 2.5, "x\n"], "b": {}})"));
  const auto root = p.parse(input);
  ASSERT_EQ(root.error, SUCCESS);
  EXPECT_EQ(to_json(root), R"({"a":[1,2.5,"x\n"],"b":{}})");
  EXPECT_EQ(to_json(root.value), to_json(root));
  std::string appended = "> ";
  // Appends after what the string already holds. writer::value(dom::element) depends on this,
  // since it hands its partly written output string to the same function.
  to_json(root.value, appended);
  EXPECT_EQ(appended, "> " + to_json(root));
  std::ostringstream os;
  os << root.value;
  EXPECT_EQ(os.str(), to_json(root));

  const std::string pretty = fractured_json(root);
  EXPECT_EQ(pretty, fractured_json(root.value, fractured_json_options()));
  EXPECT_EQ(fractured_json(root["a"].get<dom::array>().value), "[ 1, 2.5, \"x\\n\" ]");
  EXPECT_EQ(fractured_json(root["b"].get<dom::object>().value), "{}");
  // The text in pieces, to a stream and to a callable.
  std::ostringstream streamed;
  fractured_json(root, streamed, fractured_json_options());
  std::string pieces;
  // How the text is cut into pieces is left open; only their concatenation has to equal the text
  // returned whole.
  fractured_json(root.value, [&](std::string_view piece) { pieces += piece; });
  EXPECT_EQ(streamed.str(), pretty);
  EXPECT_EQ(pieces, pretty);

  char digits[32];
  // Returns the end of the text and writes no terminator, so the string is built from the pair of
  // pointers.
  char* end = internal::to_chars(digits, digits + sizeof digits, 0.1);
  EXPECT_EQ(std::string(digits, end), "0.1");
  EXPECT_EQ(internal::from_chars("2.5"), 2.5);
  const char* text = "1.25e1";
  EXPECT_EQ(internal::from_chars(text, text + 6), 12.5);
  const char* cursor = "1.5";
  internal::decimal d = internal::parse_decimal(cursor);
  EXPECT_EQ(d.digit_count, 2u);
  const char* bounded = "25";
  internal::decimal e = internal::parse_decimal(bounded, bounded + 2);
  internal::decimal_left_shift(e, 1);   // 50
  internal::decimal_right_shift(e, 2);  // 12.5
  EXPECT_EQ(internal::round(e), 12u);   // halves round to even
  internal::decimal f = internal::parse_decimal(text = "0.5");
  const internal::adjusted_mantissa m = internal::compute_float<internal::binary_format<double>>(f);
  // 0.5 is 1.0 times 2^-1, and a double stores its exponent with a bias of 1023, which gives 1022.
  EXPECT_EQ(m.exponent_field, 1022);
  EXPECT_TRUE(internal::is_integer('7'));
  EXPECT_EQ(internal::power_of_ten[3], 1000.0);
  EXPECT_NE(internal::power_of_five_128[0], 0u);
  EXPECT_EQ(internal::structural_or_whitespace[uint8_t{','}], 1);
  EXPECT_EQ(internal::structural_or_whitespace_negated[uint8_t{','}], 0);
  EXPECT_EQ(internal::digit_to_val32[static_cast<unsigned char>('a')], 10u);
}

TEST(public_api, writer) {
  parser p;
  const padded_string input("{\"x\": [1]}");
  const auto root = p.parse(input);
  ASSERT_EQ(root.error, SUCCESS);
  writer w;
  w.reserve(64);
  // A failure sticks: once a call fails, the later ones in the chain write nothing and keep the
  // first error, so one look at error() afterwards covers them all. Each key() leaves the writer
  // waiting for a value, and each value, the nested array included, returns it to expecting a key,
  // which is where the commas come from.
  w.start_object()
      .key("b").value(true)
      .key("d").value(0.5)
      .key("s").value(std::string_view("a\"b"))
      .key("n").value(nullptr)
      .key("i").value_int64(-3)
      .key("u").value_uint64(18446744073709551615ull)
      .key("e").value(root.value)
      .key("r").raw_json("[2]")
      .key("a").start_array().value(int64_t{7}).end_array()
      .end_object();
  EXPECT_EQ(w.error(), SUCCESS);
  EXPECT_EQ(w.depth(), 0u);
  const std::string expected =
      R"({"b":true,"d":0.5,"s":"a\"b","n":null,"i":-3,"u":18446744073709551615,"e":{"x":[1]},)"
      R"("r":[2],"a":[7]})";
  // finish() moves the text out of the writer's own string and puts the state back to an empty
  // root, so the same writer can start the next text at once.
  const tarnwick_result<std::string> text = w.finish();
  EXPECT_EQ(text.error, SUCCESS);
  EXPECT_EQ(text.value, expected);
  w.start_array().end_array();
  EXPECT_EQ(w.complete(), SUCCESS);
  EXPECT_EQ(w.view(), "[]");
  w.reset();
  w.start_array();
  // Cuts the string back to where this text began, dropping the open bracket. The error then stays
  // readable until complete() or reset() clears it.
  w.fail(INCORRECT_TYPE);
  EXPECT_EQ(w.error(), INCORRECT_TYPE);
  std::string out = "> ";
  {
    // Writes behind the text already in `out`. complete() must run before the scope ends: the
    // destructor cuts an uncompleted text back to its start, which would leave just "> ".
    writer into(out);
    into.value(int64_t{1});
    EXPECT_EQ(into.complete(), SUCCESS);
  }
  EXPECT_EQ(out, "> 1");
}

TEST(public_api, lazy_reader) {
  lazy::parser reader;
  reader.set_keep_big_integers(true);
  EXPECT_TRUE(reader.keep_big_integers());
  EXPECT_NE(reader.kernel(), nullptr);
  EXPECT_EQ(reader.max_depth(), 1024u);
  EXPECT_EQ(reader.max_capacity(), 0xFFFFFFFFu);
  const padded_string input(std::string_view{kDocument});
  const auto doc = reader.parse(input);
  ASSERT_EQ(doc.error, SUCCESS);
  EXPECT_EQ(doc.kind().value, dom::kind_object);
  EXPECT_EQ(doc["name"].as_string().value, "tw");
  EXPECT_EQ(doc.count().value, 7u);
  // The slice of the input as it was written, spaces after the commas included, where to_json()
  // would give compact text.
  EXPECT_EQ(doc["sizes"].source().value, "[1, -2, 3.5, 18446744073709551615]");
  EXPECT_EQ(doc["sizes"].at(0).as_int64().value, 1);
  EXPECT_EQ(doc["sizes"].at(1).as_double().value, -2.0);
  EXPECT_EQ(doc["sizes"].at(3).as_uint64().value, 18446744073709551615ull);
  EXPECT_EQ(doc["ok"].as_bool().value, true);
  EXPECT_TRUE(doc["none"].is_null());
  EXPECT_EQ(doc.at_pointer("/nested/a~1b/0").get<std::string_view>().value, "x");
  EXPECT_EQ(doc["big"].as_big_integer().value, "123456789012345678901234567890");
  EXPECT_EQ(doc["big"].get<double>().value, 123456789012345678901234567890.0);
  // find_field() takes the plain key, so the slash is not written "~1" as it is in the pointer
  // above.
  EXPECT_EQ(doc["nested"].as_object().value.find_field("a/b").count().value, 1u);
  // Iteration, the checked paths included (a failed array yields its error).
  double total = 0;
  for (lazy::value v : doc["sizes"].as_array()) total += v.get<double>().value;
  // Exact equality holds because both sides add the same numbers in the same order and so round
  // alike: 2.5 disappears next to 2^64, the double nearest to the last element.
  EXPECT_EQ(total, 1 - 2 + 3.5 + 18446744073709551615.0);
  size_t fields = 0;
  for (lazy::field f : doc.as_object()) {
    EXPECT_EQ(f.key().error, SUCCESS);
    EXPECT_EQ(f.unescaped_key().error, SUCCESS);
    EXPECT_EQ(f.value().error, SUCCESS);
    ++fields;
  }
  EXPECT_EQ(fields, 7u);
  for (tarnwick_result<lazy::value> v : doc["missing"].as_array()) EXPECT_EQ(v.error, NO_SUCH_FIELD);
  EXPECT_EQ(doc.at_end(), SUCCESS);
  EXPECT_EQ(doc.validate(), SUCCESS);

  const padded_string two("{\"a\": 1} {\"a\": 2}");
  int64_t sum = 0;
  lazy::document_stream stream = reader.parse_stream(two, 64);
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    // The first document starts at offset 0 and is eight bytes long; after the space the second
    // starts at 9, the largest offset allowed here.
    EXPECT_LE(it.current_offset(), 9u);
    sum += (*it)["a"].get<int64_t>().value;
  }
  EXPECT_EQ(sum, 3);

  lazy::parser other(get_available_implementations()["fallback"], 1 << 20, 16);
  const auto copy = other.parse("[7]", 3);
  lazy::parser moved(std::move(other));
  // Read after its parser was moved from, so moving a parser must leave the documents it handed
  // out readable.
  EXPECT_EQ(copy.at(0).get<int64_t>().value, 7);
  lazy::parser assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.max_depth(), 16u);
}

}  // namespace
