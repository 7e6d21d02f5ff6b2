#!/usr/bin/env python3
"""Runs every benchmark program of a build and writes the ratios to a Markdown file.

Benchmarks come in pairs named `BM_<case>/kiv` and `BM_<case>/reference`; the ratio is kiv's time
over the reference's (below 1 means kiv is faster).

Usage: bench_report.py BUILD_DIR OUTPUT.md
"""
import glob
import json
import os
import platform
import subprocess
import sys
import time


def run(binary):
    out = subprocess.run([binary, '--benchmark_format=json'], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)['benchmarks']


def main(build, output):
    rows = []
    for binary in sorted(glob.glob(os.path.join(build, 'bench', '*_bench'))):
        times = {}
        for b in run(binary):
            name = b['name']
            case, _, side = name.rpartition('/')
            times.setdefault(case, {})[side] = (b['real_time'], b['time_unit'])
        for case, sides in times.items():
            if 'kiv' in sides and 'reference' in sides:
                (k, unit), (r, _) = sides['kiv'], sides['reference']
                rows.append((os.path.basename(binary), case, k, r, unit, k / r))
    with open(output, 'w') as f:
        f.write('# Benchmark results\n\n')
        f.write('Written by `make bench` (tools/bench_report.py) on %s, %s, from one run of every '
                'program in `bench/`. Ratio = kiv time / reference time.\n\n' %
                (time.strftime('%Y-%m-%d'), platform.machine()))
        f.write('| program | case | kiv | reference | ratio |\n|---|---|---|---|---|\n')
        for prog, case, k, r, unit, ratio in rows:
            f.write('| %s | %s | %.3g %s | %.3g %s | %.2f |\n' % (prog, case, k, unit, r, unit, ratio))
    print(open(output).read())


if __name__ == '__main__':
    main(*sys.argv[1:3])
