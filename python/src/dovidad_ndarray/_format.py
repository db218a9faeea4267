"""Reading and writing dovidad's N-dimensional array files.

A file is a sequence of records with no header: int32 ndims, ndims int32
extents, then the elements (when ndims > 0 and the product of the extents is
not 0), all little-endian as written on x86-64. The element type is not
stored; pass it as ``dtype`` (float32 for the files the library writes).

The file is untrusted input and is validated as the C++ ``fread_ndarray``
validates it: a negative dimension count, an element count beyond INT_MAX,
or, on a seekable file, a record larger than the rest of the file raises
``MalformedRecord``; a stream that ends inside a record raises
``TruncatedRecord`` (a ``MalformedRecord`` too). On a pipe nothing is
allocated beyond the bytes that actually arrive. A record that the C++ reader
accepts but numpy cannot hold (more than numpy's 32 dimensions, or empty
extents whose product overflows numpy's sizes) raises ``UnsupportedRecord``.
"""

import io
import math
import os
import struct

import numpy as np

INT_MAX = 2**31 - 1
# Non-seekable streams are read in pieces of this size, so that a header
# claiming more than the stream holds never allocates more than arrived.
_CHUNK = 1 << 20


class MalformedRecord(ValueError):
    """A record that no writer of the format could have produced, or one cut short.

    ``status`` names the C++ reader's status for it: "malformed" or "truncated".
    """

    status = "malformed"

    def __init__(self, offset, reason):
        super().__init__(f"record at byte {offset}: {reason}")
        self.offset = offset
        self.reason = reason


class TruncatedRecord(MalformedRecord):
    """The stream ends inside a record."""

    status = "truncated"


class UnsupportedRecord(MalformedRecord):
    """A record the C++ reader accepts but numpy cannot hold: more dimensions
    than numpy allows, or empty extents whose product overflows numpy's sizes."""

    status = "unsupported"


def _element_dtype(dtype):
    return np.dtype(dtype).newbyteorder("<")


def _read_exact(f, count, offset, what):
    """count bytes (writable), read in pieces so that memory follows what arrives."""
    got = bytearray()
    while len(got) < count:
        piece = f.read(min(_CHUNK, count - len(got)))
        if not piece:
            break
        got += piece
    if len(got) != count:
        raise TruncatedRecord(offset, f"the stream ends inside the {what}")
    return got


def _bytes_left(f):
    """Bytes from the position to the end of a seekable stream, else None."""
    try:
        if not f.seekable():
            return None
        here = f.tell()
        end = f.seek(0, io.SEEK_END)
        f.seek(here)
    except (OSError, ValueError):
        return None
    return max(end - here, 0)


def _records(f, dtype, mmap_mode, map_source):
    dtype = _element_dtype(dtype)
    base = f.tell() if mmap_mode is not None else 0  # where the records start in a mapped file
    offset = 0
    while True:
        head = f.read(4)
        if not head:
            return
        if len(head) < 4:
            raise TruncatedRecord(offset, "the stream ends inside the dimension count")
        (ndims,) = struct.unpack("<i", head)
        if ndims < 0:
            raise MalformedRecord(offset, f"negative dimension count {ndims}")
        left = _bytes_left(f)
        if left is not None and 4 * ndims > left:
            raise MalformedRecord(offset, f"{ndims} extents do not fit in the rest of the file")
        extents = struct.unpack(f"<{ndims}i", _read_exact(f, 4 * ndims, offset, "extents"))
        # A zero or negative extent means no elements, as the writer counts
        # them; numpy shapes cannot be negative, so such extents read as 0.
        shape = tuple(max(e, 0) for e in extents)
        count = math.prod(shape)
        if count > INT_MAX:
            raise MalformedRecord(offset, f"{count} elements exceed INT_MAX")
        data_offset = offset + 4 + 4 * ndims
        if ndims == 0:
            # The writer does not store the element of a 0-dimensional record.
            yield np.zeros((), dtype=dtype)
            offset = data_offset
            continue
        nbytes = count * dtype.itemsize
        if left is not None and nbytes > left - 4 * ndims:
            raise MalformedRecord(offset, f"{count} elements do not fit in the rest of the file")
        data = _read_exact(f, nbytes, offset, "elements") if count and mmap_mode is None else None
        try:
            if count == 0:
                record = np.zeros(shape, dtype=dtype)
            elif mmap_mode is not None:
                record = np.memmap(map_source, dtype=dtype, mode=mmap_mode, offset=base + data_offset, shape=shape)
                f.seek(base + data_offset + nbytes)
            else:
                record = np.frombuffer(data, dtype=dtype).reshape(shape)
        except ValueError as e:  # numpy's limits on dimensions and sizes
            raise UnsupportedRecord(offset, f"numpy cannot hold an array of extents {extents}: {e}") from None
        yield record
        offset = data_offset + nbytes


def iter_records(file, dtype="float32", mmap_mode=None):
    """Yields one numpy array per record, shaped by the record's extents.

    ``file`` is a path or a binary file object; a pipe, a FIFO or standard
    input works as well as a regular file. ``mmap_mode`` ("r", "r+", "c"),
    as in ``numpy.load``, memory-maps the records of a regular file instead
    of reading them. A 0-dimensional record yields a 0-d array holding 0 (the
    writer does not store its element); a record with a zero or negative
    extent yields an empty array.
    """
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "rb") as f:
            if mmap_mode is not None and not f.seekable():
                raise ValueError("mmap_mode needs a regular file, not a pipe")
            yield from _records(f, dtype, mmap_mode, file)
    else:
        if mmap_mode is not None and _bytes_left(file) is None:
            raise ValueError("mmap_mode needs a seekable file")
        yield from _records(file, dtype, mmap_mode, file)


def load(file, dtype="float32", mmap_mode=None):
    """All records of the file, as a list of arrays (see ``iter_records``)."""
    return list(iter_records(file, dtype, mmap_mode))


def _record_bytes(array, dtype):
    # np.require keeps a 0-d array 0-d (ascontiguousarray would make it 1-d).
    a = np.require(np.asarray(array, dtype=_element_dtype(dtype)), requirements="C")
    if any(e > INT_MAX for e in a.shape) or a.size > INT_MAX:
        raise ValueError(f"shape {a.shape} does not fit the format (extents and element count up to INT_MAX)")
    header = struct.pack(f"<i{a.ndim}i", a.ndim, *a.shape)
    # As the C++ writer: no elements for ndims 0 or an empty array.
    return header, (a.tobytes() if a.ndim > 0 and a.size > 0 else b"")


def save(file, arrays, dtype="float32"):
    """Writes the arrays as consecutive records, as ``fwrite_ndarray`` does.

    ``file`` is a path (created or truncated) or a binary file object (written
    at its position). Every array is converted to ``dtype``, little-endian, in
    C order. A 0-d array is stored as its dimension count alone.
    """
    records = [_record_bytes(a, dtype) for a in arrays]  # refuse before writing anything
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "wb") as f:
            _write(f, records)
    else:
        _write(file, records)


def _write(f, records):
    for header, data in records:
        f.write(header)
        f.write(data)
