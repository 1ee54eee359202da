// The element view over tapes built by hand: what each accessor reads, how
// iteration walks, and the document's buffer sizing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "tarnwick/dom.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dom;

// Writes tapes and string records into a document sized for them.
struct tape_builder {
  // The builder owns the document that finish() returns by reference, so the builder has to
  // outlive the elements read from it.
  document doc;
  std::vector<uint64_t> words;
  std::vector<uint8_t> strings;

  // Appends one string record: a 4-byte length in native byte order, the text, and a closing zero
  // that the length does not count. The returned offset points at the length and becomes the
  // payload of the tape word. "a" takes 4 + 1 + 1 = 6 bytes, so three one-letter strings start at
  // 0, 6 and 12 and fill 18 bytes.
  uint64_t record(std::string_view text) {
    const uint64_t offset = strings.size();
    const uint32_t length = static_cast<uint32_t>(text.size());
    uint8_t bytes[4];
    std::memcpy(bytes, &length, 4);
    strings.insert(strings.end(), bytes, bytes + 4);
    strings.insert(strings.end(), text.begin(), text.end());
    strings.push_back(0);
    return offset;
  }
  void word(uint64_t w) { words.push_back(w); }
  void string(std::string_view text) { word(tape_word(tag_string, record(text))); }
  // A number takes two tape words, the tag and then the raw 64 bits, so whatever follows it lies
  // two indexes further on.
  void number(tape_tag tag, uint64_t raw) {
    word(tape_word(tag));
    word(raw);
  }
  // Copies the words and records into the document.
  const document& finish() {
    // allocate() takes an input length and an index count, not exact buffer sizes. The finished
    // sizes can be passed because the capacities come out larger than the arguments; the tape, for
    // one, gets five extra words. This is EXPECT_EQ because ASSERT_EQ returns without a value,
    // which does not compile in a function that returns a reference.
    EXPECT_EQ(doc.allocate(strings.size(), words.size()), SUCCESS);
    std::memcpy(doc.tape_words, words.data(), words.size() * 8);
    // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
    // bytes.
    if (!strings.empty()) std::memcpy(doc.string_bytes, strings.data(), strings.size());
    return doc;
  }
};

// Packs an opening word's payload: the child count from bit 32 up, and below it the link, which is
// the index just past the matching close. The link must stay under 2^32, or its high bits would
// run into the count.
uint64_t start_word(tape_tag tag, uint64_t count, uint64_t link) {
  return tape_word(tag, (count << 32) | link);
}

// {"a":[1,true],"b":"x"}
const document& worked_example(tape_builder& b) {
  // The root's payload is the length of the whole tape, here 12 words at indexes 0 to 11. The
  // closing root at index 11 carries 0.
  b.word(tape_word(tag_root, 12));
  // The object closes at index 10, so its link is 11. Its count of 2 is fields, not tape words.
  b.word(start_word(tag_object_open, 2, 11));
  b.string("a");
  b.word(start_word(tag_array_open, 2, 8));
  b.number(tag_int64, 1);
  b.word(tape_word(tag_true));
  // A closing word links back to its opening word: the array opened at index 3 and closes at 7,
  // while the opening word's link of 8 points past the close.
  b.word(tape_word(tag_array_close, 3));
  b.string("b");
  b.string("x");
  b.word(tape_word(tag_object_close, 1));
  b.word(tape_word(tag_root, 0));
  return b.finish();
}

TEST(element_view, worked_example_reads_back) {
  tape_builder b;
  const document& doc = worked_example(b);
  EXPECT_EQ(b.strings.size(), 18u);
  EXPECT_EQ(doc.tape_length(), 12u);

  element root = doc.root();
  // Index 0 holds the root word, so the document's value starts at index 1.
  EXPECT_EQ(root.tape_index, 1u);
  EXPECT_EQ(root.kind(), kind_object);
  EXPECT_EQ(root.next_index(), 11u);
  auto obj = root.as_object();
  ASSERT_EQ(obj.error, SUCCESS);
  EXPECT_EQ(obj.value.stored_count(), 2u);
  EXPECT_EQ(obj.value.size(), 2u);
  EXPECT_FALSE(obj.value.empty());

  std::vector<std::string> keys;
  for (member field : obj.value) keys.emplace_back(field.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));

  auto a = obj.value.find_field("a");
  ASSERT_EQ(a.error, SUCCESS);
  EXPECT_EQ(a.value.tape_index, 3u);
  auto arr = a.value.as_array();
  ASSERT_EQ(arr.error, SUCCESS);
  EXPECT_EQ(arr.value.stored_count(), 2u);
  std::vector<uint64_t> children;
  for (element e : arr.value) children.push_back(e.tape_index);
  // The integer at 4 also owns the raw word at 5, so the second child is at 6. An iterator that
  // advanced by one word would take the raw value for an element.
  EXPECT_EQ(children, (std::vector<uint64_t>{4, 6}));
  EXPECT_EQ(arr.value.at(0).value.as_int64().value, 1);
  EXPECT_EQ(arr.value.at(1).value.as_bool().value, true);
  EXPECT_EQ(arr.value.at(2).error, INDEX_OUT_OF_BOUNDS);

  auto x = root.find_field("b");
  ASSERT_EQ(x.error, SUCCESS);
  EXPECT_EQ(x.value.as_string().value, "x");
  EXPECT_EQ(obj.value.find_field("c").error, NO_SUCH_FIELD);
  EXPECT_EQ(obj.value.find_field("").error, NO_SUCH_FIELD);
  // A lookup on something that is not an object fails by type, so callers can tell it from a
  // missing key, which gives NO_SUCH_FIELD.
  EXPECT_EQ(arr.value.as_element().find_field("a").error, INCORRECT_TYPE);
}

TEST(element_view, accessors_report_incorrect_type) {
  tape_builder b;
  const document& doc = worked_example(b);
  const element obj = doc.root();
  // Elements can be made directly from a document and a tape index. Index 2 is the key "a", which
  // is stored as an ordinary string word; 4 is the integer and 6 is the true atom.
  const element str(&doc, 2);
  const element num(&doc, 4);
  const element yes(&doc, 6);
  EXPECT_EQ(obj.as_array().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_string().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_int64().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_uint64().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_double().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_bool().error, INCORRECT_TYPE);
  EXPECT_EQ(obj.as_big_integer().error, INCORRECT_TYPE);
  EXPECT_FALSE(obj.is_null());
  EXPECT_EQ(str.as_object().error, INCORRECT_TYPE);
  EXPECT_EQ(str.as_int64().error, INCORRECT_TYPE);
  EXPECT_EQ(num.as_string().error, INCORRECT_TYPE);
  EXPECT_EQ(num.as_bool().error, INCORRECT_TYPE);
  EXPECT_EQ(yes.as_double().error, INCORRECT_TYPE);
  EXPECT_EQ(yes.as_string().error, INCORRECT_TYPE);
}

// An empty array still takes an opening and a closing word: it opens at 1, closes at 2 and links
// to 3. An empty string still has a full record, 4 length bytes plus the closing zero, so 5 bytes.
TEST(element_view, empty_root_array_and_string) {
  {
    tape_builder b;
    b.word(tape_word(tag_root, 4));
    b.word(start_word(tag_array_open, 0, 3));
    b.word(tape_word(tag_array_close, 1));
    b.word(tape_word(tag_root, 0));
    const document& doc = b.finish();
    auto arr = doc.root().as_array();
    ASSERT_EQ(arr.error, SUCCESS);
    EXPECT_TRUE(arr.value.empty());
    EXPECT_EQ(arr.value.size(), 0u);
    EXPECT_TRUE(arr.value.begin() == arr.value.end());
    EXPECT_EQ(doc.root().next_index(), 3u);
  }
  {
    tape_builder b;
    b.word(tape_word(tag_root, 3));
    b.string("");
    b.word(tape_word(tag_root, 0));
    EXPECT_EQ(b.strings.size(), 5u);
    const document& doc = b.finish();
    auto s = doc.root().as_string();
    ASSERT_EQ(s.error, SUCCESS);
    EXPECT_EQ(s.value.size(), 0u);
  }
}

TEST(element_view, strings_keep_zero_bytes) {
  tape_builder b;
  b.word(tape_word(tag_root, 3));
  // The explicit length 3 is needed on both sides of this test. A view made from the bare literal
  // would stop at the inner zero and hold only "a", and the stored length is what has to carry the
  // reader past that zero.
  b.string(std::string_view("a\0b", 3));
  b.word(tape_word(tag_root, 0));
  const document& doc = b.finish();
  auto s = doc.root().as_string();
  ASSERT_EQ(s.error, SUCCESS);
  EXPECT_EQ(s.value, std::string_view("a\0b", 3));
}

// Integer accessors go by value rather than by tag alone: an int64 word reads as uint64 when it is
// not negative, and a uint64 word above INT64_MAX gives NUMBER_OUT_OF_RANGE as int64. A double
// never converts to an integer here, not even by range, and gives INCORRECT_TYPE. as_double()
// accepts all three tags and rounds where it must: UINT64_MAX becomes 2^64.
TEST(element_view, numbers_across_signedness) {
  struct case_t {
    const char* name;
    tape_tag tag;
    uint64_t raw;
    error_code int64_error;
    int64_t int64_value;
    error_code uint64_error;
    uint64_t uint64_value;
    double double_value;
  };
  const double half = 0.5;
  const double h = half;
  uint64_t half_bits;
  // The raw word of a double holds its bit pattern, so the bits are copied; a cast to uint64_t
  // would convert 0.5 to 0.
  std::memcpy(&half_bits, &h, 8);
  const case_t cases[] = {
      {"2^63 as uint64", tag_uint64, 9223372036854775808ull, NUMBER_OUT_OF_RANGE, 0, SUCCESS,
       9223372036854775808ull, 9223372036854775808.0},
      {"uint64 max", tag_uint64, UINT64_MAX, NUMBER_OUT_OF_RANGE, 0, SUCCESS, UINT64_MAX,
       18446744073709551615.0},
      {"-1", tag_int64, static_cast<uint64_t>(-1), SUCCESS, -1, NUMBER_OUT_OF_RANGE, 0, -1.0},
      {"int64 min", tag_int64, 0x8000000000000000ull, SUCCESS, INT64_MIN, NUMBER_OUT_OF_RANGE, 0,
       -9223372036854775808.0},
      {"int64 max", tag_int64, 0x7FFFFFFFFFFFFFFFull, SUCCESS, INT64_MAX, SUCCESS,
       0x7FFFFFFFFFFFFFFFull, 9223372036854775807.0},
      {"0", tag_int64, 0, SUCCESS, 0, SUCCESS, 0, 0.0},
      {"double", tag_double, half_bits, INCORRECT_TYPE, 0, INCORRECT_TYPE, 0, half},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tape_builder b;
    b.word(tape_word(tag_root, 4));
    b.number(c.tag, c.raw);
    b.word(tape_word(tag_root, 0));
    const document& doc = b.finish();
    const element e = doc.root();
    // The tag is at 1 and the raw word at 2, so the next index is 3, the closing root.
    EXPECT_EQ(e.next_index(), 3u);
    auto i = e.as_int64();
    EXPECT_EQ(i.error, c.int64_error);
    // The value means something only on success; the 0 in the table's failing rows is a filler and
    // is not compared.
    if (i.error == SUCCESS) {
      EXPECT_EQ(i.value, c.int64_value);
    }
    auto u = e.as_uint64();
    EXPECT_EQ(u.error, c.uint64_error);
    if (u.error == SUCCESS) {
      EXPECT_EQ(u.value, c.uint64_value);
    }
    auto d = e.as_double();
    ASSERT_EQ(d.error, SUCCESS);
    EXPECT_EQ(d.value, c.double_value);
  }
}

TEST(element_view, atoms_and_kinds) {
  tape_builder b;
  b.word(tape_word(tag_root, 7));
  b.word(start_word(tag_array_open, 3, 6));
  b.word(tape_word(tag_false));
  b.word(tape_word(tag_true));
  b.word(tape_word(tag_null));
  b.word(tape_word(tag_array_close, 1));
  b.word(tape_word(tag_root, 0));
  const document& doc = b.finish();
  const element f(&doc, 2), t(&doc, 3), n(&doc, 4);
  EXPECT_EQ(f.kind(), kind_bool);
  EXPECT_EQ(t.kind(), kind_bool);
  EXPECT_EQ(n.kind(), kind_null);
  EXPECT_EQ(f.as_bool().value, false);
  // The value false alone could also come from a failed read, so the error is checked along with
  // it.
  EXPECT_EQ(f.as_bool().error, SUCCESS);
  EXPECT_EQ(t.as_bool().value, true);
  EXPECT_TRUE(n.is_null());
  EXPECT_EQ(n.as_bool().error, INCORRECT_TYPE);
  EXPECT_EQ(f.next_index(), 3u);
}

// A big integer is kept as its text in a string record, and its tape word holds the record's
// offset just as a string's does. Only the tag sets the two apart, so as_string() must refuse it,
// and the numeric accessors do not try to convert it.
TEST(element_view, big_integer_text) {
  tape_builder b;
  b.word(tape_word(tag_root, 3));
  b.word(tape_word(tag_big_integer, b.record("-123456789012345678901234567890")));
  b.word(tape_word(tag_root, 0));
  const document& doc = b.finish();
  EXPECT_EQ(doc.root().kind(), kind_big_integer);
  EXPECT_EQ(doc.root().as_big_integer().value, "-123456789012345678901234567890");
  EXPECT_EQ(doc.root().as_int64().error, INCORRECT_TYPE);
  EXPECT_EQ(doc.root().as_double().error, INCORRECT_TYPE);
  EXPECT_EQ(doc.root().as_string().error, INCORRECT_TYPE);
}

TEST(element_view, find_field_first_duplicate_wins_and_skips_containers) {
  // {"a":{"x":[]}, "b":[1,{}], "a":2}; the comments give tape indexes.
  tape_builder b;
  b.word(tape_word(tag_root, 20));              // 0
  b.word(start_word(tag_object_open, 3, 19));   // 1
  b.string("a");                                // 2
  b.word(start_word(tag_object_open, 1, 8));    // 3
  b.string("x");                                // 4
  b.word(start_word(tag_array_open, 0, 7));     // 5
  b.word(tape_word(tag_array_close, 5));        // 6
  b.word(tape_word(tag_object_close, 3));       // 7
  b.string("b");                                // 8
  b.word(start_word(tag_array_open, 2, 15));    // 9
  b.number(tag_int64, 1);                       // 10, 11
  b.word(start_word(tag_object_open, 0, 14));   // 12
  b.word(tape_word(tag_object_close, 12));      // 13
  b.word(tape_word(tag_array_close, 9));        // 14
  b.string("a");                                // 15
  b.number(tag_int64, 2);                       // 16, 17
  b.word(tape_word(tag_object_close, 1));       // 18
  b.word(tape_word(tag_root, 0));               // 19
  const document& doc = b.finish();

  // The outer keys sit at 2, 8 and 15. Getting from the first to the second means following the
  // link of the object at 3 straight to 8; a walk that went word by word would meet the inner key
  // "x" at 4 and treat it as a field of this object.
  auto obj = doc.root().as_object().value;
  auto a = obj.find_field("a");
  ASSERT_EQ(a.error, SUCCESS);
  EXPECT_EQ(a.value.kind(), kind_object);
  EXPECT_EQ(a.value.tape_index, 3u);
  EXPECT_EQ(a.value.next_index(), 8u);
  auto bb = obj.find_field("b");
  ASSERT_EQ(bb.error, SUCCESS);
  EXPECT_EQ(bb.value.tape_index, 9u);
  // Skipping an empty container lands two words further.
  EXPECT_EQ(element(&doc, 5).next_index(), 7u);
  EXPECT_EQ(element(&doc, 12).next_index(), 14u);
  std::vector<std::string> keys;
  std::vector<uint64_t> values;
  for (member m : obj) {
    keys.emplace_back(m.key);
    values.push_back(m.value.tape_index);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a"}));
  // Each value is one word after its key, since a string takes a single tape word. The second "a"
  // shows up in iteration although find_field() never returns it.
  EXPECT_EQ(values, (std::vector<uint64_t>{3, 9, 16}));
  // Keys are compared bytewise and over their whole length.
  EXPECT_EQ(obj.find_field("aa").error, NO_SUCH_FIELD);
  // The record of "a" is followed by its closing zero, so comparing two bytes without comparing
  // lengths first would match "a\0" by mistake.
  EXPECT_EQ(obj.find_field(std::string_view("a\0", 2)).error, NO_SUCH_FIELD);
}

TEST(element_view, empty_object_has_no_fields) {
  tape_builder b;
  b.word(tape_word(tag_root, 4));
  b.word(start_word(tag_object_open, 0, 3));
  b.word(tape_word(tag_object_close, 1));
  b.word(tape_word(tag_root, 0));
  const document& doc = b.finish();
  auto obj = doc.root().as_object().value;
  EXPECT_TRUE(obj.empty());
  // The empty key is a legal key, so looking it up in an empty object has to end in NO_SUCH_FIELD
  // without reading the closing word as a key.
  EXPECT_EQ(obj.find_field("").error, NO_SUCH_FIELD);
  EXPECT_EQ(obj.size(), 0u);
  EXPECT_TRUE(obj.begin() == obj.end());
}

// A saturated stored count means "this many or more": size() walks then,
// and iteration never looks at the count.
TEST(element_view, saturated_count_is_walked) {
  tape_builder b;
  b.word(tape_word(tag_root, 10));
  // The count claims 0xFFFFFF fields while the tape holds three, so size() can return 3 only by
  // walking to the link. The keys are all equal, which shows that fields are counted and not
  // distinct names.
  b.word(start_word(tag_object_open, saturated_count, 9));
  b.string("k");
  b.word(tape_word(tag_null));
  b.string("k");
  b.word(tape_word(tag_true));
  b.string("k");
  b.word(tape_word(tag_false));
  b.word(tape_word(tag_object_close, 1));
  b.word(tape_word(tag_root, 0));
  const document& doc = b.finish();
  auto obj = doc.root().as_object().value;
  EXPECT_EQ(obj.stored_count(), saturated_count);
  EXPECT_EQ(obj.size(), 3u);
}

// 2^24 is one more than the largest count the opening word can store, 0xFFFFFF, so this is the
// smallest array whose size differs from its saturated count. The tape is n + 4 words long: two
// roots, the open, the close and n nulls.
TEST(element_view, array_of_two_to_the_24_elements) {
  const uint64_t n = uint64_t{1} << 24;
  document doc;
  // The tape is written straight into the document, which avoids a second copy of about 128 MiB in
  // a builder. Asking for n + 3 indexes gives n + 8 words, enough for the n + 4 used.
  ASSERT_EQ(doc.allocate(0, n + 3), SUCCESS);
  doc.tape_words[0] = tape_word(tag_root, n + 4);
  doc.tape_words[1] = start_word(tag_array_open, saturated_count, n + 3);
  for (uint64_t i = 0; i < n; ++i) doc.tape_words[2 + i] = tape_word(tag_null);
  doc.tape_words[n + 2] = tape_word(tag_array_close, 1);
  doc.tape_words[n + 3] = tape_word(tag_root, 0);
  auto arr = doc.root().as_array().value;
  EXPECT_EQ(arr.stored_count(), 0xFFFFFFu);
  EXPECT_EQ(arr.size(), n);
  uint64_t visited = 0;
  // Only nulls are counted, so the total reaches n only if the iteration neither skips an element
  // nor stops early.
  for (element e : arr) visited += e.is_null() ? 1 : 0;
  EXPECT_EQ(visited, n);
}

// ---- Document buffers ----

TEST(document_buffers, sized_by_input_and_index_count) {
  struct case_t {
    size_t length, indexes, words, bytes;
  };
  // The tape gets five words more than the index count. The string sizes in these rows equal 5/3
  // of the length, rounded up, plus 1 and then 64 more: for 100 that is 167 + 1 + 64. An empty
  // string shows why the buffer must exceed the input: two quotes and a comma are 3 bytes, its
  // record is 5.
  const case_t cases[] = {
      {0, 0, 5, 1 + 64},
      {1, 1, 6, 3 + 64},
      {2, 1, 6, 5 + 64},
      {100, 40, 45, 168 + 64},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.length);
    document doc;
    ASSERT_EQ(doc.allocate(c.length, c.indexes), SUCCESS);
    EXPECT_EQ(doc.tape_capacity(), c.words);
    EXPECT_EQ(doc.string_capacity(), c.bytes);
    EXPECT_NE(doc.tape_words, nullptr);
    EXPECT_NE(doc.string_bytes, nullptr);
  }
}

TEST(document_buffers, reuses_large_enough_buffers) {
  document doc;
  ASSERT_EQ(doc.allocate(1000, 500), SUCCESS);
  uint64_t* tape = doc.tape_words;
  uint8_t* strings = doc.string_bytes;
  internal::fail_nth_allocation(1);
  // Smaller and equal needs allocate nothing (the armed failure stays
  // unused).
  EXPECT_EQ(doc.allocate(10, 5), SUCCESS);
  EXPECT_EQ(doc.allocate(1000, 500), SUCCESS);
  // Zero disarms the hook. It must be reset here, since an armed failure would otherwise hit a
  // later allocation, possibly in another test.
  internal::fail_nth_allocation(0);
  EXPECT_EQ(doc.tape_words, tape);
  EXPECT_EQ(doc.string_bytes, strings);
  // The capacity stays at 500 + 5 after the smaller request: buffers are not shrunk to fit.
  EXPECT_EQ(doc.tape_capacity(), 505u);
}

TEST(document_buffers, failed_growth_keeps_the_old_buffers) {
  // Growth needs two allocations, one for each buffer. With 2 the first one has already succeeded
  // when the second fails, so the document may not swap in either buffer until it has both.
  for (uint64_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    document doc;
    ASSERT_EQ(doc.allocate(10, 5), SUCCESS);
    // A marker in the old tape: the pointer check alone would not notice contents that had been
    // overwritten.
    doc.tape_words[0] = 42;
    uint64_t* tape = doc.tape_words;
    uint8_t* strings = doc.string_bytes;
    internal::fail_nth_allocation(nth);
    EXPECT_EQ(doc.allocate(100000, 50000), MEMALLOC);
    internal::fail_nth_allocation(0);
    EXPECT_EQ(doc.tape_words, tape);
    EXPECT_EQ(doc.string_bytes, strings);
    EXPECT_EQ(doc.tape_words[0], 42u);
    EXPECT_EQ(doc.tape_capacity(), 10u);
    // And it still grows once memory is there.
    EXPECT_EQ(doc.allocate(100000, 50000), SUCCESS);
    EXPECT_EQ(doc.tape_capacity(), 50005u);
  }
}

TEST(document_buffers, impossible_sizes_are_memalloc) {
  document doc;
  EXPECT_EQ(doc.allocate(SIZE_MAX, 1), MEMALLOC);
  // Adding the five extra words to SIZE_MAX - 2 wraps around to 2, so without an overflow check
  // this would succeed with a tape of two words.
  EXPECT_EQ(doc.allocate(1, SIZE_MAX - 2), MEMALLOC);
  // Neither failure leaves a half-allocated document behind, and the same object can still be
  // allocated normally afterwards.
  EXPECT_EQ(doc.tape_words, nullptr);
  EXPECT_EQ(doc.allocate(1, 1), SUCCESS);
}

TEST(document_buffers, move_transfers_ownership) {
  document a;
  ASSERT_EQ(a.allocate(10, 10), SUCCESS);
  uint64_t* tape = a.tape_words;
  document b(std::move(a));
  EXPECT_EQ(b.tape_words, tape);
  // The moved-from document must give up its pointer as well as its capacity. If it kept either,
  // two documents would own the same tape, or the source would report room it no longer has.
  EXPECT_EQ(a.tape_words, nullptr);
  EXPECT_EQ(a.tape_capacity(), 0u);
  document c;
  c = std::move(b);
  EXPECT_EQ(c.tape_words, tape);
  EXPECT_EQ(b.tape_words, nullptr);
  c.clear();
  EXPECT_EQ(c.tape_words, nullptr);
  // tape_length() has to cope with a document that has no tape; it gives 0 there instead of
  // reading the root word.
  EXPECT_EQ(c.tape_length(), 0u);
}

}  // namespace
