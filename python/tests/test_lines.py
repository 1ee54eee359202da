import io
import json
import random

import pytest

import tarnwick
from conftest import same
from generate import random_value


@pytest.fixture(scope="module")
def records():
    rng = random.Random(5)
    return [random_value(rng, 3) for _ in range(3000)]


@pytest.fixture(scope="module")
def log_file(tmp_path_factory, records):
    path = tmp_path_factory.mktemp("lines") / "records.ndjson"
    with open(path, "w", encoding="utf-8") as f:
        for r in records:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    return path


@pytest.mark.parametrize("jobs", [1, 3])
@pytest.mark.parametrize("chunk_size", [1, 100, 1 << 20])
def test_records_in_order(log_file, records, jobs, chunk_size):
    got = list(tarnwick.iter_lines(log_file, jobs=jobs, chunk_size=chunk_size))
    assert len(got) == len(records)
    assert all(same(a, b) for a, b in zip(got, records))


def test_sources(log_file, records):
    expected = records[:50]
    with open(log_file, "rb") as f:
        assert list(tarnwick.iter_lines(f))[:50] == expected
    with open(log_file, encoding="utf-8") as f:
        assert list(tarnwick.iter_lines(f, chunk_size=333))[:50] == expected
    assert list(tarnwick.iter_lines(str(log_file)))[:50] == expected


@pytest.mark.parametrize(
    "data, records",
    [
        (b"", []),
        (b"\n\n \r\n", []),
        (b"1\n2", [1, 2]),
        (b'{"a":1}\r\n[2]\r\n', [{"a": 1}, [2]]),
        (b"  3  \n\n\t4\n", [3, 4]),
        (b'"' + b"x" * 5000 + b'"\n5\n', ["x" * 5000, 5]),
    ],
)
def test_line_forms(data, records):
    for chunk_size in (1, 7, 1 << 20):
        for jobs in (1, 2):
            assert list(tarnwick.iter_lines(io.BytesIO(data), jobs=jobs, chunk_size=chunk_size)) == records


BAD = b'{"a": 1}\n\n[1, 2\n{"b": 2}\n{"c" 3}\n4\n'


@pytest.mark.parametrize("jobs", [1, 2])
def test_bad_line_raises_after_the_good_ones(jobs):
    it = tarnwick.iter_lines(io.BytesIO(BAD), jobs=jobs, chunk_size=4)
    assert next(it) == {"a": 1}
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        next(it)
    e = info.value
    assert e.lineno == 3 and e.doc == b"[1, 2" and e.colno == e.pos + 1
    with pytest.raises(StopIteration):
        next(it)


@pytest.mark.parametrize("jobs", [1, 2])
def test_bad_lines_skipped(jobs):
    got = list(tarnwick.iter_lines(io.BytesIO(BAD), jobs=jobs, errors="skip", chunk_size=5))
    assert got == [{"a": 1}, {"b": 2}, 4]


def test_a_line_holds_one_document():
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        list(tarnwick.iter_lines(io.BytesIO(b"1 2\n")))
    assert info.value.lineno == 1


def test_argument_errors(log_file):
    with pytest.raises(ValueError):
        tarnwick.iter_lines(log_file, jobs=0)
    with pytest.raises(ValueError):
        tarnwick.iter_lines(log_file, errors="ignore")
    with pytest.raises(FileNotFoundError):
        tarnwick.iter_lines(log_file.parent / "missing.ndjson")


def test_abandoned_iterators_stop_their_threads(log_file):
    # Dropping or closing an iterator mid-file must end its workers.
    for _ in range(20):
        it = tarnwick.iter_lines(log_file, jobs=4, chunk_size=4096)
        next(it)
        del it
    with tarnwick.iter_lines(log_file, jobs=4, chunk_size=4096) as it:
        next(it)
    with pytest.raises(StopIteration):
        next(it)


def test_load_lines_buffer():
    from tarnwick._tarnwick import _load_lines

    assert _load_lines(b'1\n{"a":[2]}\n') == [1, {"a": [2]}]
    assert _load_lines(BAD, "skip") == [{"a": 1}, {"b": 2}, 4]
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        _load_lines(BAD)
    assert info.value.lineno == 3


# ---- Faults of the input: every record before them comes out ----

@pytest.fixture(scope="module")
def bad_utf8_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("utf8") / "log.ndjson"
    lines = [json.dumps({"i": i, "text": "é" * (i % 7)}, ensure_ascii=False).encode() for i in range(20010)]
    lines[19900] = b'{"i": 19900, "text": "\xff\xfe"}'
    path.write_bytes(b"\n".join(lines) + b"\n")
    return path


@pytest.mark.parametrize("jobs", [1, 4])
def test_text_file_with_a_line_that_is_not_utf8(bad_utf8_file, jobs):
    with open(bad_utf8_file, encoding="utf-8") as f:
        got = [r["i"] for r in tarnwick.iter_lines(f, jobs=jobs, errors="skip", chunk_size=4096)]
    assert got == [i for i in range(20010) if i != 19900]
    with open(bad_utf8_file, encoding="utf-8") as f:
        f.readline()  # what the wrapper read ahead is not read twice
        it = tarnwick.iter_lines(f, jobs=jobs, chunk_size=4096)
        assert [next(it)["i"] for _ in range(19899)] == list(range(1, 19900))
        with pytest.raises(tarnwick.JSONDecodeError) as info:
            next(it)
    assert info.value.lineno == 19900 and "UTF8_ERROR" in info.value.msg
    assert info.value.filename == str(bad_utf8_file)


class FailingReader(io.RawIOBase):
    """Gives `data`, then fails every read with OSError."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.pos >= len(self.data):
            raise OSError(5, "Input/output error")
        n = min(len(buffer), len(self.data) - self.pos)
        buffer[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


@pytest.mark.parametrize("jobs", [1, 4])
def test_read_error_after_every_record_before_it(jobs):
    # Unbuffered, so that every byte read before the fault reaches the
    # iterator (a buffered reader drops what it holds when a read fails).
    data = b"".join(b'{"i": %d}\n' % i for i in range(5000)) + b'{"i": 50'
    source = FailingReader(data)
    got = []
    with pytest.raises(OSError):
        for record in tarnwick.iter_lines(source, jobs=jobs, chunk_size=1000):
            got.append(record["i"])
    assert got == list(range(5000))


class InterruptedReader(FailingReader):
    def readinto(self, buffer):
        if self.pos >= len(self.data):
            raise KeyboardInterrupt
        return super().readinto(buffer)


def test_interrupt_of_read_is_not_held_back():
    # Only faults of the input wait for the records before them: the
    # threads read ahead, and an interrupt there ends the first next().
    data = b"".join(b'{"i": %d}\n' % i for i in range(5000))
    it = tarnwick.iter_lines(InterruptedReader(data), jobs=4, chunk_size=1 << 20)
    with pytest.raises(KeyboardInterrupt):
        next(it)
