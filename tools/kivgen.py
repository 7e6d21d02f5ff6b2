#!/usr/bin/env python3
"""kivgen: turns a module's table of data types into C++.

A table declares each data type once; the generator writes its info tables (with the constructor
descriptions), the static objects of constructors without fields, enumeration tables, constructor
functions and their static function values.

Table syntax (one declaration per line; `--` starts a comment; a line starting with blanks continues
the previous one):

    package kiv-core
    module Kiv.Types
    namespace Kiv::Types                  -- optional; defaults to the module name
    data Bool = False | True
    data List a = [] | (:) a (List a)
    data Char = C# Char#
    data KindRep = KindRepTYPE !RuntimeRep | ...
    class Eq a = C:Eq (a -> a -> Bool) (a -> a -> Bool)   -- a class and its record constructor

A constructor is a name (an identifier, `[]`, `()`, a tuple like `(,)`, or an operator in
parentheses) followed by its fields' types.  A type ending in `#` that names a raw machine type is a
raw field; every other type is a reference.  `!` marks a strict field: the constructor function
evaluates it before storing it.

    tuples 2 64                           -- the tuple family: data TupleN a1 .. aN = (,..,) a1 .. aN

Usage: kivgen.py TABLE --out DIR [--base SRCDIR]
  writes DIR/<table path relative to SRCDIR, without .data>.data.hpp and .data.cpp
"""

import argparse
import os
import re
import sys

# ---- Names ----------------------------------------------------------------------------------------

OPERATOR_CHARS = {
    '#': 'hash', '$': 'dollar', '!': 'bang', '%': 'percent', '&': 'amp', '*': 'star', '+': 'plus',
    '.': 'dot', '/': 'slash', '<': 'lt', '=': 'eq', '>': 'gt', '?': 'query', '@': 'at',
    '\\': 'backslash', '^': 'caret', '|': 'bar', '-': 'minus', '~': 'tilde', ':': 'colon',
}
INNER_CHARS = dict(OPERATOR_CHARS, **{'#': 'h', "'": 'p', '$': 'S', '(': 'lparen',
                                      ')': 'rparen', ',': 'comma', '[': 'lbrack', ']': 'rbrack'})
CXX_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq'''.split())


def special_name(name):
    """Names made only of brackets, parentheses, commas and hashes."""
    if name == '[]':
        return 'Nil'
    if name == '()':
        return 'Unit'
    if name == '(##)':
        return 'UnboxedUnit'
    m = re.fullmatch(r'\((,+)\)', name)
    if m:
        return 'Tuple%d' % (len(m.group(1)) + 1)
    m = re.fullmatch(r'\(#(,+)#\)', name)
    if m:
        return 'UnboxedTuple%d' % (len(m.group(1)) + 1)
    return None


def is_operator(name):
    return name != '' and all(c in OPERATOR_CHARS for c in name)


def cxx_name(name):
    """The C++ spelling of a name of the language (docs/NAMING.md)."""
    s = special_name(name)
    if s:
        return s
    if name.startswith('C:') and re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', name[2:]):
        return 'C_' + name[2:]
    if is_operator(name):
        return 'op_' + '_'.join(OPERATOR_CHARS[c] for c in name)
    # A prefix of letters and marks followed by a special or operator name: `$tc'[]`, `$tc':`.
    m = re.fullmatch(r"(\$tc'|\$tc|\$p[0-9]+|\$b|\$m|\$W)(.+)", name)
    if m and (special_name(m.group(2)) or is_operator(m.group(2))):
        return cxx_name(m.group(1)).rstrip('_') + '_' + cxx_name(m.group(2))
    out = []
    for i, c in enumerate(name):
        if c.isalnum() or c == '_':
            out.append(c)
        elif c == '$' and i == 0:
            out.append('S_')
        else:
            out.append('_' + INNER_CHARS[c] + '_')
    s = re.sub('_+', '_', ''.join(out))
    if s.endswith('_') and not name.endswith('_'):
        s = s[:-1]
    if s in CXX_KEYWORDS:
        s += '_'
    return s


# ---- Raw types ------------------------------------------------------------------------------------

RAW_TYPES = {
    'Int#': 'int64_t', 'Word#': 'uint64_t', 'Char#': 'uint64_t', 'Addr#': 'rts::Addr',
    'Float#': 'float', 'Double#': 'double',
    'Int8#': 'int8_t', 'Int16#': 'int16_t', 'Int32#': 'int32_t', 'Int64#': 'int64_t',
    'Word8#': 'uint8_t', 'Word16#': 'uint16_t', 'Word32#': 'uint32_t', 'Word64#': 'uint64_t',
}

# Types whose values take no room at run time: the evidence inside `~`, `~~` and `Coercible`.
ZERO_WIDTH_TYPES = {'~#', '~R#', '~P#'}

# ---- The table ------------------------------------------------------------------------------------


class Field:
    def __init__(self, type_, strict):
        self.type = type_          # a type expression: a string or a list (an application)
        self.strict = strict

    @property
    def head(self):
        return self.type if isinstance(self.type, str) else self.type[0]

    @property
    def raw(self):
        return isinstance(self.type, str) and self.type in RAW_TYPES

    @property
    def zero_width(self):
        return self.head in ZERO_WIDTH_TYPES

    @property
    def cxx_type(self):
        return RAW_TYPES[self.type] if self.raw else 'rts::Ref'


class Con:
    def __init__(self, name, fields, index, data):
        self.name = name
        self.declared = fields      # as declared, evidence included
        self.fields = [f for f in fields if not f.zero_width]   # what the object stores
        self.index = index          # counted from 0
        self.data = data
        self.cxx = cxx_name(name)

    @property
    def tag(self):
        return self.index + 1 if self.index < 6 else 7

    @property
    def ptrs(self):
        return sum(1 for f in self.fields if not f.raw)

    @property
    def nptrs(self):
        return len(self.fields) - self.ptrs

    def slots(self):
        """Payload slot of each declared field: references first, then raw fields."""
        p, n, out = 0, self.ptrs, []
        for f in self.fields:
            if f.raw:
                out.append(n)
                n += 1
            else:
                out.append(p)
                p += 1
        return out


class Data:
    def __init__(self, name, params, module):
        self.name = name
        self.params = params
        self.module = module
        self.cons = []
        self.is_class = False

    @property
    def enumeration(self):
        return all(not c.declared for c in self.cons)


class Module:
    def __init__(self):
        self.package = None
        self.name = None
        self.namespace = None
        self.datas = []


def tokenize(text):
    return re.findall(r'\(#,*#\)|\(##\)|\(,+\)|\(\)|\[\]|\([^\sA-Za-z0-9_()\[\]]+\)|[()]|!|[^\s()!]+',
                      text)


def parse_type(tokens, i):
    """One atomic type at tokens[i]: a name or a parenthesised application.  Returns (type, next)."""
    t = tokens[i]
    if t == '(':
        parts = []
        i += 1
        while tokens[i] != ')':
            part, i = parse_type(tokens, i)
            parts.append(part)
        return (parts if len(parts) > 1 else parts[0]), i + 1
    return t, i + 1


def parse_con(tokens, index, data):
    name = tokens[0]
    if re.fullmatch(r'\([^\sA-Za-z0-9_()\[\],#]+\)', name):   # (:) is the operator :
        name = name[1:-1]
    fields, i = [], 1
    while i < len(tokens):
        strict = tokens[i] == '!'
        if strict:
            i += 1
        t, i = parse_type(tokens, i)
        fields.append(Field(t, strict))
    return Con(name, fields, index, data)


def logical_lines(text):
    lines = []
    for raw in text.splitlines():
        line = re.sub(r'(^|\s)--(\s.*)?$', '', raw).rstrip()
        if not line.strip():
            continue
        if line[0].isspace() and lines:
            lines[-1] += ' ' + line.strip()
        else:
            lines.append(line.strip())
    return lines


def parse_data_line(rest, m):
    head, _, body = rest.partition('=')
    head = head.split()
    d = Data(head[0], head[1:], m)
    alternatives = re.split(r'\s\|\s', ' ' + body.strip() + ' ')
    for k, alt in enumerate(a.strip() for a in alternatives):
        d.cons.append(parse_con(tokenize(alt), k, d))
    m.datas.append(d)
    return d


def parse(text):
    m = Module()
    for line in logical_lines(text):
        word, _, rest = line.partition(' ')
        if word == 'package':
            m.package = rest.strip()
        elif word == 'module':
            m.name = rest.strip()
        elif word == 'namespace':
            m.namespace = rest.strip()
        elif word == 'tuples':
            # tuples FROM TO: data TupleN a1 .. aN = (,...,) a1 .. aN for every N in the range
            lo, hi = (int(x) for x in rest.split())
            for n in range(lo, hi + 1):
                vs = ' '.join('a%d' % i for i in range(1, n + 1))
                parse_data_line('Tuple%d %s = (%s) %s' % (n, vs, ',' * (n - 1), vs), m)
        elif word == 'data':
            parse_data_line(rest, m)
        elif word == 'class':
            # class Eq a = C:Eq (a -> a -> Bool) (a -> a -> Bool): the class's record constructor and
            # its fields, superclass records first.
            parse_data_line(rest, m).is_class = True
        else:
            raise SystemExit('kivgen: cannot read line: ' + line)
    if not m.package or not m.name:
        raise SystemExit('kivgen: a table needs its package and module')
    if not m.namespace:
        m.namespace = m.name.replace('.', '::')
    return m


# ---- C++ ------------------------------------------------------------------------------------------

def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def description(con):
    return '%s:%s.%s' % (con.data.module.package, con.data.module.name, con.name)


def info_type(con):
    return 'rts::ConInfoTable<sizeof %s>' % c_string(description(con))


def param_names(con):
    return ['x%d' % i for i in range(len(con.fields))]


def emit_header(m):
    out = ['// Generated by tools/kivgen.py from the table of module %s. Do not edit.' % m.name,
           '#pragma once', '', '#include "rts/rts.hpp"', '', 'namespace %s {' % m.namespace, '']
    for d in m.datas:
        out.append('// data %s%s = %s' % (d.name, ''.join(' ' + p for p in d.params),
                                          ' | '.join(c.name for c in d.cons)))
        for c in d.cons:
            out.append('extern const %s %s_info;' % (info_type(c), c.cxx))
        for c in d.cons:
            if not c.declared:
                out.append('extern const rts::StaticObj<0> %s_closure;' % c.cxx)
                out.append('extern const rts::Ref %s;' % c.cxx)
            else:
                params = ', '.join('%s %s' % (f.cxx_type, n) for f, n in zip(c.fields, param_names(c)))
                out.append('rts::Ref %s(%s);' % (c.cxx, params))
                if c.fields:
                    out.append('extern const rts::Ref %s_closure;' % c.cxx)
                out.append('inline constexpr unsigned %s_slot[] = {%s};' %
                           (c.cxx, ', '.join(str(s) for s in c.slots())))
        if d.enumeration:
            out.append('extern const rts::Ref %s_closure_tbl[%d];' % (cxx_name(d.name), len(d.cons)))
        out.append('')
    out.append('}  // namespace %s' % m.namespace)
    return '\n'.join(out) + '\n'


def emit_source(m, header_name):
    out = ['// Generated by tools/kivgen.py from the table of module %s. Do not edit.' % m.name,
           '#include "%s"' % header_name, '', 'namespace %s {' % m.namespace, '']
    for d in m.datas:
        for c in d.cons:
            out.append('constinit const %s %s_info = rts::con_info(%s, %d, %d, %d);' %
                       (info_type(c), c.cxx, c_string(description(c)), c.index, c.ptrs, c.nptrs))
        for c in d.cons:
            if not c.declared:
                out.append('constinit const rts::StaticObj<0> %s_closure{&%s_info.info};' %
                           (c.cxx, c.cxx))
                out.append('constinit const rts::Ref %s = RTS_TAGGED(%s_closure, %d);' %
                           (c.cxx, c.cxx, c.tag))
            else:
                names = param_names(c)
                params = ', '.join('%s %s' % (f.cxx_type, n) for f, n in zip(c.fields, names))
                out.append('rts::Ref %s(%s) {' % (c.cxx, params))
                args = []
                for f, n in zip(c.fields, names):
                    args.append('rts::eval(%s)' % n if f.strict else n)
                out.append('  return rts::construct(&%s_info.info, %d%s);' %
                           (c.cxx, c.tag, ''.join(', ' + a for a in args)))
                out.append('}')
                if c.fields:
                    out.append('constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (c.cxx, c.cxx))
        if d.enumeration:
            out.append('constinit const rts::Ref %s_closure_tbl[%d] = {%s};' %
                       (cxx_name(d.name), len(d.cons),
                        ', '.join('RTS_TAGGED(%s_closure, %d)' % (c.cxx, c.tag) for c in d.cons)))
        out.append('')
    out.append('}  // namespace %s' % m.namespace)
    return '\n'.join(out) + '\n'


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('table')
    ap.add_argument('--out', required=True)
    ap.add_argument('--base', default='.')
    args = ap.parse_args(argv)
    with open(args.table) as f:
        m = parse(f.read())
    rel = os.path.relpath(args.table, args.base)
    rel = rel[:-len('.data')] if rel.endswith('.data') else rel
    header = rel + '.data.hpp'
    os.makedirs(os.path.join(args.out, os.path.dirname(rel)), exist_ok=True)
    for name, text in ((header, emit_header(m)), (rel + '.data.cpp', emit_source(m, header))):
        path = os.path.join(args.out, name)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            with open(path, 'w') as f:
                f.write(text)


if __name__ == '__main__':
    main(sys.argv[1:])
