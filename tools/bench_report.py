#!/usr/bin/env python3
"""Runs every benchmark program of a build and writes the ratios to a Markdown file.

Benchmarks come in pairs named `BM_<case>/kiv` and `BM_<case>/reference`; the ratio is kiv's time
over the reference's (below 1 means kiv is faster).  Suffixes that Google Benchmark adds to a name
(`/min_time:2.000`, `/iterations:5`, `/real_time`, `/threads:2`) are not part of the pairing.  Each
program runs its cases several times and the median of each is reported, since one run on a shared
machine can be off by half.

Usage: bench_report.py BUILD_DIR OUTPUT.md [REPETITIONS]
"""
import glob
import json
import os
import platform
import subprocess
import sys
import time


def run(binary, repetitions):
    args = [binary, '--benchmark_format=json']
    if repetitions > 1:
        args += ['--benchmark_repetitions=%d' % repetitions, '--benchmark_report_aggregates_only=true']
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return json.loads(out)['benchmarks']


NANOSECONDS = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}


def per_item(b):
    """The time of one item where the case counts items (an iteration may do a batch), else of one
    iteration: (time, unit)."""
    t, unit = b['real_time'], b['time_unit']
    rate = b.get('items_per_second')
    if rate:
        items = rate * b['cpu_time'] * NANOSECONDS[unit] / 1e9
        t /= items
        if t * NANOSECONDS[unit] < 1e3:
            t, unit = t * NANOSECONDS[unit], 'ns'
    return t, unit


def split_name(name):
    """'BM_ListCells/kiv/min_time:2.000' -> ('BM_ListCells', 'kiv'); a case's arguments may follow
    the side: 'BM_AddLimbs8/reference/8' -> ('BM_AddLimbs8/8', 'reference')."""
    parts = [p for p in name.split('/') if ':' not in p and p != 'real_time']
    for i, p in enumerate(parts):
        if p in ('kiv', 'reference'):
            return '/'.join(parts[:i] + parts[i + 1:]), p
    return name, ''


def main(build, output, repetitions='3'):
    repetitions = int(repetitions)
    rows = []
    for binary in sorted(glob.glob(os.path.join(build, 'bench', '*_bench'))):
        print(os.path.basename(binary), flush=True)  # the run is long: show where it is
        times = {}
        for b in run(binary, repetitions):
            if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
                continue
            case, side = split_name(b.get('run_name', b['name']))
            times.setdefault(case, {})[side] = per_item(b)
        for case, sides in times.items():
            if 'kiv' in sides and 'reference' in sides:
                (k, unit), (r, runit) = sides['kiv'], sides['reference']
                ratio = (k * NANOSECONDS[unit]) / (r * NANOSECONDS[runit])
                rows.append((os.path.basename(binary), case, k, unit, r, runit, ratio))
    with open(output, 'w') as f:
        f.write('# Benchmark results\n\n')
        f.write('Written by `make bench` (tools/bench_report.py) on %s, %s, %d cores; the median of %d '
                'runs of every program in `bench/`. Times are per item where a case counts items (a list '
                'cell, one evaluation), else per iteration. Ratio = kiv time / reference time.\n\n' %
                (time.strftime('%Y-%m-%d'), platform.machine(), os.cpu_count(), repetitions))
        f.write('| program | case | kiv | reference | ratio |\n|---|---|---|---|---|\n')
        for prog, case, k, unit, r, runit, ratio in rows:
            f.write('| %s | %s | %.3g %s | %.3g %s | %.2f |\n' % (prog, case, k, unit, r, runit, ratio))
    print(open(output).read())


if __name__ == '__main__':
    main(*sys.argv[1:4])
