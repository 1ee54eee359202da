// Mapping between C++ types and JSON: every mapped type goes value ->
// to_json -> parse -> get<T> -> equal through both readers (the element
// view and the lazy reader), and the reading rules (missing, unknown and
// duplicate members, kinds, ranges, fixed sizes) with the JSON Pointer of
// the value that failed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "tarnwick/lazy.h"
#include "tarnwick/mapping.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

namespace shop {

struct tag {
  std::string text;
  // A fixed-size array: the JSON array must hold exactly two numbers, no more and no fewer.
  std::array<int, 2> indices;
  bool operator==(const tag& o) const { return text == o.text && indices == o.indices; }
};
TARNWICK_FIELDS(tag, text, indices)

struct user {
  int64_t id;
  std::string screen_name;
  std::optional<std::string> url;
  bool operator==(const user& o) const {
    return id == o.id && screen_name == o.screen_name && url == o.url;
  }
};
// The member names become the JSON keys, written in the order listed here; a user therefore starts
// with id and ends with url.
TARNWICK_FIELDS(user, id, screen_name, url)

struct post {
  uint64_t id;
  user author;
  std::vector<tag> tags;
  // Being optional, this may be absent from the input; several failing posts below leave it out
  // and must still fail elsewhere.
  std::optional<user> reply_to;
  std::map<std::string, std::vector<int>> counts;
  int grid[2];
  bool operator==(const post& o) const {
    // grid is compared element by element because == on two C arrays would compare their
    // addresses.
    return id == o.id && author == o.author && tags == o.tags && reply_to == o.reply_to &&
           counts == o.counts && grid[0] == o.grid[0] && grid[1] == o.grid[1];
  }
};
TARNWICK_FIELDS(post, id, author, tags, reply_to, counts, grid)

// A type with hooks of its own: an amount of cents written as "12.34".
struct money {
  int64_t cents;
  bool operator==(const money& o) const { return cents == o.cents; }
};

void tarnwick_write(tarnwick::writer& w, const money& m) {
  // Integer division splits off the units, and a remainder below 10 gets a leading zero: 1205
  // gives 12 and 5, so the text is "12.05", not "12.5".
  const std::string text = std::to_string(m.cents / 100) + "." + (m.cents % 100 < 10 ? "0" : "") +
                           std::to_string(m.cents % 100);
  w.value(text);
}

// One template serves both readers.
template <class V>
tarnwick::error_code tarnwick_read(V v, money& m) {
  const auto text = v.template get<std::string_view>();
  if (text.error != tarnwick::SUCCESS) return text.error;
  const size_t dot = text.value.find('.');
  // Exactly two characters must follow the dot. For "1.5" the dot is at 1 and the size is 3, not
  // 4, so the price is rejected as INCORRECT_TYPE.
  if (dot == std::string_view::npos || text.value.size() != dot + 3) return tarnwick::INCORRECT_TYPE;
  // "12.34" gives 12 * 100 + 34 = 1234. The pieces are copied into strings because std::stoll does
  // not take a string_view.
  m.cents = std::stoll(std::string(text.value.substr(0, dot))) * 100 +
            std::stoll(std::string(text.value.substr(dot + 1)));
  return tarnwick::SUCCESS;
}

struct order {
  std::string name;
  money price;
  std::vector<money> extras;
  bool operator==(const order& o) const {
    return name == o.name && price == o.price && extras == o.extras;
  }
};
TARNWICK_FIELDS(order, name, price, extras)

struct tree {
  int value;
  // A vector of the type still being defined, so the mapping has to recurse to whatever depth the
  // data has.
  std::vector<tree> children;
  bool operator==(const tree& o) const { return value == o.value && children == o.children; }
};
TARNWICK_FIELDS(tree, value, children)

struct empty_struct {
  // There is no state to compare, so a round trip of this type only proves that the text is
  // accepted by both readers.
  bool operator==(const empty_struct&) const { return true; }
};
// The member list written by hand, with an empty tuple for no members. The pointer parameter only
// selects the overload by type; its value is not used.
inline constexpr auto tarnwick_fields(const empty_struct*) noexcept { return std::make_tuple(); }

}  // namespace shop

// A type of the global namespace maps the same way.
struct global_point {
  double x;
  double y;
  // Exact comparison of doubles: the written digits must identify the same value when read back.
  bool operator==(const global_point& o) const { return x == o.x && y == o.y; }
};
TARNWICK_FIELDS(global_point, x, y)

namespace {

using tarnwick::error_code;

// Parses `text` with both readers and reads T from the root (or fails the
// test); reports the error and pointer of each.
struct both_readers {
  // The parsers are members so that one pair serves many calls and types, which also checks that
  // nothing from an earlier parse leaks into the next.
  tarnwick::parser dom_parser;
  tarnwick::lazy::parser lazy_parser;
  // Holds the text the lazy document reads from. It is a member, filled before the parse, and must
  // stay unchanged while that document is in use.
  tarnwick::padded_string padded;

  template <class T>
  void expect_reads(const std::string& text, const T& expected) {
    auto doc = dom_parser.parse(text.data(), text.size());
    ASSERT_EQ(doc.error, tarnwick::SUCCESS) << text;
    // Starts with junk so that the check below proves a successful read clears the pointer, rather
    // than leaving it alone.
    std::string pointer = "stale";
    const tarnwick::tarnwick_result<T> d = doc.template get<T>(&pointer);
    EXPECT_EQ(d.error, tarnwick::SUCCESS) << "element view, at " << pointer << ": " << text;
    EXPECT_EQ(pointer, "");
    if (d.error == tarnwick::SUCCESS) {
      EXPECT_TRUE(d.value == expected) << "element view: " << text;
    }

    padded = tarnwick::padded_string(text);
    // The parse result is not checked on its own here; an error in it shows up as the error of get
    // below.
    auto lazy_doc = lazy_parser.parse(padded);
    const tarnwick::tarnwick_result<T> l = lazy_doc.template get<T>(&pointer);
    EXPECT_EQ(l.error, tarnwick::SUCCESS) << "lazy reader, at " << pointer << ": " << text;
    if (l.error == tarnwick::SUCCESS) {
      EXPECT_TRUE(l.value == expected) << "lazy reader: " << text;
    }
  }

  template <class T>
  void expect_fails(const std::string& text, error_code code, const std::string& at) {
    SCOPED_TRACE(text);
    auto doc = dom_parser.parse(text.data(), text.size());
    // The text must be valid JSON, so that the failure expected next comes from the mapping and
    // not from the parser.
    ASSERT_EQ(doc.error, tarnwick::SUCCESS);
    std::string pointer;
    EXPECT_EQ(doc.template get<T>(&pointer).error, code) << "element view";
    EXPECT_EQ(pointer, at) << "element view";
    // The pointer argument is optional, and leaving it out must not change the error.
    EXPECT_EQ(doc.template get<T>().error, code);

    padded = tarnwick::padded_string(text);
    auto lazy_doc = lazy_parser.parse(padded);
    // Cleared so that the lazy reader has to produce the path itself and cannot pass with the one
    // the element view left.
    pointer.clear();
    EXPECT_EQ(lazy_doc.template get<T>(&pointer).error, code) << "lazy reader";
    EXPECT_EQ(pointer, at) << "lazy reader";
  }
};

// Writes the value by two routes, to_json and an explicit writer, which must agree on the text,
// then hands that text to both readers. T needs an operator== for the final comparison.
template <class T>
void round_trip(both_readers& readers, const T& v) {
  const std::string text = tarnwick::to_json(v);
  SCOPED_TRACE(text);
  tarnwick::writer w;
  w.value(v);
  EXPECT_EQ(w.finish().value, text);
  readers.expect_reads(text, v);
}

TEST(mapping, scalars_round_trip) {
  both_readers r;
  round_trip(r, true);
  round_trip(r, false);
  // The integers from here on sit at the limits of their types, where a range check that is off by
  // one would reject them.
  round_trip(r, int8_t{-128});
  round_trip(r, int8_t{127});
  round_trip(r, uint8_t{255});
  round_trip(r, int16_t{-32768});
  round_trip(r, uint16_t{65535});
  round_trip(r, std::numeric_limits<int32_t>::min());
  round_trip(r, std::numeric_limits<uint32_t>::max());
  round_trip(r, std::numeric_limits<int64_t>::min());
  round_trip(r, std::numeric_limits<uint64_t>::max());
  // Needs more than 32 bits, and long long is a distinct type from int64_t on platforms where the
  // latter is long.
  round_trip(r, 12345678901LL);
  round_trip(r, 'x');
  round_trip(r, 0.1);
  round_trip(r, -0.0);
  round_trip(r, 5e-324);
  round_trip(r, 1.7976931348623157e308);
  round_trip(r, 0.1f);
  round_trip(r, 3.0f);
  round_trip(r, std::string());
  // The length is given because the string continues past an embedded NUL, where the constructor
  // taking only a pointer would stop.
  round_trip(r, std::string("quote \" backslash \\ newline \n nul \0 end", 38));
  round_trip(r, std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  round_trip(r, nullptr);
  EXPECT_EQ(tarnwick::to_json("literal"), "\"literal\"");
  // A null C string is written as null, so the writer has to test the pointer before it reads any
  // characters.
  const char* none = nullptr;
  EXPECT_EQ(tarnwick::to_json(none), "null");
  EXPECT_EQ(tarnwick::to_json(std::string_view("view")), "\"view\"");
}

TEST(mapping, containers_round_trip) {
  both_readers r;
  round_trip(r, std::vector<int>{});
  round_trip(r, std::vector<int>{1, -2, 3});
  round_trip(r, std::vector<std::vector<std::string>>{{}, {"a"}, {"b", "c"}});
  // Iterating a vector<bool> yields proxy objects instead of bool references, so it needs its own
  // case.
  round_trip(r, std::vector<bool>{true, false, true});
  round_trip(r, std::array<double, 3>{1.5, -2.25, 0.0});
  round_trip(r, std::array<int, 0>{});
  round_trip(r, std::deque<double>{1.0, 2.5});
  round_trip(r, std::list<std::string>{"x", "y"});
  round_trip(r, std::set<int>{3, 1, 2});
  // The iteration order is unspecified, but the same object is written both times, and set
  // equality ignores order.
  round_trip(r, std::unordered_set<std::string>{"p", "q"});
  round_trip(r, std::map<std::string, int>{});
  round_trip(r, std::map<std::string, int>{{"a", 1}, {"b/c~", 2}});
  round_trip(r, std::unordered_map<std::string, std::vector<int>>{{"k", {1}}, {"l", {}}});
  round_trip(r, std::pair<int, std::string>{7, "seven"});
  round_trip(r, std::tuple<int, bool, std::string>{1, true, "t"});
  round_trip(r, std::tuple<>{});
  round_trip(r, std::optional<int>{});
  round_trip(r, std::optional<int>{4});
  // An empty optional inside an array must keep its place as null; dropping it would shift the
  // later elements.
  round_trip(r, std::vector<std::optional<std::string>>{std::nullopt, "s"});
  // Variant equality also compares the active alternative, so the reader has to choose by JSON
  // kind: 5 as the integer, "five" as the string, [5] as the vector.
  round_trip(r, std::variant<int64_t, std::string, std::vector<int>>{int64_t{5}});
  round_trip(r, std::variant<int64_t, std::string, std::vector<int>>{std::string("five")});
  round_trip(r, std::variant<int64_t, std::string, std::vector<int>>{std::vector<int>{5}});
  // A default-constructed variant holds its first alternative, so this must come back as monostate
  // and not as a double.
  round_trip(r, std::variant<std::monostate, double>{});
  EXPECT_EQ(tarnwick::to_json(std::map<std::string, int>{{"b", 2}, {"a", 1}}), "{\"a\":1,\"b\":2}");
  // C arrays are only written here, since the round trip's == would compare addresses.
  const int c_array[3] = {1, 2, 3};
  EXPECT_EQ(tarnwick::to_json(c_array), "[1,2,3]");
}

TEST(mapping, user_types_round_trip) {
  both_readers r;
  // Mixes an empty and a filled optional, nested structs, an empty vector as a map value and a C
  // array in one value.
  shop::post p{1,
               {7, "bob", std::nullopt},
               {{"#a", {0, 2}}, {"#b", {3, 5}}},
               shop::user{8, "eve", "http://x"},
               {{"likes", {1, 2}}, {"none", {}}},
               {4, 5}};
  round_trip(r, p);
  // An empty optional member is written as null, not left out.
  EXPECT_EQ(tarnwick::to_json(p.author), "{\"id\":7,\"screen_name\":\"bob\",\"url\":null}");
  round_trip(r, std::vector<shop::post>{p, p});
  round_trip(r, std::vector<shop::post>{});
  // The amounts become "12.34", "0.05" and "0.99", so the type's own hooks run both for a plain
  // member and inside a vector.
  round_trip(r, shop::order{"tea", {1234}, {{5}, {99}}});
  EXPECT_EQ(tarnwick::to_json(shop::money{1205}), "\"12.05\"");
  round_trip(r, shop::tree{1, {{2, {}}, {3, {{4, {}}}}}});
  round_trip(r, shop::empty_struct{});
  round_trip(r, global_point{1.5, -2.0});
  EXPECT_EQ(tarnwick::to_json(global_point{1.5, -2.0}), R"({"x":1.5,"y":-2.0})");
  round_trip(r, std::optional<shop::user>{});
  round_trip(r, std::map<std::string, shop::user>{{"u", {1, "a", "b"}}});
}

TEST(mapping, members_missing_unknown_duplicated_or_escaped) {
  both_readers r;
  // Unknown members are ignored, a missing optional is empty, members come
  // in any order.
  r.expect_reads<shop::user>(R"({"extra":[1,{"a":2}],"screen_name":"s","id":3})",
                             shop::user{3, "s", std::nullopt});
  // With duplicate keys the first counts, whatever the order of members.
  r.expect_reads<shop::user>(R"({"screen_name":"first","id":1,"screen_name":"second","id":2})",
                             shop::user{1, "first", std::nullopt});
  // Maps follow the same rule as structs: the first "a" wins, so a later duplicate must not
  // overwrite the entry.
  r.expect_reads<std::map<std::string, int>>(R"({"a":1,"a":2})", {{"a", 1}});
  // Keys compare unescaped.
  r.expect_reads<shop::user>(R"({"\u0069d":5,"screen_\u006eame":"n","url":"u"})",
                             shop::user{5, "n", "u"});
  // A missing member that is not optional.
  r.expect_fails<shop::user>(R"({"id":1})", tarnwick::NO_SUCH_FIELD, "/screen_name");
  // The pointer names the missing member itself, below the object that lacks it. The absent url
  // and reply_to are no error because they are optional.
  r.expect_fails<shop::post>(
      R"({"id":1,"author":{"screen_name":"x"},"tags":[],"counts":{},"grid":[1,2]})",
      tarnwick::NO_SUCH_FIELD, "/author/id");
}

TEST(mapping, wrong_kinds_ranges_and_sizes_name_the_value) {
  both_readers r;
  // A valid start shared by the posts below, so that each failure comes from the part appended to
  // it.
  const std::string post_head = R"({"id":1,"author":{"id":2,"screen_name":"a"},)";
  r.expect_fails<shop::post>(post_head + R"("tags":[{"text":"t","indices":[1,2]},{"text":"u","indices":[1,"2"]}],"counts":{},"grid":[1,2]})",
                             tarnwick::INCORRECT_TYPE, "/tags/1/indices/1");
  // 4294967296 is 2^32, too large for a 32-bit int. In a JSON Pointer "~" is escaped as "~0" and
  // "/" as "~1", so the key a/b~c appears as a~1b~0c.
  r.expect_fails<shop::post>(post_head + R"("tags":[],"counts":{"a/b~c":[1,4294967296]},"grid":[1,2]})",
                             tarnwick::NUMBER_OUT_OF_RANGE, "/counts/a~1b~0c/1");
  // With too many elements the pointer names the first surplus index, 2; with too few, as in the
  // next case, the first missing one, 1.
  r.expect_fails<shop::post>(post_head + R"("tags":[],"counts":{},"grid":[1,2,3]})",
                             tarnwick::INDEX_OUT_OF_BOUNDS, "/grid/2");
  r.expect_fails<shop::post>(post_head + R"("tags":[],"counts":{},"grid":[1]})",
                             tarnwick::INDEX_OUT_OF_BOUNDS, "/grid/1");
  r.expect_fails<shop::post>(post_head + R"("tags":{},"counts":{},"grid":[1,2]})",
                             tarnwick::INCORRECT_TYPE, "/tags");
  // An empty pointer refers to the whole document, so the root itself is at fault.
  r.expect_fails<shop::user>("[1]", tarnwick::INCORRECT_TYPE, "");
  r.expect_fails<shop::user>("17", tarnwick::INCORRECT_TYPE, "");
  r.expect_fails<std::vector<uint8_t>>("[1,256]", tarnwick::NUMBER_OUT_OF_RANGE, "/1");
  // A negative number for an unsigned type is a range error, whereas 1.5 for an int, just below,
  // is a wrong kind.
  r.expect_fails<std::vector<uint32_t>>("[-1]", tarnwick::NUMBER_OUT_OF_RANGE, "/0");
  r.expect_fails<std::vector<int>>("[1.5]", tarnwick::INCORRECT_TYPE, "/0");
  // Optional does not mean lenient: a value of the wrong kind is an error and is not turned into
  // an empty optional.
  r.expect_fails<std::optional<int>>("\"x\"", tarnwick::INCORRECT_TYPE, "");
  r.expect_fails<std::pair<int, int>>("[1]", tarnwick::INDEX_OUT_OF_BOUNDS, "/1");
  r.expect_fails<std::tuple<int, std::string>>("[1,2]", tarnwick::INCORRECT_TYPE, "/1");
  r.expect_fails<std::variant<int, std::string>>("true", tarnwick::INCORRECT_TYPE, "");
  r.expect_fails<shop::order>(R"({"name":"n","price":"1.5","extras":[]})", tarnwick::INCORRECT_TYPE,
                              "/price");
  r.expect_fails<std::nullptr_t>("0", tarnwick::INCORRECT_TYPE, "");
}

TEST(mapping, results_chain_and_views_point_into_the_document) {
  const std::string text = R"({"a":{"names":["x","y"]}})";
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  std::string pointer = "stale";
  // The lookup of "b" has already failed, so get passes that error on. No value was being read,
  // hence the pointer is emptied.
  auto missing = doc["b"].get<std::vector<std::string>>(&pointer);
  EXPECT_EQ(missing.error, tarnwick::NO_SUCH_FIELD);
  EXPECT_EQ(pointer, "");
  auto names = doc["a"]["names"].get<std::vector<std::string_view>>();
  ASSERT_EQ(names.error, tarnwick::SUCCESS);
  ASSERT_EQ(names.value.size(), 2u);
  EXPECT_EQ(names.value[1], "y");
  // A view refers to the document's own string records.
  const char* first = reinterpret_cast<const char*>(doc.value.document_ptr->string_bytes);
  // The views must lie within the string buffer, from its start up to its capacity. They own
  // nothing and are usable only as long as the document's buffer is.
  EXPECT_GE(names.value[0].data(), first);
  EXPECT_LT(names.value[0].data(), first + doc.value.document_ptr->string_capacity());
  // Elements read as themselves, inside other types.
  auto parts = doc["a"].get<std::map<std::string, tarnwick::dom::element>>();
  ASSERT_EQ(parts.error, tarnwick::SUCCESS);
  EXPECT_EQ(tarnwick::to_json(parts.value.at("names")), "[\"x\",\"y\"]");
  // The lazy reader's results chain the same way.
  tarnwick::lazy::parser lp;
  tarnwick::padded_string padded(text);
  auto lazy_doc = lp.parse(padded);
  auto lazy_names = lazy_doc["a"]["names"].get<std::vector<std::string>>(&pointer);
  ASSERT_EQ(lazy_names.error, tarnwick::SUCCESS);
  EXPECT_EQ(lazy_names.value, (std::vector<std::string>{"x", "y"}));
}

TEST(mapping, writing_faults_throw_from_to_json_and_fail_the_writer) {
  // JSON has no notation for NaN or infinity, so writing either is an error even deep inside a
  // container.
  EXPECT_THROW(tarnwick::to_json(std::vector<double>{1.0, std::numeric_limits<double>::quiet_NaN()}),
               tarnwick::tarnwick_error);
  try {
    // The byte 0xFF never occurs in valid UTF-8.
    tarnwick::to_json(shop::user{1, "bad \xFF", std::nullopt});
    ADD_FAILURE() << "no exception";
  } catch (const tarnwick::tarnwick_error& e) {
    EXPECT_EQ(e.error(), tarnwick::UTF8_ERROR);
  }
  // The appending form must leave the caller's text as it was when writing fails partway; the call
  // after it shows the string can still be appended to.
  std::string out = "keep";
  EXPECT_THROW(tarnwick::to_json(std::map<std::string, float>{{"x", 1.0f / 0.0f}}, out),
               tarnwick::tarnwick_error);
  EXPECT_EQ(out, "keep");
  tarnwick::to_json(std::vector<int>{1}, out);
  EXPECT_EQ(out, "keep[1]");
}

TEST(mapping, parsed_values_and_results_write_as_themselves) {
  // An unordered map in its own iteration order.
  const std::unordered_map<std::string, int> m{{"a", 1}, {"b", 2}, {"c", 3}};
  std::string expected = "{";
  // Walking the same unmodified map gives the order the writer sees. A size above 1 means an entry
  // already follows the brace, so a comma is due.
  for (const auto& entry : m) {
    if (expected.size() > 1) expected += ',';
    expected += "\"" + entry.first + "\":" + std::to_string(entry.second);
  }
  EXPECT_EQ(tarnwick::to_json(m), expected + "}");

  const std::string text = R"({ "k" : [1, 2.5e1, "x"] , "n":null })";
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  // Results are written as the values they hold. The element view keeps the parsed number, so
  // 2.5e1 comes out as 25.0.
  EXPECT_EQ(tarnwick::to_json(std::make_tuple(doc["k"], doc.value.at_pointer("/n"))),
            R"([[1,25.0,"x"],null])");
  // A result that holds an error has no value to write, so it throws, also from within a
  // container.
  EXPECT_THROW(tarnwick::to_json(std::vector<tarnwick::tarnwick_result<tarnwick::dom::element>>{
                   doc["missing"]}),
               tarnwick::tarnwick_error);
  // Lazy values are written as their source text, validated and without
  // whitespace.
  tarnwick::lazy::parser lp;
  tarnwick::padded_string padded(text);
  auto lazy_doc = lp.parse(padded);
  // Unlike the element view above, the source spelling 2.5e1 survives; only the spaces after the
  // commas are gone.
  EXPECT_EQ(tarnwick::to_json(lazy_doc["k"]), R"([1,2.5e1,"x"])");
}

}  // namespace
