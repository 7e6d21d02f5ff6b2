#!/usr/bin/env python3
"""vocabgen: turns the table of XHTML vocabularies into the six vocabulary modules of kiv-pagegen.

Every element, attribute and colour name the library offers is one row of one table
(kiv-pagegen/src/Text/XHtml/Vocabulary.vocab); each row is a one-line use of a builder of module
Text.XHtml.Internals, so the row says all there is to say about the entry.

Table syntax (one row per line; `--` starts a comment):

    ENTRY  MARKUP  KIND  MODULES
    anchor a       element          Strict.Elements
    br     br      empty-element    Strict.Elements
    href   href    string           Strict.Attributes
    border border  number           Strict.Attributes
    nohref nohref  empty-attribute  Strict.Attributes
    red    red     colour           Transitional.Attributes

ENTRY is the entry's name (its C++ name by docs/NAMING.md: a C++ keyword gets a trailing `_`);
MARKUP the element or attribute name it prints (for a colour, the colour itself); MODULES one or
more of the six modules <Dialect>.Elements and <Dialect>.Attributes (Dialect: Strict,
Transitional, Frameset), separated by commas.  The kinds and what an entry of each is in C++:

    element          rts::Ref e(rts::Ref content) and e_closure: tag MARKUP content
    empty-element    the constant e (object e_closure): itag MARKUP
    string           rts::Ref e(rts::Ref value) and e_closure: strAttr MARKUP value
    number           rts::Ref e(rts::Ref n) and e_closure: intAttr MARKUP n
    empty-attribute  the constant e: emptyAttr MARKUP
    colour           the constant e: the String MARKUP

Elements go to an .Elements module, the other kinds to an .Attributes module.  Each name is a
constant decoded on first use and shared by every use of the entry.

Usage: vocabgen.py TABLE --out DIR
  writes DIR/Text/XHtml/<Dialect>/<Elements|Attributes>.hpp and .cpp (the modules),
  DIR/Text/XHtml/Vocabulary.md (the documentation of every name), DIR/Text/XHtml/Vocabulary.txt
  (one line per entry for tests: module|entry|C++ name|markup|kind) and
  DIR/Text/XHtml/Vocabulary.entries.inc (one X-macro line per entry, for tests:
  KIV_VOCABULARY_ENTRY(module, entry, markup, kind, reference)).
"""

import argparse
import os
import re
import sys

DIALECTS = ('Strict', 'Transitional', 'Frameset')
PARTS = ('Elements', 'Attributes')
MODULES = tuple('%s.%s' % (d, p) for d in DIALECTS for p in PARTS)
KINDS = {
    'element': 'Elements', 'empty-element': 'Elements', 'string': 'Attributes',
    'number': 'Attributes', 'empty-attribute': 'Attributes', 'colour': 'Attributes',
}
CONSTANT_KINDS = ('empty-element', 'empty-attribute', 'colour')

# C++ keywords and alternative tokens, and EOF: such a name gets a trailing `_`.
KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit
export extern false float for friend goto if inline int long mutable namespace new noexcept not
not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires
return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq EOF'''.split())

IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
MARKUP = re.compile(r'^[A-Za-z][A-Za-z0-9:._-]*$')


class TableError(Exception):
    pass


class Entry:
    def __init__(self, name, markup, kind, module, line):
        self.name, self.markup, self.kind, self.module, self.line = name, markup, kind, module, line
        self.cxx = name + '_' if name in KEYWORDS else name

    @property
    def constant(self):
        return self.kind in CONSTANT_KINDS

    def reference(self):
        """The C++ expression of the entry as a value: its function value or the constant."""
        ns = namespace(self.module)
        return '::%s::%s' % (ns, self.cxx if self.constant else closure_name(self.cxx))


def closure_name(cxx):
    return cxx + 'closure' if cxx.endswith('_') else cxx + '_closure'


def namespace(module):
    return 'Text::XHtml::' + module.replace('.', '::')


def parse(text, path):
    entries = []
    seen = {}
    for number, raw in enumerate(text.split('\n'), 1):
        line = re.split(r'(?:^|\s)--(?:\s|$)', raw, maxsplit=1)[0].strip()
        if not line:
            continue
        where = '%s:%d' % (path, number)
        words = line.split()
        if len(words) != 4:
            raise TableError('%s: a row is ENTRY MARKUP KIND MODULES: %s' % (where, raw.strip()))
        name, markup, kind, modules = words
        if not IDENT.match(name):
            raise TableError('%s: %r is not a name' % (where, name))
        if not MARKUP.match(markup):
            raise TableError('%s: %r is not an element, attribute or colour name' % (where, markup))
        if kind not in KINDS:
            raise TableError('%s: unknown kind %r (one of %s)' % (where, kind, ', '.join(KINDS)))
        for module in modules.split(','):
            if module not in MODULES:
                raise TableError('%s: unknown module %r (one of %s)' %
                                 (where, module, ', '.join(MODULES)))
            if module.split('.')[1] != KINDS[kind]:
                raise TableError('%s: a %s entry belongs to an .%s module, not %s' %
                                 (where, kind, KINDS[kind], module))
            key = (module, name + '_' if name in KEYWORDS else name)
            if key in seen:
                raise TableError('%s: %s is in %s already (line %d)' %
                                 (where, name, module, seen[key]))
            seen[key] = number
            entries.append(Entry(name, markup, kind, module, number))
    return entries


# ---- C++ ----------------------------------------------------------------------------------------

def what(e):
    return {
        'element': 'the element %s around the content' % e.markup,
        'empty-element': 'the element %s, empty' % e.markup,
        'string': 'the attribute %s of a string, escaped' % e.markup,
        'number': 'the attribute %s of an Int, in decimal' % e.markup,
        'empty-attribute': 'the attribute %s="%s"' % (e.markup, e.markup),
        'colour': 'the colour name "%s"' % e.markup,
    }[e.kind]


def emit_header(module, entries, table):
    ns = namespace(module)
    out = ['// Generated by tools/vocabgen.py from %s. Do not edit.' % table,
           '// Module Text.XHtml.%s: %d entries; the kinds of entries are described in '
           'tools/vocabgen.py.' % (module, len(entries)),
           '#pragma once', '', '#include "rts/rts.hpp"', '', 'namespace %s {' % ns, '']
    for e in entries:
        out.append('/// %s: %s.' % (e.name, what(e)))
        if e.constant:
            out += ['extern rts::StaticThunk %s;' % closure_name(e.cxx),
                    'extern const rts::Ref %s;' % e.cxx]
        else:
            arg = {'element': 'content', 'string': 'value', 'number': 'n'}[e.kind]
            out += ['rts::Ref %s(rts::Ref %s);' % (e.cxx, arg),
                    'extern const rts::Ref %s;' % closure_name(e.cxx)]
    out += ['', '}  // namespace %s' % ns]
    return '\n'.join(out) + '\n'


def c_string(s):
    return '"%s"' % s.replace('\\', '\\\\').replace('"', '\\"')


BUILDERS = {'element': 'tag', 'string': 'strAttr', 'number': 'intAttr'}
CONSTANT_BUILDERS = {'empty-element': 'empty_element', 'empty-attribute': 'empty_attribute'}


def emit_source(module, entries, table):
    ns = namespace(module)
    out = ['// Generated by tools/vocabgen.py from %s. Do not edit.' % table,
           '#include "Text/XHtml/%s.hpp"' % module.replace('.', '/'), '',
           '#include "Text/XHtml/Internals.hpp"', '', 'namespace %s {' % ns, '',
           'namespace {', '', 'namespace I = ::Text::XHtml::Internals;', '']
    names = {}
    for e in entries:
        if e.kind == 'colour' or e.markup in names:
            continue
        names[e.markup] = 'name%d' % len(names)
    if names:
        out.append('// The names, each decoded on first use and shared by every use.')
        for markup, var in names.items():
            out.append('constexpr char %s_text[] = %s;' % (var, c_string(markup)))
        for markup, var in names.items():
            out.append('constinit rts::StaticThunk %s = rts::static_thunk<I::detail::literal<%s_text>>();'
                       % (var, var))
        out.append('')
    colours = [e for e in entries if e.kind == 'colour']
    for i, e in enumerate(colours):
        out.append('constexpr char colour%d_text[] = %s;' % (i, c_string(e.markup)))
    out += ['', '}  // namespace', '']
    for e in entries:
        if e.kind == 'colour':
            init = 'rts::static_thunk<I::detail::literal<colour%d_text>>()' % colours.index(e)
        elif e.constant:
            init = 'rts::static_thunk<I::detail::%s<&%s>>()' % (CONSTANT_BUILDERS[e.kind],
                                                                 names[e.markup])
        if e.constant:
            out += ['constinit rts::StaticThunk %s = %s;' % (closure_name(e.cxx), init),
                    'constinit const rts::Ref %s = RTS_TAGGED(%s, 0);' % (e.cxx, closure_name(e.cxx))]
        else:
            out += ['rts::Ref %s(rts::Ref x) { return I::%s(RTS_TAGGED(%s, 0), x); }' %
                    (e.cxx, BUILDERS[e.kind], names[e.markup]),
                    'constinit const rts::Ref %s = RTS_FUN(%s);' % (closure_name(e.cxx), e.cxx)]
    out += ['', '}  // namespace %s' % ns]
    return '\n'.join(out) + '\n'


# ---- Documentation and listings -----------------------------------------------------------------

def emit_doc(by_module, table):
    total = sum(len(v) for v in by_module.values())
    out = ['# The vocabularies of Text.XHtml', '',
           'Generated by tools/vocabgen.py from `%s`. Do not edit.' % table, '',
           '%d entries in six modules. An entry is a C++ name of the module\'s namespace: a function '
           '(`rts::Ref`, with its static function value `<name>_closure`) or a constant made on '
           'first use (`rts::Ref`, object `<name>_closure`). Each is a one-line use of a builder of '
           '`Text.XHtml.Internals`.' % total, '']
    for module in MODULES:
        entries = by_module[module]
        counts = {}
        for e in entries:
            counts[e.kind] = counts.get(e.kind, 0) + 1
        out += ['## Text.XHtml.%s' % module, '',
                '%d entries (%s), namespace `%s`.' % (
                    len(entries), ', '.join('%s %d' % (k, n) for k, n in counts.items()),
                    namespace(module)), '',
                '| name | C++ | kind | markup | built as |', '|---|---|---|---|---|']
        for e in entries:
            built = ('the string `"%s"`' % e.markup if e.kind == 'colour' else
                     '`%s "%s"`' % ({'empty-element': 'itag', 'empty-attribute': 'emptyAttr'}
                                    .get(e.kind) or BUILDERS[e.kind], e.markup))
            out.append('| `%s` | `%s` | %s | `%s` | %s |' % (e.name, e.cxx, e.kind, e.markup, built))
        out.append('')
    return '\n'.join(out) + '\n'


def emit_listing(entries):
    return ''.join('%s|%s|%s|%s|%s\n' % (e.module, e.name, e.cxx, e.markup, e.kind) for e in entries)


def emit_entries(entries):
    out = ['// Generated by tools/vocabgen.py. Do not edit.',
           '// KIV_VOCABULARY_ENTRY(module, entry, markup, kind, reference), one per entry.']
    for e in entries:
        out.append('KIV_VOCABULARY_ENTRY("%s", "%s", %s, "%s", %s)' %
                   (e.module, e.name, c_string(e.markup), e.kind, e.reference()))
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, 'w') as f:
            f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('table')
    ap.add_argument('--out', required=True)
    args = ap.parse_args(argv)
    table = 'Text/XHtml/' + os.path.basename(args.table)
    try:
        with open(args.table) as f:
            entries = parse(f.read(), args.table)
    except TableError as e:
        raise SystemExit('vocabgen: %s' % e)
    by_module = {m: [e for e in entries if e.module == m] for m in MODULES}
    base = os.path.join(args.out, 'Text', 'XHtml')
    for module in MODULES:
        stem = os.path.join(base, *module.split('.'))
        os.makedirs(os.path.dirname(stem), exist_ok=True)
        write_if_changed(stem + '.hpp', emit_header(module, by_module[module], table))
        write_if_changed(stem + '.cpp', emit_source(module, by_module[module], table))
    write_if_changed(os.path.join(base, 'Vocabulary.md'), emit_doc(by_module, table))
    write_if_changed(os.path.join(base, 'Vocabulary.txt'), emit_listing(entries))
    write_if_changed(os.path.join(base, 'Vocabulary.entries.inc'), emit_entries(entries))


if __name__ == '__main__':
    main(sys.argv[1:])
