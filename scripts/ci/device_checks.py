#!/usr/bin/env python3
"""Checks on dovidad's device code that need no GPU.

  resources LOG ARCH...   ptxas -v report of a build (LOG): every kernel and
                          device function of every listed architecture must
                          have no spills, no stack frame, no local memory and
                          at most 64 registers; every architecture must occur.
  ptx FILE [--strict] [--library]
                          PTX of the device probe (or, with --library, of the
                          library's float kernels): float-only kernels hold no
                          double arithmetic; with --strict, the kernels built
                          from + - * / and sqrt hold no fused multiply-add.
"""
import re
import subprocess
import sys

MAX_REGISTERS = 64  # 64 x 1024 threads = the 65536 registers of one SM


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def resources(log_path, archs):
    """The gate covers the library's kernels: everything compiled into the
    library's own objects, and the library's kernel templates and grid-stride
    bodies that the probe instantiates. The probe's and the conformance
    program's harness kernels (many operations per kernel) and the examples
    are reported, not gated."""
    step = re.compile(r"^\[\d+/\d+\] Building CUDA object (\S+)")
    entry = re.compile(r"Compiling entry function '([^']+)' for '(sm_\d+a?)'")
    props = re.compile(r"Function properties for (\S+)")
    frame = re.compile(r"(\d+) bytes stack frame, (\d+) bytes spill stores, (\d+) bytes spill loads")
    used = re.compile(r"Used (\d+) registers")
    lmem = re.compile(r"(\d+) bytes lmem")
    obj, arch, function = "", None, None
    records = []  # [object, arch, function, registers, stack, spills, lmem]
    current = None
    for line in open(log_path, errors="replace"):
        m = step.search(line)
        if m:
            obj = m.group(1)
            continue
        m = entry.search(line)
        if m:
            function, arch = m.group(1), m.group(2)
            current = [obj, arch, function, 0, 0, 0, 0]
            records.append(current)
            continue
        m = props.search(line)
        if m:
            # A device function's properties come after its kernel's entry.
            function = m.group(1)
            if current is None or current[2] != function:
                current = [obj, arch, function, 0, 0, 0, 0]
                records.append(current)
            continue
        m = frame.search(line)
        if m and current is not None:
            stack, stores, loads = (int(g) for g in m.groups())
            current[4], current[5] = stack, stores + loads
            continue
        m = used.search(line)
        if m and current is not None:
            current[3] = int(m.group(1))
            lm = lmem.search(line)
            current[6] = int(lm.group(1)) if lm else 0
    names = demangle(sorted({r[2] for r in records}))

    def gated(r):
        if "/dovidad.dir/" in r[0]:
            return True
        name = names[r[2]]
        return "dovidad-device-probe" in r[0] and "probe::" not in name and "conformance::" not in name

    failures, seen, most = [], {}, {}
    reported = {}
    for r in records:
        obj, arch, function, regs, stack, spills, local = r
        seen[arch] = seen.get(arch, 0) + 1
        problems = []
        if regs > MAX_REGISTERS:
            problems.append(f"{regs} registers (at most {MAX_REGISTERS})")
        if stack:
            problems.append(f"{stack} bytes stack frame")
        if spills:
            problems.append(f"{spills} bytes spilled")
        if local:
            problems.append(f"{local} bytes local memory")
        if gated(r):
            most[arch] = max(most.get(arch, 0), regs)
            if problems:
                failures.append(f"{arch} {names[function]}: {', '.join(problems)}")
        elif problems:
            key = names[function][:140]
            reported.setdefault(key, []).append(f"{arch}: {', '.join(problems)}")
    for a in archs:
        if a not in seen:
            failures.append(f"{a}: nothing was compiled for this architecture")
    for key, where in sorted(reported.items()):
        print(f"resource report (not gated): {key}: {where[0]}" + (f" (+{len(where) - 1} architectures)" if len(where) > 1 else ""))
    for f in failures:
        print("resource gate:", f)
    ordered = sorted(seen, key=lambda a: int(re.sub(r"\D", "", a)))
    gated_count = sum(1 for r in records if gated(r))
    print(f"resource gate: {gated_count} library kernel compilations over {len(seen)} architectures; "
          f"most registers " + ", ".join(f"{a} {most.get(a, 0)}" for a in ordered) + f"; {len(failures)} violations")
    return 1 if failures else 0


def ptx_functions(path):
    """Maps each function of a PTX file to (is_entry, body lines)."""
    functions = {}
    name, body, is_entry = None, [], False
    header = re.compile(r"^\.(?:visible |weak |extern )*\.(entry|func)\s+(?:\([^)]*\)\s*)?([\w$]+)")
    for line in open(path):
        m = header.match(line)
        if m:
            name, body, is_entry = m.group(2), [], m.group(1) == "entry"
            continue
        if name is None:
            continue
        if line.startswith("}"):
            functions[name] = (is_entry, body)
            name = None
            continue
        body.append(line)
    return functions


DOUBLE_ARITHMETIC = re.compile(r"^\s*(?:@%p\d+\s+)?(add|sub|mul|div|fma|mad|sqrt|rcp|rsqrt|neg|abs|min|max|setp|cvt)\.[\w.]*f64")
FUSED = re.compile(r"^\s*(?:@%p\d+\s+)?(fma|mad)\.[\w.]*f(32|64)\b")
UNROUNDED = re.compile(r"^\s*(?:@%p\d+\s+)?(mul|add|sub)\.f(32|64)\b")  # ptxas may fuse these
CALL = re.compile(r"call(?:\.uni)?\s+(?:\([^)]*\),\s*)?([\w$]+)")


def closure(functions, name):
    """The lines of a kernel and of every function it calls."""
    seen, stack, lines = set(), [name], []
    while stack:
        f = stack.pop()
        if f in seen or f not in functions:
            continue
        seen.add(f)
        body = functions[f][1]
        lines.extend(body)
        for line in body:
            m = CALL.search(line)
            if m:
                stack.append(m.group(1))
    return lines


def ptx(path, strict, library):
    functions = ptx_functions(path)
    entries = [n for n, (is_entry, _) in functions.items() if is_entry]
    names = demangle(entries)
    failures, checked_float, checked_fma = [], 0, 0
    for mangled in entries:
        name = names[mangled]
        if library:
            # Every library kernel in this unit works on floats. The normal
            # fill calls the device's logf and cosf, which fuse by design and
            # whose cosf reduces huge arguments with a double multiplication.
            normal_fill = "dpr32_fill_body<true>" in name or "dpr32n" in name
            float_only = "double" not in name and not normal_fill
            fma_free = not normal_fill
        else:
            m = re.search(r"tagged_body<.*, (true|false), (true|false)>", name)
            if not m:
                continue
            float_only, fma_free = m.group(1) == "true", m.group(2) == "true"
        lines = closure(functions, mangled)
        if float_only:
            checked_float += 1
            bad = [l.strip() for l in lines if DOUBLE_ARITHMETIC.match(l)]
            if bad:
                failures.append(f"double arithmetic in float kernel {name}: {len(bad)} instructions, e.g. {bad[0]}")
        if strict and fma_free:
            checked_fma += 1
            bad = [l.strip() for l in lines if FUSED.match(l) or UNROUNDED.match(l)]
            if bad:
                failures.append(f"fusable or fused arithmetic in strict kernel {name}: {len(bad)} instructions, "
                                f"e.g. {bad[0]}")
    for f in failures:
        print("ptx check:", f)
    print(f"ptx check ({path}): {checked_float} float-only kernels, "
          f"{checked_fma if strict else 'no'} strict fma-free kernels checked; {len(failures)} violations")
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "resources":
        return resources(argv[2], argv[3:])
    if len(argv) >= 3 and argv[1] == "ptx":
        return ptx(argv[2], "--strict" in argv[3:], "--library" in argv[3:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
