#!/usr/bin/env python3
"""primopgen: turns the tables of primitive-operation wrappers into C++ and their documentation.

Every primitive operation that a program may use as a function value has one wrapper: a C++
function of the operation's name (spelled by docs/NAMING.md, `+#` -> `op_plus_hash`), callable
directly, and its static function value `<name>_closure`, applied through `rts::apply`.  The tables
(`*.primops`, one per family, in the module's folder) are the one place where a wrapper is written.

Table syntax (one row per line; `--` followed by a blank starts a comment; a line starting with
blanks continues the previous one):

    include <cmath>                     -- a header the generated code needs
    section Characters                  -- a heading of the documentation for the rows below
    note Compares code points as unsigned words.   -- a paragraph under the current heading
    for N,T in 8,int8_t 16,int16_t      -- the lines up to `end` once per column, $N and $T replaced
    end

    NAME :: TYPE = EXPR                 -- the result is EXPR (a statement when there is no result)
    NAME :: TYPE { STATEMENTS }         -- a function body
    NAME :: TYPE => FUNCTION            -- served elsewhere: returns FUNCTION(the arguments but the
                                        -- world token, in order), e.g. `=> rts::new_mut_var`

TYPE is the operation's type: arguments joined by `->`, then the result.  The arguments are named
a, b, c, d, e, f in order; a world token argument (`State# s`) is named `s`.  Argument and result
kinds:

    Int#, Word#, Char#, Addr#, Float#, Double#, Int8# .. Int64#, Word8# .. Word64#, StablePtr#
                                        raw values (C++ types in RAW_TYPES)
    State# s, (# #)                     the world token (`rts::World`): counted in the arity, no value
    anything else                       a reference (`rts::Ref`): type variables, MutVar# s a, ...
    (# t1, t2, .. #)                    several results, returned as one std::tuple; a world token
                                        among them takes no place

Usage: primopgen.py TABLE... --module Kiv.PrimopWrappers --out DIR [--base SRCDIR]
  writes, for table <dir>/<Stem>.primops: DIR/<dir>/<Stem>.hpp (declarations and inline bodies) and
  DIR/<dir>/<Stem>.cpp (the static function values); for the module (say Kiv.PrimopWrappers):
  DIR/Kiv/PrimopWrappers.all.hpp (includes every table's header), DIR/Kiv/PrimopWrappers.md (the
  documentation of every name) and DIR/Kiv/PrimopWrappers.txt (one line per wrapper for tests:
  name|C++ name|arity|argument kinds|result kinds|symbol of the function value).
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kivtable import RAW_TYPES, cxx_name, write_if_changed  # noqa: E402

KIND_LETTER = {'float': 'F', 'double': 'D', 'rts::World': 'V', 'rts::Ref': 'P'}
ARG_NAMES = 'abcdef'


class TableError(Exception):
    pass


def split_top(text, sep):
    """Splits at `sep` outside parentheses (and unboxed-tuple brackets)."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        if text.startswith('(#', i):
            depth, i = depth + 1, i + 2
            continue
        if text.startswith('#)', i) and depth > 0:
            depth, i = depth - 1, i + 2
            continue
        c = text[i]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif depth == 0 and text.startswith(sep, i):
            parts.append(text[start:i].strip())
            i += len(sep)
            start = i
            continue
        i += 1
    parts.append(text[start:].strip())
    return parts


def cxx_type(t):
    t = t.strip()
    while t.startswith('(') and t.endswith(')') and not t.startswith('(#'):
        t = t[1:-1].strip()
    if len(split_top(t, '->')) > 1:   # a function, such as an action given to run
        return 'rts::Ref'
    if t.replace(' ', '') == '(##)':    # the zero-width argument of the raisers
        return 'rts::World'
    head = t.split()[0] if t else t
    if head == 'State#':
        return 'rts::World'
    if head in RAW_TYPES:       # `StablePtr# a` is raw like `StablePtr#`
        return RAW_TYPES[head]
    return 'rts::Ref'


def kind_letter(ct):
    return KIND_LETTER.get(ct, 'N')


class Wrapper:
    def __init__(self, name, type_text, how, body, table, section):
        self.name = name
        self.type_text = type_text
        self.how = how            # '=', '{' or '=>'
        self.body = body
        self.table = table
        self.section = section
        self.cxx = cxx_name(name)
        parts = split_top(type_text, '->')
        self.arg_types = [cxx_type(p) for p in parts[:-1]]
        res = parts[-1].strip()
        if res.startswith('(#') and res.endswith('#)'):
            comps = [c for c in split_top(res[2:-2], ',') if c]
        else:
            comps = [res]
        self.res_types = [cxx_type(c) for c in comps if cxx_type(c) != 'rts::World']
        if len(self.arg_types) < 1 or len(self.arg_types) > 6:
            raise TableError('%s: a wrapper takes one to six arguments' % name)
        if self.arg_types.count('rts::World') > 1:
            raise TableError('%s: more than one world token' % name)

    @property
    def arity(self):
        return len(self.arg_types)

    @property
    def result_type(self):
        if not self.res_types:
            return 'void'
        if len(self.res_types) == 1:
            return self.res_types[0]
        return 'std::tuple<%s>' % ', '.join(self.res_types)

    def params(self):
        out, k = [], 0
        for t in self.arg_types:
            if t == 'rts::World':
                out.append((t, 's'))
            else:
                out.append((t, ARG_NAMES[k]))
                k += 1
        return out

    def signature(self):
        def param(t, n):
            if n == 's':
                return t
            if self.how != '=>' and not re.search(r'\b%s\b' % n, self.body):
                return '[[maybe_unused]] %s %s' % (t, n)
            return '%s %s' % (t, n)
        params = ', '.join(param(t, n) for t, n in self.params())
        return '%s %s(%s)' % (self.result_type, self.cxx, params)

    def definition(self):
        if self.how == '{':
            return 'inline %s {%s}' % (self.signature(), self.body)
        if self.how == '=>':
            args = ', '.join(n for t, n in self.params() if t != 'rts::World')
            call = '%s(%s)' % (self.body, args)
        else:
            call = self.body
        if self.result_type == 'void':
            return 'inline %s { %s; }' % (self.signature(), call)
        return 'inline %s { return %s; }' % (self.signature(), call)

    def symbol(self, namespace):
        parts = namespace.split('::') + [self.cxx + '_closure']
        return '_ZN' + ''.join('%d%s' % (len(p), p) for p in parts) + 'E'


class Table:
    def __init__(self, path, rel):
        self.path = path
        self.rel = rel            # path relative to the source folder, without .primops
        self.includes = []
        self.sections = []        # (heading, [notes], [wrappers])
        self.wrappers = []


def logical_lines(text):
    lines = []
    for n, raw in enumerate(text.splitlines(), 1):
        line = re.sub(r'(^|\s)--(\s.*)?$', '', raw).rstrip()
        if not line.strip():
            continue
        if line[0].isspace() and lines:
            lines[-1] = (lines[-1][0], lines[-1][1] + ' ' + line.strip())
        else:
            lines.append((n, line.strip()))
    return lines


def expand_loops(lines, path):
    out, i = [], 0
    while i < len(lines):
        n, line = lines[i]
        m = re.fullmatch(r'for\s+(\S+)\s+in\s+(.+)', line)
        if not m:
            if line == 'end':
                raise TableError('%s:%d: `end` without `for`' % (path, n))
            out.append((n, line))
            i += 1
            continue
        names = m.group(1).split(',')
        columns = [c.split(',') for c in m.group(2).split()]
        depth, j = 1, i + 1
        while j < len(lines):
            if re.match(r'for\s', lines[j][1]):
                depth += 1
            elif lines[j][1] == 'end':
                depth -= 1
                if depth == 0:
                    break
            j += 1
        if j == len(lines):
            raise TableError('%s:%d: `for` without `end`' % (path, n))
        inner = expand_loops(lines[i + 1:j], path)
        for col in columns:
            if len(col) != len(names):
                raise TableError('%s:%d: column %s does not give %s' % (path, n, col, names))
            for k, text in inner:
                # Longer names first, so that $NN is not read as $N followed by N.
                for name, value in sorted(zip(names, col), key=lambda p: -len(p[0])):
                    text = text.replace('$' + name, value)
                out.append((k, text))
        i = j + 1
    return out


def parse(text, path, rel):
    t = Table(path, rel)
    section = ['', [], []]
    t.sections.append(section)
    for n, line in expand_loops(logical_lines(text), path):
        word, _, rest = line.partition(' ')
        if word == 'include':
            t.includes.append(rest.strip())
        elif word == 'section':
            section = [rest.strip(), [], []]
            t.sections.append(section)
        elif word == 'note':
            section[1].append(rest.strip())
        elif ' :: ' in line:
            name, _, rest = line.partition(' :: ')
            m = re.search(r'\s(=>|=|\{)(\s|$)', ' ' + rest)
            if not m:
                raise TableError('%s:%d: a row needs `= EXPR`, `{ BODY }` or `=> FUNCTION`' % (path, n))
            type_text = (' ' + rest)[:m.start()].strip()
            how = m.group(1)
            body = (' ' + rest)[m.end(1):].strip()
            if how == '{':
                if not body.endswith('}'):
                    raise TableError('%s:%d: the body does not end in `}`' % (path, n))
                body = ' ' + body[:-1].strip() + ' '
            try:
                w = Wrapper(name.strip(), type_text, how, body, t, section[0])
            except TableError as e:
                raise TableError('%s:%d: %s' % (path, n, e))
            section[2].append(w)
            t.wrappers.append(w)
        else:
            raise TableError('%s:%d: cannot read line: %s' % (path, n, line))
    return t


# ---- Output ---------------------------------------------------------------------------------------

def emit_header(t, namespace):
    out = ['// Generated by tools/primopgen.py from %s.primops. Do not edit.' % t.rel, '#pragma once',
           '', '#include <cstdint>', '#include <tuple>', '', '#include "rts/rts.hpp"']
    out += ['#include %s' % inc for inc in t.includes]
    out += ['', 'namespace %s {' % namespace, '']
    for heading, _, ws in t.sections:
        if not ws:
            continue
        if heading:
            out.append('// ---- %s' % heading)
        for w in ws:
            out.append('// %s :: %s' % (w.name, w.type_text))
            out.append(w.definition())
            out.append('extern const rts::Ref %s_closure;' % w.cxx)
        out.append('')
    out.append('}  // namespace %s' % namespace)
    return '\n'.join(out) + '\n'


def emit_source(t, namespace, header):
    out = ['// Generated by tools/primopgen.py from %s.primops. Do not edit.' % t.rel,
           '#include "%s"' % header, '', 'namespace %s {' % namespace, '']
    for w in t.wrappers:
        out.append('constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (w.cxx, w.cxx))
    out += ['', '}  // namespace %s' % namespace]
    return '\n'.join(out) + '\n'


def md_code(s):
    s = ' '.join(s.split())
    return '``%s``' % s if '`' in s else '`%s`' % s


def how_text(w):
    if w.how == '=>':
        return 'calls %s' % md_code(w.body)
    if w.how == '=':
        return md_code(w.body)
    return md_code('{' + w.body + '}')


def emit_doc(tables, module, namespace):
    total = sum(len(t.wrappers) for t in tables)
    out = ['# Module %s' % module, '',
           'Generated by tools/primopgen.py from the tables %s. Do not edit.' %
           ', '.join('`%s.primops`' % t.rel for t in tables), '',
           'One wrapper per primitive operation, %d in all. Each name is a C++ function of namespace '
           '`%s`, called with the arguments as the operation takes them (raw values as C++ scalars, '
           'references as `rts::Ref`, the world token as `rts::World{}`), and `<name>_closure`, its '
           'static function value, whose arity counts the world token. Several results come back as '
           'one `std::tuple`.' % (total, namespace), '']
    for t in tables:
        for heading, notes, ws in t.sections:
            if not ws and not notes:
                continue
            out += ['## %s' % (heading or t.rel), '']
            for n in notes:
                out += [n, '']
            if ws:
                out += ['| name | C++ | type | arity | computed by |', '|---|---|---|---|---|']
                for w in ws:
                    out.append('| %s | `%s` | %s | %d | %s |' % (
                        md_code(w.name), w.cxx, md_code(w.type_text), w.arity,
                        how_text(w).replace('|', '\\|')))
                out.append('')
    return '\n'.join(out) + '\n'


def emit_listing(tables, namespace):
    out = []
    for t in tables:
        for w in t.wrappers:
            out.append('%s|%s|%d|%s|%s|%s' % (
                w.name, w.cxx, w.arity, ''.join(kind_letter(a) for a in w.arg_types),
                ''.join(kind_letter(r) for r in w.res_types), w.symbol(namespace)))
    return '\n'.join(out) + '\n'


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('tables', nargs='+')
    ap.add_argument('--module', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--base', default='.')
    args = ap.parse_args(argv)
    namespace = args.module.replace('.', '::')
    tables = []
    try:
        for path in sorted(args.tables):
            rel = os.path.relpath(path, args.base)
            rel = rel[:-len('.primops')] if rel.endswith('.primops') else rel
            with open(path) as f:
                tables.append(parse(f.read(), path, rel))
    except TableError as e:
        raise SystemExit('primopgen: %s' % e)
    seen = {}
    for t in tables:
        for w in t.wrappers:
            if w.cxx in seen:
                raise SystemExit('primopgen: %s is in %s and %s' % (w.name, seen[w.cxx], t.rel))
            seen[w.cxx] = t.rel
    stem = args.module.replace('.', '/')
    for t in tables:
        os.makedirs(os.path.join(args.out, os.path.dirname(t.rel)), exist_ok=True)
        write_if_changed(os.path.join(args.out, t.rel + '.hpp'), emit_header(t, namespace))
        write_if_changed(os.path.join(args.out, t.rel + '.cpp'),
                         emit_source(t, namespace, t.rel + '.hpp'))
    os.makedirs(os.path.join(args.out, os.path.dirname(stem)), exist_ok=True)
    all_hpp = ['// Generated by tools/primopgen.py: every table of module %s. Do not edit.' % args.module,
               '#pragma once', ''] + ['#include "%s.hpp"' % t.rel for t in tables]
    write_if_changed(os.path.join(args.out, stem + '.all.hpp'), '\n'.join(all_hpp) + '\n')
    write_if_changed(os.path.join(args.out, stem + '.md'), emit_doc(tables, args.module, namespace))
    write_if_changed(os.path.join(args.out, stem + '.txt'), emit_listing(tables, namespace))


if __name__ == '__main__':
    main(sys.argv[1:])
