"""Newline-delimited JSON on Dask: bags of records parsed by tarnwick.

read_lines cuts each file into byte ranges at newlines (one partition per
range, so every line lies wholly in one partition) and parses each range in
the worker that holds it. Computing the bag gives the records of the files in
order, the same records iter_lines gives.

read_columns reads the same byte ranges straight into dataframe partitions
(tarnwick.pandas.read_lines in each worker), without a Python object per
record.
"""

import re

from ._exceptions import JSONDecodeError
from ._tarnwick import _load_lines

__all__ = ["read_columns", "read_lines", "to_dataframe"]


def _newlines_before(f, offset):
    """Newlines among the first `offset` bytes of an open file."""
    count = 0
    f.seek(0)
    while offset > 0:
        chunk = f.read(min(offset, 16 << 20))
        if not chunk:
            break
        count += chunk.count(b"\n")
        offset -= len(chunk)
    return count


def _read_range(fs, path, offset, length):
    """The bytes of the lines that start in [offset, offset + length) of a
    file: from the first line start at or after offset up to the first one
    at or after offset + length, so ranges that meet share no line."""
    from fsspec.utils import read_block

    with fs.open(path, "rb") as f:
        return f.read() if length is None else read_block(f, offset, length, b"\n")


def _lines_before(fs, path, offset, length):
    """Lines of the file before the range's first line. Counted only when a
    fault needs it: the range's first line follows the first newline at or
    after offset, and the lines before it count in the file's line number,
    as iter_lines counts them."""
    if offset == 0 or length is None:
        return 0
    with fs.open(path, "rb") as f:
        return _newlines_before(f, offset) + 1


def _parse_range(fs, path, offset, length, errors):
    """The records of one range of a file (see _read_range)."""
    block = _read_range(fs, path, offset, length)
    try:
        return _load_lines(block, errors)
    except JSONDecodeError as e:
        before = _lines_before(fs, path, offset, length)
        raise JSONDecodeError(e.msg, e.doc, e.pos, lineno=e.lineno + before, colno=e.colno,
                              filename=path) from None


def _ranges(urlpath, blocksize, storage_options):
    from dask.utils import parse_bytes
    from fsspec.core import get_fs_token_paths

    fs, _, paths = get_fs_token_paths(urlpath, mode="rb", storage_options=storage_options)
    if not paths:
        raise OSError(f"{urlpath} resolved to no files")
    if isinstance(blocksize, str):
        blocksize = parse_bytes(blocksize)
    if blocksize is not None and int(blocksize) < 1:
        raise ValueError("blocksize must be at least 1 byte")
    for path in paths:
        if blocksize is None:
            yield fs, path, 0, None
            continue
        size = fs.info(path)["size"]
        for offset in range(0, size, int(blocksize)):
            yield fs, path, offset, min(int(blocksize), size - offset)


def read_lines(urlpath, blocksize="64 MiB", errors="strict", **storage_options):
    """A dask.bag of the records of newline-delimited JSON files.

    urlpath: a path, a glob or a list of them (any URL fsspec reads).
    blocksize: bytes per partition (an int or a string such as "64 MiB");
        None makes one partition per file.
    errors: "strict" (a bad line fails the computation with JSONDecodeError,
        whose lineno counts the lines of its file and filename names it) or
        "skip" (bad lines are left out).
    storage_options: passed to the file system.
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    import dask.bag
    from dask import delayed

    parse = delayed(_parse_range, pure=True)
    parts = [parse(fs, path, offset, length, errors)
             for fs, path, offset, length in _ranges(urlpath, blocksize, storage_options)]
    if not parts:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_delayed(parts)


def to_dataframe(bag, columns):
    """A dask.dataframe of the given fields of a bag of records (dicts).

    columns: a list of field names, or a dict of field name to dtype. With a
    list, the column types come from the bag's first record (which computes
    the first partition); a dict gives them up front. A record that lacks a
    field has a missing value there; fields not named are left out.
    """
    if isinstance(columns, dict):
        return bag.to_dataframe(meta=dict(columns))
    return bag.to_dataframe(columns=list(columns))


_WRONG_KIND = re.compile(r"line (\d+), (.*)", re.DOTALL)


def _frame_range(fs, path, offset, length, columns, kw):
    """The frame of one range of a file; a fault names the file and the
    line of the file, as read_lines does."""
    from .pandas import read_lines as frame_lines

    block = _read_range(fs, path, offset, length)
    try:
        return frame_lines(block, columns, **kw)
    except JSONDecodeError as e:
        before = _lines_before(fs, path, offset, length)
        raise JSONDecodeError(e.msg, e.doc, e.pos, lineno=e.lineno + before, colno=e.colno,
                              filename=path) from None
    except ValueError as e:
        # A value of the wrong kind: "line N, column 'x': ..." counted in
        # the range, told again in the file's count with the file's name.
        wrong = _WRONG_KIND.fullmatch(str(e))
        if wrong is None:
            raise
        line = int(wrong.group(1)) + _lines_before(fs, path, offset, length)
        raise ValueError(f"{path}: line {line}, {wrong.group(2)}") from None


def read_columns(urlpath, columns, blocksize="64 MiB", errors="strict", jobs=1,
                 chunk_size=1 << 20, **storage_options):
    """A dask.dataframe of the given fields of newline-delimited JSON files.

    urlpath, blocksize and storage_options as for read_lines; columns,
    errors, jobs and chunk_size as for tarnwick.read_columns. Each partition
    is built in its worker by tarnwick.pandas.read_lines, so the columns have
    its nullable dtypes, and the meta comes from the dtypes without reading
    anything. The partitions, concatenated, hold the rows of the
    single-process form in order (each partition's index starts at 0). With
    errors="strict", a bad line or a value of the wrong kind is reported with
    the file's name and its line in the file, as read_lines reports it.
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    import dask.dataframe
    import pandas
    from dask import delayed

    from .pandas import frame_dtypes

    meta = pandas.DataFrame(
        {name: pandas.Series([], dtype=dtype) for name, dtype in frame_dtypes(columns).items()})
    kw = {"errors": errors, "jobs": jobs, "chunk_size": chunk_size}
    frame = delayed(_frame_range, pure=True)
    parts = [frame(fs, path, offset, length, columns, kw)
             for fs, path, offset, length in _ranges(urlpath, blocksize, storage_options)]
    if not parts:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)
