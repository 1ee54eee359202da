"""JSON at the speed of the tarnwick library.

loads, load, dumps, dump, format, minify, validate, iter_lines and read_columns;
errors in the text raise JSONDecodeError. The Dask helpers are in tarnwick.dask,
the pandas ones in tarnwick.pandas.
"""

from ._columns import read_columns
from ._exceptions import JSONDecodeError
from ._tarnwick import (
    __version__,
    dumps,
    format,
    iter_lines,
    loads,
    minify,
    validate,
)


def load(fp, **kw):
    """Parses the JSON text read from a file object; the keywords as loads'."""
    return loads(fp.read(), **kw)


def dump(obj, fp, **kw):
    """Writes the JSON text of obj to a text file object; the keywords as dumps'."""
    fp.write(dumps(obj, **kw))

__all__ = [
    "JSONDecodeError",
    "__version__",
    "dump",
    "dumps",
    "format",
    "iter_lines",
    "load",
    "loads",
    "minify",
    "read_columns",
    "validate",
]
