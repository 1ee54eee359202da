"""Columnar reading of newline-delimited JSON (tarnwick.read_columns)."""

import re

from ._tarnwick import _read_columns

__all__ = ["read_columns", "column_dtypes"]

# The codes the extension module takes for each dtype.
_CODES = {
    "int64": 0,
    "float64": 1,
    "bool": 2,
    "str": 3,
    "object": 3,
    "datetime64[ms]": 4,
    "datetime64[s]": 4,
    "json": 5,
}

_BAD_ESCAPE = re.compile(r"~(?![01])")


def _dtype_name(dtype):
    if isinstance(dtype, str) and dtype in _CODES:
        return dtype
    import numpy

    try:
        name = numpy.dtype(dtype).name
    except TypeError:
        name = None
    if name not in _CODES:
        raise ValueError(
            f"unsupported dtype {dtype!r}: use int64, float64, bool, str, object, "
            "datetime64[ms], datetime64[s] or json")
    return name


def _specs(columns):
    """(name, path, dtype name) per column, in order."""
    if isinstance(columns, str):
        raise TypeError("columns must be a dict or a list of names, not a str")
    if isinstance(columns, dict):
        items = []
        for name, spec in columns.items():
            if isinstance(spec, (tuple, list)):
                if len(spec) != 2:
                    raise ValueError(f"column {name!r}: expected (path, dtype), got {spec!r}")
                path, dtype = spec
            else:
                path, dtype = name, spec
            items.append((name, path, dtype))
    else:
        items = [(name, name, "object") for name in columns]
    specs = []
    seen = set()
    for name, path, dtype in items:
        if not isinstance(path, str):
            raise TypeError(f"column {name!r}: the path must be a str, not {type(path).__name__}")
        if path.startswith("/") and _BAD_ESCAPE.search(path):
            raise ValueError(f"column {name!r}: {path!r} is not a valid JSON Pointer (~ must be followed by 0 or 1)")
        if name in seen:
            raise ValueError(f"column {name!r} is named twice")
        seen.add(name)
        specs.append((name, path, _dtype_name(dtype)))
    return specs


def column_dtypes(columns):
    """The dtype name of each column of a read_columns spec, in order."""
    return {name: dtype for name, _, dtype in _specs(columns)}


def read_columns(source, columns, *, errors="strict", jobs=1, chunk_size=1 << 20):
    """The given fields of every record of newline-delimited JSON, as columns.

    source: a path, a binary (or text) file object, or a bytes-like object.
    columns: a dict mapping each column name to a dtype (the field of that
        name at the top level) or to a (path, dtype) pair, where the path is
        a JSON Pointer ("/user/country") or a top-level member name; or a
        list of top-level names, read as object.
    dtypes: int64, float64, bool, str or object (a str per row),
        datetime64[ms] and datetime64[s] (from integer epoch values), and
        json (the compact text of the value, whatever its kind).
    errors: "strict" raises JSONDecodeError for a line that is not JSON and
        ValueError (naming the line and the column) for a value of the wrong
        kind; "skip" leaves bad lines out and reads wrong kinds as missing.
    jobs: threads that parse; the rows stay in file order.
    chunk_size: bytes read and parsed at a time (whole lines).

    Returns a dict of NumPy arrays, one per column, with a row per record,
    in the order of the lines (blank lines are not records). A field that a
    record lacks, or that holds null, is missing: NaN in a float64 column;
    every other column is a numpy.ma.MaskedArray whose mask is True exactly
    at the missing rows (under the mask: 0, False, NaT or None).
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    specs = _specs(columns)
    import numpy

    parts = _read_columns(source, [(n, p, _CODES[d]) for n, p, d in specs], errors, jobs, chunk_size)
    out = {}
    for (name, _, dtype), (values, mask) in zip(specs, parts):
        if dtype.startswith("datetime64"):
            values = values.view(dtype)
        if mask is not None:
            values = numpy.ma.MaskedArray(values, mask=mask)
        out[name] = values
    return out
