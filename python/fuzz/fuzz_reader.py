"""atheris fuzz target of the dovidad_ndarray reader.

Every input must either load or raise MalformedRecord, from a seekable stream
and from a pipe-like (non-seekable) one alike; anything else is a crash. Run:
    python fuzz/fuzz_reader.py -max_total_time=60 CORPUS_DIR ../fuzz/corpus/fread_ndarray
"""

import io
import sys

import atheris
import numpy  # noqa: F401  (imported first: only the reader is instrumented)

with atheris.instrument_imports():
    import dovidad_ndarray as nd


class _Unseekable(io.RawIOBase):
    """A byte stream that cannot seek, as a pipe."""

    def __init__(self, data):
        self._data = memoryview(data)
        self._at = 0

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), len(self._data) - self._at)
        b[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n


def test_one_input(data):
    for stream in (io.BytesIO(data), io.BufferedReader(_Unseekable(data))):
        try:
            records = nd.load(stream)
        except nd.MalformedRecord:
            continue
        # A file that loads is read to its end, and writes back at the same
        # length (negative extents come back as 0, every other byte as it was).
        out = io.BytesIO()
        nd.save(out, records)
        if len(out.getvalue()) != len(data):
            raise AssertionError(f"{len(data)} bytes read back as {len(out.getvalue())}")


atheris.Setup(sys.argv, test_one_input)
atheris.Fuzz()
