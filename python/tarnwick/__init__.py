"""JSON at the speed of the tarnwick library.

loads, load, dumps, format, minify, validate and iter_lines; errors in the
text raise JSONDecodeError. The Dask helpers are in tarnwick.dask.
"""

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
    "validate",
]
