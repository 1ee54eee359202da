import os
import pathlib
import struct

import pytest

SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]


def data_dir():
    """The shared corpora: TARNWICK_TEST_DATA, else ../shared/data beside the source tree."""
    env = os.environ.get("TARNWICK_TEST_DATA")
    path = pathlib.Path(env) if env else SOURCE_ROOT.parent / "shared" / "data"
    return path if path.is_dir() else None


@pytest.fixture(scope="session")
def corpora():
    path = data_dir()
    if path is None:
        pytest.skip("shared corpora not found (set TARNWICK_TEST_DATA)")
    return path


def same(a, b):
    """Equal values of the same types, floats bit for bit, dict keys in the same order."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def first_difference(a, b, path="$"):
    """Where two values differ, for failure messages."""
    if type(a) is not type(b):
        return f"{path}: {type(a).__name__} {a!r:.80} vs {type(b).__name__} {b!r:.80}"
    if isinstance(a, dict):
        if list(a) != list(b):
            return f"{path}: keys {list(a)!r:.200} vs {list(b)!r:.200}"
        for k in a:
            d = first_difference(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: length {len(a)} vs {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    return None if same(a, b) else f"{path}: {a!r:.80} vs {b!r:.80}"

