"""dovidad's N-dimensional array files in numpy.

    >>> import dovidad_ndarray as nd
    >>> uniform, normal = nd.load("test_dbuff_rand_dpr32.bin", mmap_mode="r")
    >>> nd.save("copy.bin", [uniform, normal])

The command ``dovidad-ndarray`` (``python -m dovidad_ndarray``) prints a
file's records, converts them to .npy files and draws the histograms of the
random fills; see ``dovidad-ndarray --help``.
"""

from ._format import INT_MAX, MalformedRecord, TruncatedRecord, UnsupportedRecord, iter_records, load, save

__all__ = ["INT_MAX", "MalformedRecord", "TruncatedRecord", "UnsupportedRecord", "iter_records", "load", "save"]
__version__ = "0.1.0"
