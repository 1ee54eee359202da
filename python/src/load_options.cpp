/*
 * Decodes one JSON text into Python objects while calling the caller's hooks for objects, numbers
 * and constants. With the interpreter lock released, loads_with_options may scan the text for
 * number tokens, swap what the parser would refuse for zeros in a copy, and parse. With the lock
 * held again, hook_builder walks the parsed document and takes one token per number, which gives
 * it back the original spelling. Scanner and builder must therefore agree on the count and order
 * of numbers.
 */
#include "load_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "stack.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"
#include "to_python.h"

namespace tarnwick_py {

namespace {

// ---- Number tokens ----

// A number or constant of the text, in document order. The parser keeps no
// text of the numbers it reads, while the number hooks get the text, so the
// text is scanned for them: outside strings, valid JSON has digits and signs
// only in numbers, so the k-th token found is the k-th number of the
// document's tape.
enum token_kind : unsigned char { token_number, token_nan, token_infinity, token_minus_infinity,
                                  token_overflow };

// begin and length are in bytes of the caller's text, which the rewriting step leaves untouched.
// is_float decides between parse_float and parse_int, and is read only for token_number.
struct number_token {
  size_t begin;
  size_t length;
  token_kind kind;
  bool is_float;  // a fraction or an exponent
};

// The characters that may stand directly beside a number or constant in JSON; the colon is here
// for a value that follows its key.
bool boundary(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' ||
         c == '[' || c == '{' || c == ':';
}

// Tests membership only, not order, so a run such as 1-2 is gathered as one token.
bool number_char(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A float's text that no double holds: strtod says infinity.
bool overflows(const char* p, size_t n) {
  // strtod needs a terminated string, hence the copy, whose allocation may throw. 1e400 gives
  // infinity and counts as overflow; 1e-400 shrinks to zero and does not.
  const std::string text(p, n);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

// Finds the tokens; `constants` accepts NaN, Infinity and -Infinity,
// `overflow` marks floats beyond a double. Tokens that do not stand between
// boundaries are left for the parser to refuse.
void scan(const char* p, size_t n, bool constants, bool overflow,
          std::vector<number_token>& out) {
  auto at_boundary = [&](size_t i) { return i >= n || boundary(p[i]); };
  auto word = [&](size_t i, const char* w, size_t len) {
    // The end is checked as well as the start, so NaNs is not taken for NaN. The length test comes
    // first to keep memcmp inside the text.
    return n - i >= len && std::memcmp(p + i, w, len) == 0 && at_boundary(i + len);
  };
  size_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '"') {
      // Strings are skipped whole, so digits or NaN inside them yield no token. A backslash also
      // skips the character after it: in "a\"1" the escaped quote does not end the string.
      for (i++; i < n && p[i] != '"'; i++) {
        if (p[i] == '\\') i++;
      }
      // In an unterminated string this moves i past n, which the loop condition tolerates.
      i++;
      continue;
    }
    const bool starts = i == 0 || boundary(p[i - 1]);
    if (starts && constants) {
      if (c == 'N' && word(i, "NaN", 3)) {
        out.push_back({i, 3, token_nan, true});
        i += 3;
        continue;
      }
      if (c == 'I' && word(i, "Infinity", 8)) {
        out.push_back({i, 8, token_infinity, true});
        i += 8;
        continue;
      }
      // This must come before the number branch, which would otherwise take the minus sign alone
      // as a token.
      if (c == '-' && word(i, "-Infinity", 9)) {
        out.push_back({i, 9, token_minus_infinity, true});
        i += 9;
        continue;
      }
    }
    if (starts && (c == '-' || (c >= '0' && c <= '9'))) {
      size_t end = i;
      bool is_float = false;
      while (end < n && number_char(p[end])) {
        is_float |= p[end] == '.' || p[end] == 'e' || p[end] == 'E';
        end++;
      }
      token_kind kind = token_number;
      // Only floats are tested, so an integer stays token_number however many digits it has.
      if (overflow && is_float && overflows(p + i, end - i)) kind = token_overflow;
      out.push_back({i, end - i, kind, is_float});
      i = end;
      continue;
    }
    i++;
  }
}

// ---- Building with hooks ----

class hook_builder {
 public:
  hook_builder(const load_options& o, key_cache& keys, const char* text,
               const std::vector<number_token>* tokens)
      : o_(o), keys_(keys), text_(text), tokens_(tokens), floor_(stack_floor()) {}

  PyObject* build(tarnwick::dom::element value) {
    using namespace tarnwick::dom;
    switch (value.kind()) {
      case kind_object:
        return object(value.as_object().value);
      case kind_array: {
        if (!enter()) return nullptr;
        const array a = value.as_array().value;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(a.size()));
        // leave just passes its argument through: enter checks the stack but changes no count that
        // would need undoing.
        if (list == nullptr) return leave(nullptr);
        Py_ssize_t i = 0;
        for (const element child : a) {
          PyObject* v = build(child);
          if (v == nullptr) {
            Py_DECREF(list);
            return leave(nullptr);
          }
          // PyList_SET_ITEM takes over the reference to v, so v is not released here. If a later
          // child fails, releasing the list also releases the items already stored.
          PyList_SET_ITEM(list, i++, v);
        }
        return leave(list);
      }
      case kind_string: {
        const std::string_view s = value.as_string().value;
        return str_from_utf8(s.data(), s.size());
      }
      case kind_int64:
      case kind_uint64:
      case kind_double:
      case kind_big_integer:
        return number(value);
      case kind_bool:
        if (value.as_bool().value) Py_RETURN_TRUE;
        Py_RETURN_FALSE;
      case kind_null:
        Py_RETURN_NONE;
    }
    PyErr_SetString(PyExc_SystemError, "unknown element kind in a parsed document");
    return nullptr;
  }

 private:
  // Called for arrays and objects only, since these are what make build recurse.
  bool enter() {
    if (stack_exhausted(floor_)) {
      PyErr_SetString(PyExc_RecursionError,
                      "maximum recursion depth exceeded while decoding a JSON document");
      return false;
    }
    return true;
  }
  static PyObject* leave(PyObject* result) { return result; }

  // Hooks are called as json calls them: an object's members first, then
  // the hook with the finished object.
  PyObject* object(tarnwick::dom::object o) {
    if (!enter()) return nullptr;
    // object_pairs_hook wins when both object hooks are set; object_hook is then not called.
    const bool pairs = o_.object_pairs_hook != nullptr;
    PyObject* container = pairs ? PyList_New(0) : PyDict_New();
    if (container == nullptr) return nullptr;
    for (const tarnwick::dom::member m : o) {
      PyObject* key = keys_.get(m.key.data(), m.key.size());
      PyObject* v = key ? build(m.value) : nullptr;
      // Starting at -1 lets a failed key, a failed value and a failed insertion share the one
      // cleanup path below.
      int rc = -1;
      if (v != nullptr) {
        if (pairs) {
          PyObject* pair = PyTuple_Pack(2, key, v);
          rc = pair ? PyList_Append(container, pair) : -1;
          Py_XDECREF(pair);
        } else {
          rc = PyDict_SetItem(container, key, v);
        }
      }
      // The tuple and the dict hold references of their own, so ours are dropped on success and
      // failure alike.
      Py_XDECREF(key);
      Py_XDECREF(v);
      if (rc != 0) {
        Py_DECREF(container);
        return nullptr;
      }
    }
    PyObject* hook = pairs ? o_.object_pairs_hook : o_.object_hook;
    if (hook == nullptr) return container;
    PyObject* result = PyObject_CallOneArg(hook, container);
    Py_DECREF(container);
    return result;
  }

  PyObject* call_with_text(PyObject* hook, const number_token& t) {
    PyObject* text = PyUnicode_FromStringAndSize(text_ + t.begin, static_cast<Py_ssize_t>(t.length));
    if (text == nullptr) return nullptr;
    PyObject* result = PyObject_CallOneArg(hook, text);
    Py_DECREF(text);
    return result;
  }

  PyObject* number(tarnwick::dom::element value) {
    if (tokens_ != nullptr) {
      if (next_ >= tokens_->size()) {
        PyErr_SetString(PyExc_SystemError, "number tokens out of step with the document");
        return nullptr;
      }
      // A token is consumed for every number, even when no hook applies to it; skipping one would
      // hand later numbers the wrong text.
      const number_token& t = (*tokens_)[next_++];
      switch (t.kind) {
        case token_nan:
        case token_infinity:
        case token_minus_infinity:
          if (o_.parse_constant != nullptr) return call_with_text(o_.parse_constant, t);
          return PyFloat_FromDouble(t.kind == token_nan        ? std::nan("")
                                    : t.kind == token_infinity ? HUGE_VAL
                                                               : -HUGE_VAL);
        case token_overflow:
          if (o_.parse_float != nullptr) return call_with_text(o_.parse_float, t);
          // The sign comes from the caller's text, because the parsed copy holds a plain 0 here:
          // -1e999 gives minus infinity.
          return PyFloat_FromDouble(text_[t.begin] == '-' ? -HUGE_VAL : HUGE_VAL);
        case token_number:
          if (t.is_float && o_.parse_float != nullptr) return call_with_text(o_.parse_float, t);
          if (!t.is_float && o_.parse_int != nullptr) return call_with_text(o_.parse_int, t);
          break;
      }
    }
    return to_python(value, keys_);
  }

  const load_options& o_;
  key_cache& keys_;
  const char* text_;
  const std::vector<number_token>* tokens_;
  size_t next_{0};
  const char* floor_;
};

}  // namespace

PyObject* loads_with_options(PyObject* obj, const load_options& options) {
  text_arg text;
  if (!text.load(obj)) return nullptr;
  // A hook alone is enough to admit its tokens: with parse_constant set, NaN reaches the hook even
  // if allow_nan is false, and parse_float likewise receives 1e999.
  const bool constants = options.allow_nan || options.parse_constant != nullptr;
  const bool overflow = options.allow_nan || options.parse_float != nullptr;
  const bool number_hooks = options.parse_float != nullptr || options.parse_int != nullptr;
  std::vector<number_token> tokens;
  std::string rewritten;
  bool rewrite = false;
  // Held until the records are built, not just parsed: a hook may decode JSON itself, and must
  // then get another parser than the one whose document is being walked.
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  tarnwick::tarnwick_result<tarnwick::dom::element> result;
  bool no_memory = false;
  // No Python object is touched in this block. An exception must not leave it either, as the lock
  // would not be taken back, so a failed allocation is noted in a flag and raised afterwards.
  Py_BEGIN_ALLOW_THREADS
  try {
    if (constants || overflow || number_hooks) {
      scan(text.data(), text.size(), constants, overflow, tokens);
      for (const number_token& t : tokens) rewrite |= t.kind != token_number;
    }
    const char* data = text.data();
    if (rewrite) {
      // The parser accepts none of these: each becomes a 0 padded with
      // spaces to its length, so that offsets stay those of the text, and
      // its token says what it stands for.
      rewritten.assign(text.data(), text.size());
      for (const number_token& t : tokens) {
        if (t.kind == token_number) continue;
        // For example, [-Infinity] becomes [0        ], a 0 and eight spaces in place of nine
        // characters.
        rewritten[t.begin] = '0';
        std::memset(&rewritten[t.begin + 1], ' ', t.length - 1);
      }
      data = rewritten.data();
    }
    result = p.parse(data, text.size());
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  Py_END_ALLOW_THREADS
  if (no_memory) return PyErr_NoMemory();
  if (result.error != tarnwick::SUCCESS) {
    // The error is reported against the caller's text, not the rewritten copy; the equal lengths
    // make the parser's offset fit both.
    return set_decode_error(result.error, text.data(), text.size(), p.error_offset(), obj,
                            text.is_str());
  }
  key_cache keys;
  // Tokens are needed without number hooks too if anything was rewritten: for [1, NaN] the parser
  // saw two ordinary numbers, and only the second token tells that its 0 is NaN. Otherwise null
  // spares the builder the matching.
  hook_builder builder(options, keys, text.data(),
                       (number_hooks || rewrite) ? &tokens : nullptr);
  return builder.build(result.value);
}

}  // namespace tarnwick_py
