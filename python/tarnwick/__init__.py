"""JSON at the speed of the tarnwick library.

loads, load, dumps, format, minify, validate, iter_lines and read_columns; errors in the
text raise JSONDecodeError. The Dask helpers are in tarnwick.dask,
the pandas ones in tarnwick.pandas.
"""

from ._columns import read_columns
from ._exceptions import JSONDecodeError
from ._tarnwick import (
    __version__,
    dumps,
    format,
    iter_lines,
    load,
    loads,
    minify,
    validate,
)

__all__ = [
    "JSONDecodeError",
    "__version__",
    "dumps",
    "format",
    "iter_lines",
    "load",
    "loads",
    "minify",
    "read_columns",
    "validate",
]
