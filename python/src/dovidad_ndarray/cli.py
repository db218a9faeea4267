"""The dovidad-ndarray command: info, to-npy and plot over an array file.

A bad file (malformed, truncated, unreadable) is one line on standard error
and exit status 2; other failures (an output that cannot be written, a
missing matplotlib) exit with 1.
"""

import argparse
import os
import stat
import sys

import numpy as np

from ._format import MalformedRecord, iter_records

EXIT_BAD_FILE = 2
EXIT_FAILURE = 1


class _InputError(Exception):
    """The input file could not be opened or read."""


def _open_input(name):
    if name == "-":
        return sys.stdin.buffer, False
    try:
        f = open(name, "rb")
        regular = stat.S_ISREG(os.fstat(f.fileno()).st_mode)
    except OSError as e:
        raise _InputError(f"{name}: {e.strerror or e}") from e
    return f, regular


def _records(args):
    """The records of args.file; regular files are memory-mapped."""
    f, regular = _open_input(args.file)
    try:
        try:
            yield from iter_records(f, args.dtype, "r" if regular else None)
        except OSError as e:
            raise _InputError(f"{args.file}: {e.strerror or e}") from e
    finally:
        if f is not sys.stdin.buffer:
            f.close()


def _info(args):
    n = 0
    for i, a in enumerate(_records(args)):
        if a.size:
            summary = f"min {a.min():.6g} max {a.max():.6g} mean {a.mean(dtype=np.float64):.6g}"
        else:
            summary = "empty"
        print(f"record {i}: shape {tuple(a.shape)} {summary}")
        n = i + 1
    print(f"{n} record{'s' if n != 1 else ''}")
    return 0


def _to_npy(args):
    os.makedirs(args.out_dir, exist_ok=True)
    n = 0
    for i, a in enumerate(_records(args)):
        path = os.path.join(args.out_dir, f"record_{i:03d}.npy")
        np.save(path, np.asarray(a))
        print(path)
        n = i + 1
    print(f"{n} record{'s' if n != 1 else ''} written to {args.out_dir}")
    return 0


def _plot(args):
    from . import plot  # imports matplotlib only when it draws

    records = list(_records(args))
    try:
        plot.plot(records, args.out_png, title=args.file)
    except ImportError as e:
        print(f"dovidad-ndarray: error: plot needs matplotlib ({e})", file=sys.stderr)
        return EXIT_FAILURE
    print(f"wrote {args.out_png}")
    return 0


def _parser():
    p = argparse.ArgumentParser(
        prog="dovidad-ndarray",
        description="Read dovidad's N-dimensional array files (records of int32 ndims, "
        "int32 extents, little-endian elements). FILE may be a pipe, a FIFO or - for standard input.",
        epilog="A bad file is reported in one line with exit status 2.")
    dtype_help = "element type of the records, a numpy dtype name (default: float32)"
    p.add_argument("--dtype", default="float32", help=dtype_help)
    # Also accepted after the command: `dovidad-ndarray info FILE --dtype int32`.
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--dtype", default=argparse.SUPPRESS, help=dtype_help)
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")
    info = sub.add_parser("info", parents=[common], help="print each record's shape, min, max and mean")
    info.add_argument("file", metavar="FILE")
    info.set_defaults(run=_info)
    npy = sub.add_parser("to-npy", parents=[common], help="write each record as OUT_DIR/record_NNN.npy")
    npy.add_argument("file", metavar="FILE")
    npy.add_argument("out_dir", metavar="OUT_DIR")
    npy.set_defaults(run=_to_npy)
    plot = sub.add_parser("plot", parents=[common], help="draw the histograms of the uniform and normal fills "
                          "(the two records test_dbuff_rand_dpr32 writes) into a PNG")
    plot.add_argument("file", metavar="FILE")
    plot.add_argument("out_png", metavar="OUT.png")
    plot.set_defaults(run=_plot)
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        np.dtype(args.dtype)
    except TypeError:
        print(f"dovidad-ndarray: error: unknown dtype {args.dtype!r}", file=sys.stderr)
        return EXIT_FAILURE
    try:
        return args.run(args)
    except (MalformedRecord, _InputError) as e:
        print(f"dovidad-ndarray: error: {args.file}: {e}" if isinstance(e, MalformedRecord)
              else f"dovidad-ndarray: error: {e}", file=sys.stderr)
        return EXIT_BAD_FILE
    except BrokenPipeError:  # e.g. piped into head
        return EXIT_FAILURE
    except OSError as e:
        print(f"dovidad-ndarray: error: {e}", file=sys.stderr)
        return EXIT_FAILURE
