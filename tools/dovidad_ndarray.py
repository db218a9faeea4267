"""Reader of dovidad's N-dimensional array files.

A file is a sequence of records with no header: int32 ndims, ndims int32
extents, then the elements (when ndims > 0 and the product of the extents is
not 0), all little-endian as written on x86-64. The element type is not
stored; pass it as ``dtype`` (float32 for the files the library writes).

The file is treated as untrusted input and validated as the C++
``fread_ndarray`` does: a negative dimension count, an element count beyond
INT_MAX, or a record larger than the rest of the file raises
``MalformedRecord``. Large records are memory-mapped, not read.
"""

import os
import struct
import sys

import numpy as np

INT_MAX = 2**31 - 1
# Records at least this large are returned as read-only memory maps.
MEMMAP_THRESHOLD = 1 << 20


class MalformedRecord(ValueError):
    """A record that no writer of the format could have produced, or one cut short."""

    def __init__(self, offset, reason):
        super().__init__(f"record at byte {offset}: {reason}")
        self.offset = offset
        self.reason = reason


def _read_exact(f, count, offset, what):
    data = f.read(count)
    if len(data) != count:
        raise MalformedRecord(offset, f"file ends inside the {what}")
    return data


def iter_records(path, dtype=np.float32):
    """Yields one numpy array per record, shaped by the record's extents.

    A 0-dimensional record yields a 0-d array holding 0 (the writer does not
    store its element); a record with a zero extent yields an empty array.
    """
    dtype = np.dtype(dtype).newbyteorder("<")
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        offset = 0
        while offset < size:
            f.seek(offset)
            left = size - offset
            (ndims,) = struct.unpack("<i", _read_exact(f, 4, offset, "dimension count"))
            if ndims < 0:
                raise MalformedRecord(offset, f"negative dimension count {ndims}")
            if 4 * ndims > left - 4:
                raise MalformedRecord(offset, f"{ndims} extents do not fit in the rest of the file")
            extents = struct.unpack(f"<{ndims}i", _read_exact(f, 4 * ndims, offset, "extents"))
            # A zero or negative extent means no elements, as the writer counts
            # them; numpy shapes cannot be negative, so such extents read as 0.
            count = 0 if any(e <= 0 for e in extents) else 1
            for e in extents:
                count *= max(e, 0)
            if count > INT_MAX:
                raise MalformedRecord(offset, f"{count} elements exceed INT_MAX")
            data_offset = offset + 4 + 4 * ndims
            if ndims == 0:
                yield np.zeros((), dtype=dtype)
                offset = data_offset
                continue
            nbytes = count * dtype.itemsize
            if nbytes > size - data_offset:
                raise MalformedRecord(offset, f"{count} elements do not fit in the rest of the file")
            if count == 0:
                yield np.zeros(tuple(max(e, 0) for e in extents), dtype=dtype)
            elif nbytes >= MEMMAP_THRESHOLD:
                yield np.memmap(path, dtype=dtype, mode="r", offset=data_offset, shape=extents)
            else:
                f.seek(data_offset)
                yield np.frombuffer(f.read(nbytes), dtype=dtype).reshape(extents)
            offset = data_offset + nbytes


def read_records(path, dtype=np.float32):
    """All records of the file, as a list of arrays."""
    return list(iter_records(path, dtype))


def main(argv):
    if len(argv) < 2:
        print("usage: dovidad_ndarray.py FILE [float32|int32]", file=sys.stderr)
        return 2
    dtype = argv[2] if len(argv) > 2 else "float32"
    try:
        for i, a in enumerate(iter_records(argv[1], dtype)):
            summary = f"min {a.min():.6g} max {a.max():.6g}" if a.size else "empty"
            print(f"record {i}: shape {a.shape} {summary}")
    except MalformedRecord as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
