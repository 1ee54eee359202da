"""Newline-delimited JSON on Dask: bags of records parsed by tarnwick.

read_lines cuts each file into byte ranges at newlines (one partition per
range, so every line lies wholly in one partition) and parses each range in
the worker that holds it. Computing the bag gives the records of the files in
order, the same records iter_lines gives.

read_columns reads the same byte ranges straight into dataframe partitions
(tarnwick.pandas.read_lines in each worker), without a Python object per
record.
"""

from ._tarnwick import _load_lines

__all__ = ["read_columns", "read_lines", "to_dataframe"]


def _parse_block(block, errors):
    return _load_lines(block, errors)


def read_lines(urlpath, blocksize="64 MiB", errors="strict", **storage_options):
    """A dask.bag of the records of newline-delimited JSON files.

    urlpath: a path, a glob or a list of them (any URL fsspec reads).
    blocksize: bytes per partition (an int or a string such as "64 MiB");
        None makes one partition per file.
    errors: "strict" (a bad line fails the computation with JSONDecodeError)
        or "skip" (bad lines are left out).
    storage_options: passed to the file system.
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    import dask.bag
    from dask import delayed
    from dask.bytes import read_bytes

    _, blocks = read_bytes(
        urlpath, delimiter=b"\n", blocksize=blocksize, sample=False, **storage_options
    )
    parse = delayed(_parse_block, pure=True)
    parts = [parse(block, errors) for file_blocks in blocks for block in file_blocks]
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


def _frame_block(block, columns, kw):
    from .pandas import read_lines as frame_lines

    return frame_lines(block, columns, **kw)


def read_columns(urlpath, columns, blocksize="64 MiB", errors="strict", jobs=1,
                 chunk_size=1 << 20, **storage_options):
    """A dask.dataframe of the given fields of newline-delimited JSON files.

    urlpath, blocksize and storage_options as for read_lines; columns,
    errors, jobs and chunk_size as for tarnwick.read_columns. Each partition
    is built in its worker by tarnwick.pandas.read_lines, so the columns have
    its nullable dtypes, and the meta comes from the dtypes without reading
    anything. The partitions, concatenated, hold the rows of the
    single-process form in order (each partition's index starts at 0).
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    import dask.dataframe
    import pandas
    from dask import delayed
    from dask.bytes import read_bytes

    from .pandas import frame_dtypes

    meta = pandas.DataFrame(
        {name: pandas.Series([], dtype=dtype) for name, dtype in frame_dtypes(columns).items()})
    _, blocks = read_bytes(
        urlpath, delimiter=b"\n", blocksize=blocksize, sample=False, **storage_options
    )
    kw = {"errors": errors, "jobs": jobs, "chunk_size": chunk_size}
    frame = delayed(_frame_block, pure=True)
    parts = [frame(block, columns, kw) for file_blocks in blocks for block in file_blocks]
    if not parts:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)
