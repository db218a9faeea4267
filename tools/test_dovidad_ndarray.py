"""Tests of the Python array-file reader and the histogram plot, against
files written by the C++ library (through tests/tools/ndarray_tool)."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dovidad_ndarray as nd  # noqa: E402
import plot_rand_hist  # noqa: E402

TOOL = os.environ.get("DOVIDAD_NDARRAY_TOOL")


def ramp(n):
    return (0.25 * np.arange(n, dtype=np.float64) - 3.0).astype(np.float32)


@unittest.skipUnless(TOOL, "DOVIDAD_NDARRAY_TOOL names the C++ writer")
class ReaderAgainstTheCppWriter(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_sample_records_read_back_with_their_shapes(self):
        p = self.path("samples.bin")
        subprocess.run([TOOL, "samples", p], check=True)
        records = nd.read_records(p)
        shapes = [r.shape for r in records]
        self.assertEqual(shapes, [(2, 3), (), (4, 0, 2), (2, 3, 4), (7,), (512, 1024)])
        for r in records:
            if r.ndim == 0:
                self.assertEqual(float(r), 0.0)
            else:
                np.testing.assert_array_equal(r.reshape(-1), ramp(r.size))
        self.assertIsInstance(records[-1], np.memmap, "a 2 MiB record is memory-mapped")
        expected_size = sum(4 + 4 * r.ndim + (4 * r.size if r.ndim else 0) for r in records)
        self.assertEqual(os.path.getsize(p), expected_size)

    def test_malformed_records_are_refused_as_the_cpp_reader_does(self):
        good = struct.pack("<iii", 2, 2, 2) + struct.pack("<4f", 1, 2, 3, 4)
        cases = {
            "negative ndims": struct.pack("<i", -1),
            "absurd ndims": struct.pack("<i", 2**31 - 1) + b"\0" * 8,
            "count beyond INT_MAX": struct.pack("<iii", 2, 65536, 65536) + b"\0" * 64,
            "data cut short": good[:-1],
            "extents cut short": struct.pack("<ii", 3, 1),
            "good then garbage": good + struct.pack("<i", -7),
        }
        for name, blob in cases.items():
            with self.subTest(name):
                p = self.path("bad.bin")
                with open(p, "wb") as f:
                    f.write(blob)
                with self.assertRaises(nd.MalformedRecord):
                    nd.read_records(p)
                out = subprocess.run([TOOL, "read", p], check=True, capture_output=True, text=True).stdout
                self.assertRegex(out.splitlines()[-1], r"^status -[0-9]+$", "the C++ reader refuses it too")
        p = self.path("good.bin")
        negative_extent = struct.pack("<iii", 2, -3, 2)  # the writer stores such shapes with no elements
        with open(p, "wb") as f:
            f.write(good + negative_extent + good)
        self.assertEqual([r.shape for r in nd.read_records(p)], [(2, 2), (0, 2), (2, 2)])
        out = subprocess.run([TOOL, "read", p], check=True, capture_output=True, text=True).stdout
        self.assertEqual(out, "record 2 2 : 4 elements\nrecord -3 2 : 0 elements\nrecord 2 2 : 4 elements\nstatus 0\n")

    def test_histogram_png_of_the_two_fills(self):
        p = self.path("rand.bin")
        subprocess.run([TOOL, "rand", p, "400"], check=True)
        uniform, normal = nd.read_records(p)
        self.assertEqual(uniform.shape, (400, 400))
        self.assertTrue(0.0 <= uniform.min() and uniform.max() <= 1.0)
        self.assertAlmostEqual(float(uniform.mean()), 0.5, delta=0.01)
        self.assertAlmostEqual(float(normal.mean()), 0.0, delta=0.02)
        self.assertAlmostEqual(float(normal.std()), 1.0, delta=0.02)
        png = self.path("rand.png")
        self.assertEqual(plot_rand_hist.main(["plot", p, png]), 0)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(png), 10000)


class ReaderOnItsOwn(unittest.TestCase):
    def test_empty_file_has_no_records(self):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            name = f.name
        self.addCleanup(os.unlink, name)
        self.assertEqual(nd.read_records(name), [])

    def test_int32_records(self):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(struct.pack("<ii3i", 1, 3, -1, 0, 2**31 - 1))
            name = f.name
        self.addCleanup(os.unlink, name)
        (r,) = nd.read_records(name, np.int32)
        np.testing.assert_array_equal(r, np.array([-1, 0, 2**31 - 1], dtype=np.int32))


if __name__ == "__main__":
    unittest.main()
