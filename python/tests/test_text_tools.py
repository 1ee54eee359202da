import json

import pytest

import tarnwick

DOC = '{"name": "tarnwick", "sizes": [1, 2, 3], "nested": {"a": [true, null], "b": 1.5}}'


def test_format_default_layout():
    assert tarnwick.format('{"a": [1, 2, 3], "b": {"c": "d"}}') == '{ "a": [ 1, 2, 3 ], "b": { "c": "d" } }'


def test_format_object_and_text_agree():
    assert tarnwick.format(json.loads(DOC)) == tarnwick.format(DOC) == tarnwick.format(DOC.encode())


@pytest.mark.parametrize(
    "options",
    [
        {"indent_width": 2, "inline_length_limit": 10},
        {"use_tables": False, "pad_brackets": False, "space_after_colon": False},
    ],
)
def test_format_options_keep_values(options):
    text = tarnwick.format(DOC, **options)
    assert json.loads(text) == json.loads(DOC)
    assert text != tarnwick.format(DOC)


def test_format_options_change_layout():
    expanded = tarnwick.format(DOC, inline_length_limit=0, indent_width=2)
    assert expanded.splitlines()[1].startswith('  "name"')
    assert tarnwick.format("[1,2]", space_after_comma=False) == "[ 1,2 ]"


@pytest.mark.parametrize(
    "options, error",
    [({"indent_width": -1}, ValueError), ({"indent_width": "4"}, TypeError),
     ({"use_tables": 1}, TypeError), ({"table_key_similarity": "x"}, TypeError),
     ({"max_inline_complexity": 1}, TypeError)],
)
def test_format_option_errors(options, error):
    with pytest.raises(error):
        tarnwick.format(DOC, **options)


def test_format_keeps_big_integers_and_reports_errors():
    assert tarnwick.format("[123456789012345678901234567890]") == "[ 123456789012345678901234567890 ]"
    with pytest.raises(tarnwick.JSONDecodeError):
        tarnwick.format("[1,")


def test_minify():
    assert tarnwick.minify(' { "a b" : [ 1 ,\n 2 ] } ') == '{"a b":[1,2]}'
    assert tarnwick.minify(b' [ "\xc3\xa9" ] ') == b'["\xc3\xa9"]'
    assert tarnwick.minify(bytearray(b" 1 ")) == b"1"
    with pytest.raises(tarnwick.JSONDecodeError, match="UNCLOSED_STRING"):
        tarnwick.minify('[" ')


def test_validate():
    assert tarnwick.validate(DOC) is None
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.validate('{"a":\n tru}')
    assert (info.value.lineno, info.value.colno) == (2, 2)
