"""CPython's own tests of its json module (Debian's libpython3.11-testsuite),
run against tarnwick through a thin adapter.

The adapter stands in for the json module: loads, dumps, load, dump and
JSONDecodeError are tarnwick's, called with json's defaults (ensure_ascii,
allow_nan, ", " and ": " separators), since the tests are written for those.
A test that reaches for something the module does not offer (json's encoder
and decoder classes and their internals, a keyword such as cls) is skipped
with the reason. Every other test must pass, except the few in
EXPECTED_DIFFERENCES, each a behaviour the README documents as different.
"""

import functools
import importlib
import pathlib
import sys
import types
import unittest

import pytest

import tarnwick

SUITE = pathlib.Path(f"/usr/lib/python{sys.version_info[0]}.{sys.version_info[1]}/test/test_json")

# Modules that test json's private machinery (the scanner, the string
# encoders, the C accelerator, the command-line tool): nothing of them
# concerns a drop-in.
INTERNAL_MODULES = {"test_encode_basestring_ascii", "test_scanstring", "test_speedups", "test_tool"}

# test id -> the README line (under "## Python") that documents why it fails.
MESSAGES = "- error messages are the library's own"
EXPECTED_DIFFERENCES = {
    "test_unicode.TestPyUnicode.test_bytes_decode":
        "- the text must be UTF-8 (`json.loads` also reads UTF-16 and UTF-32 bytes)",
    "test_recursion.TestPyRecursion.test_highly_nested_objects_decoding":
        "- nesting deeper than the parser's limit is a `JSONDecodeError` with DEPTH_ERROR",
    "test_decode.TestPyDecode.test_string_with_utf8_bom":
        "- a UTF-8 byte-order mark at the start of the text is skipped",
    "test_decode.TestPyDecode.test_extra_data": MESSAGES,
    "test_decode.TestPyDecode.test_invalid_escape": MESSAGES,
    "test_fail.TestPyFail.test_extra_data": MESSAGES,
    "test_fail.TestPyFail.test_linecol": MESSAGES,
    "test_fail.TestPyFail.test_truncated_input": MESSAGES,
    "test_fail.TestPyFail.test_unexpected_data": MESSAGES,
}

JSON_DEFAULTS = {"ensure_ascii": True, "allow_nan": True}


def dumps(obj, **kw):
    kw = {**JSON_DEFAULTS, **kw}
    if kw.get("separators") is None and kw.get("indent") is None:
        kw["separators"] = (", ", ": ")
    return tarnwick.dumps(obj, **kw)


def loads(s, **kw):
    return tarnwick.loads(s, **{"allow_nan": True, **kw})


def dump(obj, fp, **kw):
    fp.write(dumps(obj, **kw))


def load(fp, **kw):
    return loads(fp.read(), **kw)


adapter = types.ModuleType("tarnwick_as_json")
adapter.dumps, adapter.loads, adapter.dump, adapter.load = dumps, loads, dump, load
adapter.JSONDecodeError = tarnwick.JSONDecodeError

LACKING = ("has no attribute", "unexpected keyword argument")


def adapted(method):
    @functools.wraps(method)
    def test(self):
        try:
            return method(self)
        except (AttributeError, TypeError) as e:
            if any(text in str(e) for text in LACKING):
                self.skipTest(f"asks for what tarnwick does not offer: {e}")
            raise

    return test


def adapted_classes():
    if not SUITE.is_dir():
        return {}
    package = importlib.import_module("test.test_json")
    classes = {}
    for path in sorted(SUITE.glob("test_*.py")):
        name = path.stem
        module = importlib.import_module(f"test.test_json.{name}")
        for cls_name, cls in sorted(vars(module).items()):
            if not (isinstance(cls, type) and issubclass(cls, package.PyTest)) or cls is package.PyTest:
                continue
            attrs = {"json": adapter, "loads": staticmethod(loads), "dumps": staticmethod(dumps),
                     "JSONDecodeError": tarnwick.JSONDecodeError, "__module__": __name__}
            for attr in dir(cls):
                if not attr.startswith("test"):
                    continue
                method = getattr(cls, attr)
                test_id = f"{name}.{cls_name}.{attr}"
                if name in INTERNAL_MODULES:
                    method = unittest.skip("json's internals, not part of the drop-in")(method)
                elif test_id in EXPECTED_DIFFERENCES:
                    method = unittest.expectedFailure(method)
                else:
                    method = adapted(method)
                attrs[attr] = method
            classes[f"TestCPython_{name}_{cls_name}"] = type(f"TestCPython_{name}_{cls_name}", (cls,), attrs)
    return classes


if not SUITE.is_dir():
    pytest.skip(f"CPython's json tests not found at {SUITE} (Debian's libpython3.11-testsuite)",
                allow_module_level=True)

globals().update(adapted_classes())


def test_expected_differences_are_documented():
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    python_section = readme[readme.index("## Python"):]
    for test_id, line in EXPECTED_DIFFERENCES.items():
        assert line in python_section, f"{test_id}: README lacks {line!r}"
