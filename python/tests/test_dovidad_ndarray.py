"""Tests of the dovidad_ndarray package against files written and read by the
C++ library (through the ndarray_tool program of dovidad's tests)."""

import io
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy as np

import dovidad_ndarray as nd

TOOL = os.environ.get("DOVIDAD_NDARRAY_TOOL")
# fread_ndarray's statuses for the reader's two refusals.
CPP_STATUS = {"malformed": -4, "truncated": -5}

try:
    import matplotlib  # noqa: F401

    HAVE_MATPLOTLIB = True
except ImportError:
    HAVE_MATPLOTLIB = False


def ramp(n):
    return (0.25 * np.arange(n, dtype=np.float64) - 3.0).astype(np.float32)


def piped(blob):
    """A binary stream that reads blob from a pipe, as a pipe delivers it."""
    r, w = os.pipe()

    def feed():
        f = os.fdopen(w, "wb")
        try:
            f.write(blob)
        except BrokenPipeError:  # the reader stopped early
            pass
        finally:
            try:
                f.close()
            except BrokenPipeError:
                pass

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(r, "rb")


GOOD = struct.pack("<iii", 2, 2, 2) + struct.pack("<4f", 1, 2, 3, 4)
# name: (bytes, status on a regular file, status on a pipe), as fread_ndarray
# gives them: on a pipe the reader cannot know the rest's size in advance.
CORRUPT = {
    "negative ndims": (struct.pack("<i", -1), "malformed", "malformed"),
    "absurd ndims": (struct.pack("<i", 2**31 - 1) + b"\0" * 8, "malformed", "truncated"),
    "count beyond INT_MAX": (struct.pack("<iii", 2, 65536, 65536) + b"\0" * 64, "malformed", "malformed"),
    "data cut short": (GOOD[:-1], "malformed", "truncated"),
    "extents cut short": (struct.pack("<ii", 3, 1), "malformed", "truncated"),
    "dimension count cut short": (GOOD + b"\1\0", "truncated", "truncated"),
    "good then garbage": (GOOD + struct.pack("<i", -7), "malformed", "malformed"),
}


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, blob):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(blob)
        return p


def cpp_status(*args):
    out = subprocess.run([TOOL, *args], check=True, capture_output=True, text=True).stdout
    return out, int(out.splitlines()[-1].split()[1])


@unittest.skipUnless(TOOL, "DOVIDAD_NDARRAY_TOOL names the C++ writer")
class AgainstTheCppLibrary(Scratch):
    def test_sample_records_read_back_with_their_shapes(self):
        p = self.path("samples.bin")
        subprocess.run([TOOL, "samples", p], check=True)
        with open(p, "rb") as f:
            blob = f.read()
        for source in (p, io.BytesIO(blob), piped(blob)):
            records = nd.load(source)
            self.assertEqual([r.shape for r in records], [(2, 3), (), (4, 0, 2), (2, 3, 4), (7,), (512, 1024)])
            for r in records:
                self.assertEqual(r.dtype, np.dtype("<f4"))
                if r.ndim == 0:
                    self.assertEqual(float(r), 0.0)
                else:
                    np.testing.assert_array_equal(r.reshape(-1), ramp(r.size))
        mapped = nd.load(p, mmap_mode="r")
        self.assertIsInstance(mapped[-1], np.memmap)
        np.testing.assert_array_equal(mapped[-1].reshape(-1), ramp(512 * 1024))
        expected_size = sum(4 + 4 * r.ndim + (4 * r.size if r.ndim else 0) for r in mapped)
        self.assertEqual(os.path.getsize(p), expected_size)

    def test_corrupt_files_are_refused_with_the_cpp_readers_status(self):
        for name, (blob, on_file, on_pipe) in CORRUPT.items():
            with self.subTest(name):
                p = self.write("bad.bin", blob)
                with self.assertRaises(nd.MalformedRecord) as caught:
                    nd.load(p)
                self.assertEqual(caught.exception.status, on_file)
                self.assertEqual(cpp_status("read", p)[1], CPP_STATUS[on_file])
                with self.assertRaises(nd.MalformedRecord) as caught:
                    nd.load(piped(blob))
                self.assertEqual(caught.exception.status, on_pipe)
                # Through cat, the C++ reader's /dev/stdin is a pipe.
                cat = subprocess.Popen(["cat", p], stdout=subprocess.PIPE)
                out = subprocess.run([TOOL, "read", "/dev/stdin"], stdin=cat.stdout, check=True,
                                     capture_output=True, text=True).stdout
                cat.wait()
                self.assertEqual(int(out.splitlines()[-1].split()[1]), CPP_STATUS[on_pipe])

    def test_extents_that_hold_no_elements_read_as_written(self):
        negative_extent = struct.pack("<iii", 2, -3, 2)  # the writer stores such shapes with no elements
        p = self.write("good.bin", GOOD + negative_extent + GOOD)
        self.assertEqual([r.shape for r in nd.load(p)], [(2, 2), (0, 2), (2, 2)])
        out, status = cpp_status("read", p)
        self.assertEqual(out, "record 2 2 : 4 elements\nrecord -3 2 : 0 elements\nrecord 2 2 : 4 elements\nstatus 0\n")

    def test_records_numpy_cannot_hold_are_refused_in_one_exception(self):
        cases = {
            "33 dimensions": struct.pack("<i33i", 33, *([1] * 33)) + struct.pack("<f", 1.0),
            "empty extents whose product overflows": struct.pack("<iiiii", 4, 0, 2**31 - 1, 2**31 - 1, 2**31 - 1),
        }
        for name, blob in cases.items():
            with self.subTest(name):
                p = self.write("odd.bin", blob)
                self.assertEqual(cpp_status("read", p)[1], 0, "the C++ reader takes it")
                with self.assertRaises(nd.UnsupportedRecord):
                    nd.load(p)
                with self.assertRaises(nd.UnsupportedRecord):
                    nd.load(piped(blob))

    def test_what_python_writes_cpp_reads_and_writes_back_identically(self):
        rng = np.random.default_rng(7)
        arrays = [rng.standard_normal((3, 5)).astype(np.float32), np.float32(2.5), np.zeros((0, 4), np.float32),
                  np.arange(24, dtype=np.float64).reshape(2, 3, 4)[:, ::2, :],  # strided, converted to float32
                  np.array([np.inf, -np.inf, np.nan, -0.0], dtype=np.float32)]
        p = self.path("py.bin")
        nd.save(p, arrays)
        q = self.path("cpp.bin")
        self.assertEqual(cpp_status("copy", p, q)[1], 0, "the C++ reader reads every record to the end")
        with open(p, "rb") as a, open(q, "rb") as b:
            self.assertEqual(a.read(), b.read())
        back = nd.load(q)
        self.assertEqual([r.shape for r in back], [(3, 5), (), (0, 4), (2, 2, 4), (4,)])
        for original, read in zip(arrays, back):
            expected = np.zeros((), np.float32) if np.ndim(original) == 0 else np.asarray(original, np.float32)
            np.testing.assert_array_equal(read, expected)
        self.assertEqual(os.path.getsize(p), (4 + 8 + 60) + 4 + (4 + 8) + (4 + 12 + 64) + (4 + 4 + 16))

    def test_command_reads_a_pipe_and_a_fifo(self):
        p = self.path("samples.bin")
        subprocess.run([TOOL, "samples", p], check=True)
        cmd = [sys.executable, "-m", "dovidad_ndarray"]
        from_file = subprocess.run(cmd + ["info", p], check=True, capture_output=True, text=True).stdout
        self.assertIn("record 5: shape (512, 1024) min -3 max 131069", from_file)
        self.assertTrue(from_file.endswith("6 records\n"))
        with open(p, "rb") as f:
            from_pipe = subprocess.run(cmd + ["info", "-"], stdin=f, check=True, capture_output=True, text=True)
        self.assertEqual(from_pipe.stdout, from_file)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", p, fifo])
        from_fifo = subprocess.run(cmd + ["info", fifo], check=True, capture_output=True, text=True).stdout
        writer.wait()
        self.assertEqual(from_fifo, from_file)
        out_dir = self.path("npy")
        subprocess.run(cmd + ["to-npy", p, out_dir], check=True, capture_output=True)
        np.testing.assert_array_equal(np.load(os.path.join(out_dir, "record_003.npy")).reshape(-1), ramp(24))

    @unittest.skipUnless(HAVE_MATPLOTLIB, "plot needs matplotlib")
    def test_histogram_png_of_the_two_fills(self):
        p = self.path("rand.bin")
        subprocess.run([TOOL, "rand", p, "400"], check=True)
        uniform, normal = nd.load(p)
        self.assertEqual(uniform.shape, (400, 400))
        self.assertTrue(0.0 <= uniform.min() and uniform.max() <= 1.0)
        self.assertAlmostEqual(float(uniform.mean()), 0.5, delta=0.01)
        self.assertAlmostEqual(float(normal.mean()), 0.0, delta=0.02)
        self.assertAlmostEqual(float(normal.std()), 1.0, delta=0.02)
        png = self.path("rand.png")
        subprocess.run([sys.executable, "-m", "dovidad_ndarray", "plot", p, png], check=True, capture_output=True)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(png), 10000)


class CommandOnItsOwn(Scratch):
    def run_command(self, *args, **kw):
        return subprocess.run([sys.executable, "-m", "dovidad_ndarray", *args], capture_output=True, text=True, **kw)

    def test_help_is_help(self):
        r = self.run_command("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("usage: dovidad-ndarray", r.stdout)
        for sub in ("info", "to-npy", "plot"):
            self.assertIn(sub, r.stdout)

    def test_dtype_before_or_after_the_command(self):
        p = self.write("int.bin", struct.pack("<ii3i", 1, 3, -1, 0, 2**31 - 1))
        for args in (["--dtype", "int32", "info", p], ["info", p, "--dtype", "int32"]):
            with self.subTest(args=args):
                r = self.run_command(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("record 0: shape (3,) min -1 max 2.14748e+09", r.stdout)

    def test_every_bad_file_is_one_line_and_status_2(self):
        files = {name: self.write(name.replace(" ", "_"), blob) for name, (blob, _, _) in CORRUPT.items()}
        files["missing"] = self.path("missing.bin")
        files["a directory"] = self.dir.name
        for name, p in files.items():
            for command in (["info", p], ["to-npy", p, self.path("out")], ["plot", p, self.path("x.png")]):
                with self.subTest(name=name, command=command[0]):
                    r = self.run_command(*command)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith("dovidad-ndarray: error: "), r.stderr)


class ReaderOnItsOwn(Scratch):
    def test_empty_file_has_no_records(self):
        self.assertEqual(nd.load(self.write("empty.bin", b"")), [])

    def test_int32_records(self):
        p = self.write("int.bin", struct.pack("<ii3i", 1, 3, -1, 0, 2**31 - 1))
        (r,) = nd.load(p, dtype="int32")
        np.testing.assert_array_equal(r, np.array([-1, 0, 2**31 - 1], dtype=np.int32))
        buf = io.BytesIO()
        nd.save(buf, [r], dtype="int32")
        self.assertEqual(buf.getvalue(), struct.pack("<ii3i", 1, 3, -1, 0, 2**31 - 1))

    def test_a_pipe_claiming_more_than_it_holds_allocates_only_what_arrives(self):
        # 2^31 - 1 floats claimed, 8 bytes sent: refused as truncated, quickly.
        blob = struct.pack("<ii", 1, 2**31 - 1) + b"\0" * 8
        with self.assertRaises(nd.TruncatedRecord):
            nd.load(piped(blob))

    def test_mmap_needs_a_regular_file(self):
        with self.assertRaises(ValueError):
            nd.load(piped(GOOD), mmap_mode="r")


if __name__ == "__main__":
    unittest.main()
