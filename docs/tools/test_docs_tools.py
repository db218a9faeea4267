#!/usr/bin/env python3
"""Tests of the documentation tools: the header comment filter and the
snippet and link checks of the guides."""

import glob
import os
import re
import shutil
import tempfile
import textwrap
import unittest

import check_docs
import comment_filter

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_filter(text):
    return comment_filter.filter_header(textwrap.dedent(text).lstrip("\n")).split("\n")


class CommentFilterTest(unittest.TestCase):
    def test_block_directly_above_a_declaration_documents_it(self):
        out = run_filter("""
            // Top.
            #pragma once
            namespace dovidad {

            // Banner of a section, not of the next line.

            // Sum of a and b.
            int add(int a, int b);
            }
            """)
        self.assertEqual(out[4], "// Banner of a section, not of the next line.")
        self.assertEqual(out[6], "/// Sum of a and b.")
        self.assertEqual(out[7], "int add(int a, int b);")

    def test_comments_in_function_bodies_stay_plain(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Twice x.
            inline int twice(int x) {
              // a plain remark
              return 2 * x;  // no overflow check
            }
            }
            """)
        self.assertEqual(out[2], "/// Twice x.")
        self.assertEqual(out[4], "  // a plain remark")
        self.assertEqual(out[5], "  return 2 * x;  // no overflow check")

    def test_a_block_above_overloads_documents_each_but_not_the_next_function(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // The two overloads.
            int f(int x);
            long f(long x);
            int g();
            // Sum and difference.
            int operator+(v a, v b);
            int operator-(v a, v b);
            }
            """)
        self.assertEqual(out[5], "int g(); /** @{ */")
        self.assertEqual(out[8], "int operator-(v a, v b); /** @} */")
        self.assertEqual(out[1], "namespace dovidad { /** @{ */")
        self.assertEqual(out[2], "/// The two overloads.")
        self.assertEqual(out[4], "long f(long x); /** @} */")


    def test_a_group_ending_in_a_trailing_comment_closes_on_the_blank_line(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Status values.
            constexpr int ok = 1;    // done
            constexpr int error = -1;  // not done

            }
            """)
        self.assertEqual(out[3], "constexpr int ok = 1;    ///< done")
        self.assertEqual(out[4], "constexpr int error = -1;  ///< not done")
        self.assertEqual(out[5], "/** @} */")

    def test_declarations_after_a_multi_line_enum_are_documented(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Sites.
            enum class site {
              malloc, free, count_
            };

            // Counts calls.
            int calls(site s);
            }
            """)
        self.assertEqual(out[2], "/// Sites.")
        self.assertEqual(out[7], "/// Counts calls.")

    def test_struct_members_are_declarations_of_their_own(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // A pair.
            struct pair {
              int a;
              // The second.
              int b;
            };
            }
            """)
        self.assertEqual(out[2], "/// A pair.")
        self.assertEqual(out[5], "  /// The second.")

    def test_text_is_escaped_outside_code_spans_and_quotations(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Prints "<name>: %s\\n" for x < 0, like ::printf; `a<b>
            // c%d` stays, and so does __host__.
            void report(int x);
            }
            """)
        self.assertEqual(out[2], '/// Prints "<name>: %s\\n" for x \\< 0, like \\::printf; `a<b>')
        self.assertEqual(out[3], "/// c%d` stays, and so does `__host__`.")

    def test_indented_example_lines_become_a_code_block(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Written as:
            //
            //   body b{p, n};   // a <comment>
            //
            // and launched.
            void launch_body(int n);
            }
            """)
        self.assertEqual(out[4], "///       body b{p, n};   // a <comment>")
        self.assertEqual(out[6], "/// and launched.")

    def test_macro_documented_above_its_if_chain(self):
        out = run_filter("""
            // Top.

            // LAUNCH(k) launches k.
            #if defined(X)
            #define LAUNCH(k) k<<<1, 1>>>
            #else
            #define LAUNCH(k) host_launch(k)
            #endif
            #define QUALIFIER  // nothing on the host
            """)
        self.assertTrue(out[0].startswith("/// Top. <p>"))
        self.assertEqual(out[2], "/// LAUNCH(k) launches k. \\def LAUNCH")
        self.assertEqual(out[8], "#define QUALIFIER  ///< nothing on the host")

    def test_unit_summary_stays_out_of_an_example_that_ends_the_top_comment(self):
        out = run_filter("""
            // Outcome of the last call.
            //
            //   if (last_error()) handle();
            #pragma once
            """)
        self.assertTrue(out[0].startswith("/// Outcome of the last call. <p><b>Runs on:</b>"))
        self.assertTrue(out[0].endswith("\\file"))
        self.assertEqual(out[2], "///       if (last_error()) handle();")

    def test_a_comment_above_a_run_of_guarded_macros_documents_each(self):
        out = run_filter("""
            // Top.

            // Qualifiers that mean nothing here.
            #ifndef __host__
            #define __host__
            #endif
            #ifndef __device__
            #define __device__
            #endif
            // Not part of the run.
            #define OTHER 1
            """)
        self.assertEqual(out[1], "/** @{ */")
        self.assertEqual(out[2], "/// Qualifiers that mean nothing here. \\def __host__")
        self.assertEqual(out[8], "#endif /** @} */")
        self.assertEqual(out[9], "/// Not part of the run. \\def OTHER")

    def test_a_macro_only_nvcc_defines_stays_undocumented(self):
        out = run_filter("""
            // Top.

            // SHARED(T, name) declares dynamic shared memory.
            #if defined(DOVIDAD_NVCC)
            #define SHARED(T, name) extern __shared__ T name[]
            #endif

            // LAUNCH launches.
            #if defined(DOVIDAD_NVCC)
            #define LAUNCH(k) k<<<1, 1>>>
            #else
            #define LAUNCH(k) host(k)
            #endif
            """)
        self.assertEqual(out[2], "// SHARED(T, name) declares dynamic shared memory.")
        self.assertEqual(out[7], "/// LAUNCH launches. \\def LAUNCH")

    def test_unit_description_says_where_each_declaration_runs(self):
        out = run_filter("""
            // Helpers.
            #pragma once
            namespace dovidad {
            namespace detail {
            DOVIDAD_HD_INLINE int hidden(int x) { return x; }
            }
            DOVIDAD_HD_INLINE int both(int x) { return x; }
            template <typename T, typename std::enable_if<std::is_same<T, double>::value, int>::type = 0>
            DOVIDAD_HOSTDEVICE inline double both(T const& x) { return x; }
            constexpr int limit = 3;
            inline thread_local int counter = 0;
            DOVIDAD_KERNEL void fill_kf(float* p, int n);
            void fill(float* p, int n);
            struct value {
              DOVIDAD_HOSTDEVICE int get() const { return 1; }
              value(value const&) = default;
            };
            class store {
              void hidden_helper();
             public:
              DOVIDAD_HOSTDEVICE store() {}
              void resize(int n);
            };
            }
            """)
        self.assertEqual(
            out[0],
            "/// Helpers. <p><b>Runs on:</b> Host and device code: types value; functions both; constants limit. "
            "Kernels (device code launched from the host): functions fill_kf. Host code only: functions fill; "
            "variables counter. Host and device members: types store (host and device: store; host only: "
            "resize).</p> \\file")

    def test_explicit_instantiation_declarations_are_left_out(self):
        out = run_filter("""
            // Top.
            namespace dovidad {
            // Sum.
            template <typename T>
            T sum(T* p, int n);
            extern template float sum<float>(float*,
                                             int);
            }
            """)
        self.assertEqual(out[2], "/// Sum.")
        self.assertEqual(out[5:7], ["", ""])
        self.assertEqual(out[7], "}")

    def test_public_headers_keep_their_code_and_line_numbers(self):
        headers = glob.glob(os.path.join(ROOT, "include", "dovidad", "*.hpp"))
        headers += glob.glob(os.path.join(ROOT, "hostrt", "include", "dovidad", "hostrt", "*.hpp"))
        self.assertTrue(headers)
        for path in headers:
            with open(path, encoding="utf-8") as f:
                source = f.read()
            original = source.split("\n")
            filtered = comment_filter.filter_header(source).split("\n")
            self.assertEqual(len(original), len(filtered), path)
            in_instantiation = False
            for before, after in zip(original, filtered):
                if in_instantiation or before.strip().startswith("extern template"):
                    in_instantiation = ";" not in before
                    self.assertEqual(after, "", path)
                    continue
                for marker in ("/** @{ */", "/** @} */"):
                    after = after.replace(marker + " ", "").replace(" " + marker, "")
                if after in ("/** @{ */", "/** @} */"):
                    after = ""
                code_before = comment_filter.split_code_and_comment(before, False)[0]
                code_after = comment_filter.split_code_and_comment(after, False)[0]
                self.assertEqual(code_before.rstrip(), code_after.rstrip(), "%s: %r" % (path, before))


class MarkdownFilterTest(unittest.TestCase):
    def test_links_to_headers_open_their_unit_pages_and_other_files_lose_the_link(self):
        page = ("[home](docs/index.md) [math](../include/dovidad/korcumath.hpp#top) [tool](tools/x.py) [guide](a.md#part) "
                "![plot](images/p.png) [web](https://example.org/y.hpp)\n"
                "```\n[kept](../include/dovidad/korcumath.hpp)\n```")
        self.assertEqual(
            comment_filter.filter_markdown(page).split("\n"),
            ["[home](@ref index) [math](@ref korcumath.hpp) tool [guide](a.md#part) ![plot](images/p.png) "
             "[web](https://example.org/y.hpp)",
             "```", "[kept](../include/dovidad/korcumath.hpp)", "```"])


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.saved_root = check_docs.ROOT
        check_docs.ROOT = self.root
        self.addCleanup(setattr, check_docs, "ROOT", self.saved_root)
        self.write("examples/CMakeLists.txt",
                   "foreach(example first)\n  add_executable(example_${example} ${example}.cpp)\nendforeach()\n"
                   "add_executable(other other.cpp)\n")
        self.write("examples/first.cpp", "int main() {\n  // [body]\n  int x = 1;\n  return x - 1;\n  // [body]\n}\n")
        self.write("examples/unbuilt.cpp", "int main() {}\n")

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def guide(self, body):
        return self.write("docs/guide.md", textwrap.dedent(body).lstrip("\n"))

    def test_a_block_equal_to_its_region_passes(self):
        path = self.guide("""
            # Guide
            <!-- snippet: examples/first.cpp [body] -->
            ```cpp
            int x = 1;
            return x - 1;
            ```
            ```sh
            echo not C++, no marker needed
            ```
            """)
        self.assertEqual(check_docs.check_snippets([path], update=False), [])

    def test_stale_unmarked_and_unbuilt_blocks_fail(self):
        path = self.guide("""
            <!-- snippet: examples/first.cpp [body] -->
            ```cpp
            int x = 2;
            ```
            ```c++
            int y;
            ```
            <!-- snippet: examples/unbuilt.cpp -->
            ```cpp
            int main() {}
            ```
            <!-- snippet: examples/other.cpp [missing] -->
            ```cpp
            ```
            """)
        problems = check_docs.check_snippets([path], update=False)
        self.assertEqual(len(problems), 4, problems)
        self.assertIn("guide.md:2: block differs from examples/first.cpp [body]", problems[3])
        self.assertIn("guide.md:5: C++ block without", problems[2])
        self.assertIn("examples/unbuilt.cpp is not an example", problems[1])
        self.assertIn("other.cpp", problems[0])

    def test_update_copies_the_region_into_the_block(self):
        path = self.guide("""
            <!-- snippet: examples/first.cpp [body] -->
            ```cpp
            stale
            ```
            """)
        self.assertEqual(check_docs.check_snippets([path], update=True), [])
        with open(path, encoding="utf-8") as f:
            self.assertIn("```cpp\nint x = 1;\nreturn x - 1;\n```", f.read())
        self.assertEqual(check_docs.check_snippets([path], update=False), [])

    def test_links_name_existing_files_and_headings(self):
        self.write("docs/other.md", "# Other page\n\n## Reading a record {#reading}\n\n## Plain heading\n")
        path = self.guide("""
            # Guide
            [ok](other.md), [anchor](other.md#reading), [slug](other.md#plain-heading),
            [self](#guide), [folder](../examples), ![picture](images/none.png),
            [gone](missing.md), [bad anchor](other.md#nowhere), [web](https://example.org/x),
            `[in code](nowhere.md)`
            """)
        problems = check_docs.check_links([path])
        self.assertEqual(len(problems), 3, problems)
        self.assertIn("images/none.png: no such file", problems[0])
        self.assertIn("missing.md: no such file", problems[1])
        self.assertIn("other.md#nowhere: no heading with that anchor", problems[2])


if __name__ == "__main__":
    unittest.main()
