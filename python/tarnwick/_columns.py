"""read_columns: chosen fields of newline-delimited records as NumPy arrays."""

import io
import os

from ._tarnwick import _read_column_chunk

# dtype name -> (the module's column kind, the NumPy dtype of its values)
KINDS = {
    "int64": (0, "int64"),
    "float64": (1, "float64"),
    "bool": (2, "bool"),
    "str": (3, "object"),
    "json": (4, "object"),
    "datetime64[ms]": (5, "datetime64[ms]"),
    "datetime64[s]": (5, "datetime64[s]"),
    "object": (6, "object"),
}


def pointer_of(where):
    """A JSON Pointer as it is, a top-level member name as its pointer."""
    if where.startswith("/") or where == "":
        return where
    return "/" + where.replace("~", "~0").replace("/", "~1")


def column_spec(columns):
    """[(name, pointer, dtype)] of read_columns' `columns`."""
    if isinstance(columns, dict):
        spec = []
        for name, what in columns.items():
            if isinstance(what, str):
                where, dtype = name, what
            else:
                where, dtype = what
            spec.append((name, pointer_of(where), str(dtype)))
    else:
        spec = [(name, pointer_of(name), "object") for name in columns]
    for name, _, dtype in spec:
        if dtype not in KINDS:
            raise ValueError(f"column {name!r}: unknown dtype {dtype!r} (one of {', '.join(KINDS)})")
    if not spec:
        raise ValueError("no columns asked for")
    return spec


def _chunks(source, chunk_size):
    """The runs of whole lines (bytes-like) of a path, a file object or
    bytes-like, and the file's name (or None)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        view = memoryview(source).cast("B")
        return _split(lambda n, pos=[0]: _take(view, pos, n), chunk_size), None
    if hasattr(source, "read"):
        name = getattr(source, "name", None)
        read = source.read
        if isinstance(source, io.TextIOBase):
            # As iter_lines: a UTF-8 text file that can seek through its
            # binary buffer, anything else as the text it gives.
            buffer = getattr(source, "buffer", None)
            try:
                import codecs

                if (buffer is not None and codecs.lookup(source.encoding).name == "utf-8"
                        and source.errors == "strict" and source.seekable()):
                    source.seek(source.tell())
                    read = buffer.read
            except (OSError, ValueError, AttributeError, LookupError):
                pass
        return _split(read, chunk_size), name if isinstance(name, str) else None
    f = open(source, "rb")
    return _split(f.read, chunk_size, f), os.fsdecode(source)


def _take(view, pos, n):
    start = pos[0]
    pos[0] = min(len(view), start + n)
    return bytes(view[start:pos[0]])


def _split(read, chunk_size, owned=None):
    try:
        carry = b""
        while True:
            chunk = read(chunk_size)
            if isinstance(chunk, str):
                chunk = chunk.encode("utf-8", "surrogatepass")
            if not chunk:
                if carry:
                    yield carry
                return
            data = carry + chunk if carry else chunk
            cut = data.rfind(b"\n") + 1
            if cut == 0:
                carry = data
                continue
            carry = data[cut:]
            yield memoryview(data)[:cut]
    finally:
        if owned is not None:
            owned.close()


def read_columns(source, columns, *, errors="strict", jobs=1, chunk_size=1 << 20):
    """The chosen fields of every record of newline-delimited JSON, as NumPy arrays.

    source: a path, a binary (or UTF-8 text) file object, or bytes-like.
    columns: a dict of column name to a dtype (the member of that name) or
        to a (JSON Pointer or member name, dtype) pair; or a list of member
        names, read as "object". dtypes: "int64", "float64", "bool", "str"
        (strings), "object" (strings as str, other values as their Python
        value), "json" (the compact text of any value), "datetime64[ms]" and
        "datetime64[s]" (from integer counts since the epoch).
    errors: "strict" (a bad line raises JSONDecodeError, a value of the
        wrong kind ValueError, each naming the line) or "skip" (bad lines
        are left out, values of the wrong kind are missing).
    jobs: threads reading chunks at once; rows stay in file order.

    Returns a dict of column name to array, rows as iter_lines gives records.
    A missing value (no such field, or null) is NaN in a float64 column, NaT
    in a datetime column; the other columns are numpy.ma.MaskedArray, masked
    where the value is missing (str, json and object columns hold None
    there).
    """
    return read_spec(source, column_spec(columns), errors, jobs, chunk_size)


def read_spec(source, spec, errors="strict", jobs=1, chunk_size=1 << 20, line_base=0, filename=None):
    """read_columns of a column_spec; errors count `line_base` lines before
    the source and name `filename` when the source has no name of its own."""
    import numpy

    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    if chunk_size < 1:
        raise ValueError("chunk_size must be at least 1")
    names = [n for n, _, _ in spec]
    pointers = [p for _, p, _ in spec]
    kinds = [KINDS[d][0] for _, _, d in spec]
    skip = errors == "skip"
    chunks, name = _chunks(source, chunk_size)
    filename = name if name is not None else filename

    def read(block, base=0):
        return _read_column_chunk(block, names, pointers, kinds, skip, base, filename)

    # The chunks are read counting no lines before them; a chunk that fails
    # is read again, only then, knowing the lines of the chunks before it.
    parts = []
    lines = line_base
    for block, result in (_in_order(read, chunks) if jobs == 1 else _in_threads(read, chunks, jobs)):
        if isinstance(result, Exception):
            read(block, lines)
            raise result  # not reached: the same error, now with its line
        parts.append(result)
        lines += result[1]

    out = {}
    for i, (name, _, dtype) in enumerate(spec):
        np_dtype = KINDS[dtype][1]
        values, masks = [], []
        for _, _, cols in parts:
            v, m = cols[i]
            if np_dtype == "object":
                a = numpy.empty(len(v), dtype=object)
                a[:] = v
            elif np_dtype.startswith("datetime64"):
                a = numpy.frombuffer(v, dtype="int64").view(np_dtype)
            else:
                a = numpy.frombuffer(v, dtype=np_dtype)
            values.append(a)
            masks.append(numpy.frombuffer(m, dtype="bool"))
        a = numpy.concatenate(values) if values else numpy.empty(0, dtype=np_dtype)
        mask = numpy.concatenate(masks) if masks else numpy.empty(0, dtype=bool)
        if dtype == "float64" or dtype.startswith("datetime64"):
            out[name] = a
        else:
            out[name] = numpy.ma.MaskedArray(a, mask=mask.copy())
    return out


def _outcome(read, block):
    try:
        return block, read(block)
    except ValueError as e:  # JSONDecodeError included
        return block, e


def _in_order(read, chunks):
    for block in chunks:
        yield _outcome(read, block)


def _in_threads(read, chunks, jobs):
    """(chunk, read(chunk) or its error) of every chunk, read on `jobs`
    threads, in order; at most 2 * jobs chunks in flight."""
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(jobs) as pool:
        pending = []
        for block in chunks:
            pending.append(pool.submit(_outcome, read, block))
            if len(pending) >= 2 * jobs:
                yield pending.pop(0).result()
        for f in pending:
            yield f.result()
