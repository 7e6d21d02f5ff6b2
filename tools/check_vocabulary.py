#!/usr/bin/env python3
"""check_vocabulary: library code talks to objects through one vocabulary, spelled one way.

Above the run-time layer, code reads and builds objects through what the tables generate
(docs/NAMING.md, "What a name stands for in C++") and converts between the base types and C++
through one family of helpers (kiv-core's Kiv/Types.hpp and Kiv/CString.hpp).  This check reads the
C++ sources of every top-level `kiv-*` folder but kiv-rts, and of `bench/`, `examples/` and `fuzz/`,
and reports four kinds of fault:

  field    a literal field index: `rts::field(o, 1)`, `raw_field(x.obj(), 0)`, `init_field(o, 1, r)`,
           a wrapper `field(d, 0)`, `rts::selector(0, r)`; a literal is right only while every
           field before it is a reference.  Use the reader `K_field<i>` / `K_field_<name>`.
  tag      a literal tag or constructor number: `RTS_TAGGED(x, 2)`, `rts::construct(info, 1, ...)`,
           `Ref::make(o, 1)`, `x.tag() == 2`, `rts::con_number(x) - 1`.  Use `K_tag`, `K_con`, the
           constructor function `K(...)`, RTS_UNTAGGED, or `T_mirror`.
  family   a helper of the family spelled again: a function whose body is `b ? True : False`,
           `raw_field(rts::eval(x).obj(), 0)`, `rts::eval(b).tag() == True_con`, an unpacking of a
           C++ literal, a loop polling for a kill every 4096 steps, or a definition under a name of
           the family (`box_bool`, `unbox_int`, `KillPoll`, `lit` ...) outside its home.
  alias    a namespace alias of a module of the tree that is not the one docs/NAMING.md gives it
           ("Namespace aliases": its table, else the module's last component, else its last two).
           Aliases are checked in the tests too.

The tests of each library (folders named `tests`) are left out of the first three checks.

The faults counted today are listed per file in tools/vocabulary_allowlist.txt; the check fails
when a file has more faults of a kind than the list allows, and when it has fewer (the list is
lowered with --update, so it only ever shrinks).  `--update FOLDER...` rewrites the entries of
those folders (`kiv-scrib`, `fuzz`) from the tree; it refuses to raise one.

Usage: check_vocabulary.py SOURCE_ROOT                   checks the tree
       check_vocabulary.py SOURCE_ROOT --list [FOLDER]   lists every fault (of those folders)
       check_vocabulary.py SOURCE_ROOT --update FOLDER.. lowers the allowlist of those folders
       check_vocabulary.py SOURCE_ROOT --start           writes the allowlist afresh (once, when
                                                         a check is added)
       check_vocabulary.py --self-test                   checks the checker on a small tree
"""

import os
import re
import sys
import tempfile

from check_ref_containers import matching, strip

FOLDERS = ['bench', 'examples', 'fuzz']   # besides every top-level kiv-* folder but kiv-rts
SUFFIXES = ('.cpp', '.hpp', '.cc', '.hh', '.h', '.inc')
ALLOWLIST = 'tools/vocabulary_allowlist.txt'
KINDS = ('field', 'tag', 'family', 'alias')

# ---- Literal field indices and tags ---------------------------------------------------------------

# The run-time layer's field accessors: the index is the second argument.
FIELD_CALLS = {'field', 'raw_field', 'narrow_field', 'init_field', 'init_raw', 'init_narrow'}
CALL = re.compile(r'(?<![\w.])((?:::)?(?:\w+::)*)(\w+)\s*(<[^<>()]*>)?\s*\(')
LITERAL = re.compile(r'\s*\d+[uU]?[lL]*\s*')
TAG_COMPARE = re.compile(r'\btag\s*\(\s*\)\s*(==|!=|<=|>=|<|>|-|\+)\s*[1-9]')


def arguments(text, i):
    """The top-level arguments of the call whose `(` is at text[i]."""
    end = matching(text, i, '(', ')') - 1
    args, depth, start = [], 0, i + 1
    for j in range(i + 1, end):
        c = text[j]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == ',' and depth == 0:
            args.append(text[start:j])
            start = j + 1
    args.append(text[start:end])
    return args, end


def literal(arg):
    return LITERAL.fullmatch(arg) is not None


def literal_faults(text):
    """(line, kind, message) of the literal indices and tags of a stripped source."""
    out = []

    def at(pos, kind, message):
        out.append((text.count('\n', 0, pos) + 1, kind, message))

    for m in CALL.finditer(text):
        qual, name = m.group(1), m.group(2)
        args, _ = arguments(text, m.end() - 1)
        call = ' '.join((qual + name + '(' + ', '.join(a.strip() for a in args) + ')').split())
        if name in FIELD_CALLS or (name.endswith('field') and len(args) == 2):
            if len(args) >= 2 and literal(args[1]):
                at(m.start(), 'field', 'a literal field index: ' + call)
        elif name == 'selector' and args and literal(args[0]):
            at(m.start(), 'field', 'a literal field index: ' + call)
        elif name == 'RTS_TAGGED' and len(args) == 2 and literal(args[1]):
            at(m.start(), 'tag', 'a literal tag: ' + call)
        elif name == 'construct' and len(args) >= 2 and literal(args[1]):
            at(m.start(), 'tag', 'a literal tag: ' + call)
        elif name == 'make' and qual.endswith('Ref::') and len(args) == 2 and literal(args[1]) \
                and args[1].strip() != '0':   # no tag: a run-time object's untagged reference
            at(m.start(), 'tag', 'a literal tag: ' + call)
        elif name == 'con_number':
            _, end = arguments(text, m.end() - 1)
            after = re.match(r'\s*(==|!=|<=|>=|<|>|-|\+)\s*([1-9]\d*)\b', text[end + 1:])
            if after:
                at(m.start(), 'tag', 'a literal constructor number: %s %s %s' %
                   (call, after.group(1), after.group(2)))
    for m in TAG_COMPARE.finditer(text):
        at(m.start(), 'tag', 'a literal tag: ' + ' '.join(m.group(0).split()))
    return out


# ---- The family of small helpers -------------------------------------------------------------------

# Where each helper of the family lives; a definition of its name elsewhere is a second spelling.
HOMES = {
    'box_bool': 'kiv-core/src/Kiv/Types.hpp', 'unbox_bool': 'kiv-core/src/Kiv/Types.hpp',
    'unbox_int': 'kiv-core/src/Kiv/Types.hpp', 'unbox_word': 'kiv-core/src/Kiv/Types.hpp',
    'unbox_char': 'kiv-core/src/Kiv/Types.hpp', 'KillPoll': 'kiv-core/src/Kiv/Types.hpp',
    'lit': 'kiv-core/src/Kiv/CString.hpp', 'lit_append': 'kiv-core/src/Kiv/CString.hpp',
}
# The toolkit for programs and tests (kiv-core/src/kiv/) checks what it reads; it is not library
# code.
TOOLKIT = 'kiv-core/src/kiv/'

Q = r'(?:(?:::)?\w+::)*'      # a namespace qualification
DEFINITION = re.compile(
    r'(?<![\w:.>])(?:(?:static|inline|constexpr|\[\[\w+\]\])\s+)*'
    r'((?:::)?(?:\w+::)*\w+(?:\s*<[^<>;{}()]*>)?[\s*&]*?)\s+(\w+)\s*\(([^(){};]*)\)\s*(?:const\s*)?'
    r'(?:noexcept\s*)?\{')
CLASS = re.compile(r'\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{')
# A function body of one return statement, by what it does (P stands for the parameter).
IDIOMS = [
    ('box_bool', r'P\?%sTrue:%sFalse' % (Q, Q)),
    ('box_bool', r'%sBool_closure_tbl\[P\]' % Q),
    ('box_bool', r'%s(?:isTrue_h|make_bool)\(P\)' % Q),
    ('unbox_bool', r'%seval\(P\)\.tag\(\)==%s(?:True_con|True_tag|kTrue)' % (Q, Q)),
    ('unbox_int, unbox_word or unbox_char',
     r'(?:\w+\()*%sraw_field\(%seval\(P\)\.obj\(\),0\)\)*' % (Q, Q)),
    ('the reader of the box, I_h_field<0>', r'(?:\w+\()*%sraw_field\(P\.obj\(\),0\)\)*' % Q),
]
# The family spelled by hand anywhere, helper or not.
BY_HAND = [
    (re.compile(r'%\s*4\'?096\b[^;{}]*\)\s*(?:\{\s*)?(?:::)?(?:rts::)?poll_async\s*\('),
     'a kill polled every 4,096 steps by hand: use Kiv::Types::KillPoll'),
    (re.compile(r'\braw_field\s*\(\s*%seval\s*\(' % Q),
     'a box unboxed by hand: use unbox_int, unbox_word or unbox_char'),
    (re.compile(r'\?\s*%sTrue\s*:\s*%sFalse\b' % (Q, Q)), 'a Bool made by hand: use box_bool'),
    (re.compile(r'\bBool_closure_tbl\s*\['), 'a Bool made by hand: use box_bool'),
    (re.compile(r'\bunpack(?:Append)?CString_h\s*\(\s*reinterpret_cast\b'),
     'a C++ literal unpacked by hand: use Kiv::CString::lit or lit_append'),
]
HOME_FILES = set(HOMES.values())


def param_names(params):
    names = []
    for p in params.split(','):
        p = p.split('=')[0].strip()
        m = re.search(r'(\w+)\s*$', p)
        if m and p != m.group(1):   # a type and a name
            names.append(m.group(1))
    return names


def family_faults(path, text):
    """(line, kind, message) of second spellings of the family in a stripped source."""
    if path in HOME_FILES:
        return []
    out, spans = [], []

    def at(pos, message):
        out.append((text.count('\n', 0, pos) + 1, 'family', message))

    for m in DEFINITION.finditer(text):
        name, params = m.group(2), m.group(3)
        if m.group(1).strip() in ('return', 'else', 'new', 'delete', 'case', 'throw'):
            continue
        body_end = matching(text, m.end() - 1, '{', '}')
        if name in HOMES:
            at(m.start(2), '%s defined again (the family keeps it in %s)' % (name, HOMES[name]))
            spans.append((m.start(), body_end))
            continue
        body = re.sub(r'\s+', '', text[m.end():body_end - 1])
        names = param_names(params)
        r = re.fullmatch(r'return(.*);', body)
        if not r or len(names) != 1:
            continue
        for helper, idiom in IDIOMS:
            if re.fullmatch(idiom.replace('P', re.escape(names[0])), r.group(1)):
                at(m.start(2), '%s spells a helper of the family again: use %s' % (name, helper))
                spans.append((m.start(), body_end))
                break
    for m in CLASS.finditer(text):
        if m.group(1) in HOMES:
            at(m.start(1), '%s defined again (the family keeps it in %s)' %
               (m.group(1), HOMES[m.group(1)]))
    for pattern, message in BY_HAND:
        for m in pattern.finditer(text):
            if not any(a <= m.start() < b for a, b in spans):
                at(m.start(), message)
    return out


# ---- Namespace aliases ------------------------------------------------------------------------------

ALIAS = re.compile(r'\bnamespace\s+(\w+)\s*=\s*((?:::)?[\w:]+)\s*;')
ALIAS_ROW = re.compile(r'^\|\s*`(\w+)`\s*\|\s*`([\w:]+)`\s*\|')


def include_root(folder_path):
    src = os.path.join(folder_path, 'src')
    return src if os.path.isdir(src) else folder_path


def modules(root):
    """The modules of the tree: the namespace of every library header by its path, and every
    namespace of capitalised components the headers open or bring in whole."""
    out = set()
    for d in sorted(os.listdir(root)):
        if not d.startswith('kiv-') or not os.path.isdir(os.path.join(root, d)):
            continue
        base = include_root(os.path.join(root, d))
        for dirpath, dirnames, filenames in os.walk(base):
            rel = os.path.relpath(dirpath, base)
            dirnames[:] = sorted(n for n in dirnames
                                 if n not in ('tests', 'cbits', 'gen', 'src') and
                                 not (rel == '.' and n in ('rts', 'kiv')))
            for f in filenames:
                if not f.endswith('.hpp'):
                    continue
                parts = os.path.normpath(os.path.join(rel, f[:-4])).split(os.sep)
                if all(re.fullmatch(r'[A-Za-z_]\w*', p) for p in parts):
                    out.add('::'.join(parts))
                with open(os.path.join(dirpath, f), encoding='utf-8', errors='replace') as h:
                    text = strip(h.read())
                # Namespaces a header opens, or brings in whole (those of generated headers).
                found = declared_namespaces(text) + [
                    m.group(1).split('::') for m in USING_NAMESPACE.finditer(text)]
                for names in found:
                    if all(re.fullmatch(r'[A-Z]\w*', n) for n in names):
                        out.add('::'.join(names))
    return out


def namespace_spans(text):
    """(start, full name as a list, end) of every namespace a stripped source opens."""
    opens = [(m.start(), m.group(1).split('::'), matching(text, m.end() - 1, '{', '}'))
             for m in NAMESPACE_OPEN.finditer(text)]
    out = []
    for start, names, end in opens:
        outer = [n for s0, ns, e0 in opens if s0 < start < e0 for n in ns]
        out.append((start, outer + names, end))
    return out


def declared_namespaces(text):
    return [names for _, names, _ in namespace_spans(text)]


def alias_table(root):
    """docs/NAMING.md's table of aliases: module -> alias."""
    table = {}
    path = os.path.join(root, 'docs', 'NAMING.md')
    if not os.path.exists(path):
        return table
    section = False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('## '):
                section = line.strip() == '## Namespace aliases'
            m = ALIAS_ROW.match(line)
            if m and section:
                table[m.group(2)] = m.group(1)
    return table


def expected_aliases(mods, table):
    """The alias of every module: the table's, else the last component, else the last two; None
    for a module that none of these names (it takes an entry in the table before it is aliased)."""
    tops = {m.split('::')[0] for m in mods} | {'rts', 'kiv', 'std'}
    taken = set(table.values()) | tops
    ends = {}
    for m in mods:
        parts = m.split('::')
        for k in (1, 2):
            if len(parts) >= k:
                ends.setdefault(tuple(parts[-k:]), []).append(m)
    out = {}
    for m in mods:
        parts = m.split('::')
        out[m] = table.get(m)
        for k in (1, 2):
            name = ''.join(parts[-k:])
            if out[m] is None and len(parts) >= k and len(ends[tuple(parts[-k:])]) == 1 and \
                    name not in taken:
                out[m] = name
    return out


def resolve(target, file_aliases, mods, context):
    """The module an alias names, or None when it names no module of the tree."""
    target = target.lstrip(':')
    head, _, rest = target.partition('::')
    if head in file_aliases:
        target = file_aliases[head] + ('::' + rest if rest else '')
    if target in mods:
        return target
    # A name relative to the namespace the alias is declared in.
    for k in range(len(context), 0, -1):
        candidate = '::'.join(context[:k] + [target])
        if candidate in mods:
            return candidate
    return None


USING_NAMESPACE = re.compile(r'\busing\s+namespace\s+::((?:\w+::)*\w+)\s*;')
NAMESPACE_OPEN = re.compile(r'\bnamespace\s+((?:\w+::)*\w+)\s*\{')


def alias_faults(text, mods, expected):
    """(line, kind, message) of the aliases of a stripped source that break the rule."""
    out, file_aliases = [], {}
    spans = namespace_spans(text)
    for m in ALIAS.finditer(text):
        context = []
        for start, names, end in spans:
            if start < m.start() < end and len(names) > len(context):
                context = names
        module = resolve(m.group(2), file_aliases, mods, context)
        file_aliases[m.group(1)] = module or m.group(2).lstrip(':')
        if module and expected[module] is None:
            out.append((text.count('\n', 0, m.start()) + 1, 'alias',
                        'namespace %s = %s: the module takes an entry in docs/NAMING.md\'s '
                        'table of aliases first' % (m.group(1), module)))
        elif module and expected[module] != m.group(1):
            out.append((text.count('\n', 0, m.start()) + 1, 'alias',
                        'namespace %s = %s: its alias is %s' % (m.group(1), module,
                                                                 expected[module])))
    return out


def table_faults(mods, table, expected):
    """Faults of the table itself: an alias given twice, or taken by another module's rule."""
    out, owner = [], {}
    for m, a in sorted(expected.items()):
        if a is None:
            continue
        if a in owner:
            out.append('docs/NAMING.md: the alias %s names both %s and %s' % (a, owner[a], m))
        owner[a] = m
    for m in sorted(table):
        if m not in mods:
            out.append('docs/NAMING.md: the aliased module %s is not in the tree' % m)
    return out


# ---- The tree ---------------------------------------------------------------------------------------

def sources(root):
    folders = sorted(d for d in os.listdir(root) if d.startswith('kiv-') and d != 'kiv-rts' and
                     os.path.isdir(os.path.join(root, d)))
    folders += [d for d in FOLDERS if os.path.isdir(os.path.join(root, d))]
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(n for n in dirnames if n != 'gen')
            for f in sorted(filenames):
                if f.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, f), root)


def is_test(path):
    return 'tests' in path.split(os.sep)


def faults_of_tree(root):
    """Every fault, as (path, line, kind, message), and the faults of the alias table."""
    mods = modules(root)
    table = alias_table(root)
    expected = expected_aliases(mods, table)
    out = []
    for path in sources(root):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = strip(f.read())
        found = alias_faults(text, mods, expected)
        if not is_test(path):
            found += literal_faults(text)
            if not path.startswith(TOOLKIT):
                found += family_faults(path, text)
        out += [(path, line, kind, message) for line, kind, message in sorted(found)]
    return out, table_faults(mods, table, expected)


def counts(faults):
    c = {}
    for path, _, kind, _ in faults:
        c[(path, kind)] = c.get((path, kind), 0) + 1
    return c


def read_allowlist(root):
    allowed = {}
    path = os.path.join(root, ALLOWLIST)
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.split('#')[0].strip()
                if line:
                    path_, kind, n = line.split()
                    allowed[(path_, kind)] = int(n)
    return allowed


def write_allowlist(root, allowed):
    lines = ['# Faults of tools/check_vocabulary.py that the tree still has: file, kind, count.',
             '# The list only shrinks: lower it with `tools/check_vocabulary.py . --update FOLDER`',
             '# once a folder is converted, and delete the file when it is empty.']
    lines += ['%s %s %d' % (p, k, n) for (p, k), n in sorted(allowed.items()) if n > 0]
    with open(os.path.join(root, ALLOWLIST), 'w') as f:
        f.write('\n'.join(lines) + '\n')


def in_folders(path, folders):
    return not folders or path.split(os.sep)[0] in folders


def check(root):
    faults, table = faults_of_tree(root)
    have, allowed = counts(faults), read_allowlist(root)
    report = list(table)
    for key in sorted(set(have) | set(allowed)):
        n, a = have.get(key, 0), allowed.get(key, 0)
        if n > a:
            report += ['%s:%d: %s' % (p, line, msg) for p, line, kind, msg in faults
                       if (p, kind) == key]
            report.append('%s: %d %s fault(s), %d allowed' % (key[0], n, key[1], a))
        elif n < a:
            report.append('%s: %d %s fault(s) left of %d allowed: lower the list with '
                          '`tools/check_vocabulary.py . --update %s`' % (key[0], n, key[1], a,
                                                                         key[0].split(os.sep)[0]))
    for line in report:
        print(line)
    return 1 if report else 0


def update(root, folders, grow=False):
    faults, _ = faults_of_tree(root)
    have, allowed = counts(faults), read_allowlist(root)
    raised = [(k, have[k], allowed.get(k, 0)) for k in have
              if in_folders(k[0], folders) and have[k] > allowed.get(k, 0) and not grow]
    if raised:
        for (path, kind), n, a in sorted(raised):
            print('%s: %d %s fault(s), %d allowed: mend them, the list does not grow' %
                  (path, n, kind, a))
        return 1
    for key in list(allowed):
        if in_folders(key[0], folders):
            del allowed[key]
    for key, n in have.items():
        if in_folders(key[0], folders):
            allowed[key] = n
    write_allowlist(root, allowed)
    return 0


# ---- Self-test --------------------------------------------------------------------------------------

SELF_TREE = {
    'docs/NAMING.md': '## Namespace aliases\n\n| Alias | Module |\n|---|---|\n'
                      '| `KT` | `Kiv::Types` |\n\n## Other\n\n| `Two` | `Kiv::Types` |\n',
    'kiv-core/src/Kiv/Types.hpp': 'namespace Kiv::Types {\n'
                              'inline rts::Ref box_bool(bool b) { return Bool_closure_tbl[b]; }\n'
                              'class KillPoll { void step(); };\n}\n',
    'kiv-core/src/Kiv/CString.hpp': 'namespace Kiv::CString {}\n',
    'kiv-base/src/Kiv/Internal/Show.hpp': 'namespace Kiv::Internal::Show {}\n',
    'kiv-lib/src/Doc/Types.hpp': 'namespace Doc::Types {}\n',
    'kiv-lib/src/Doc/Internal/Types.hpp': 'namespace Doc::Internal::Types {}\n',
    'kiv-lib/src/Doc/Render.hpp': 'namespace Doc::Render {}\n',
}

# (file of kiv-lib, its text, the faults expected by kind)
SELF_TESTS = [
    ('Doc/A.cpp', 'Ref a = rts::field(o, 1);\nWord b = rts::raw_field(x.obj(), 0);', {'field': 2}),
    ('Doc/A.cpp', 'uint8_t n = rts::narrow_field<uint8_t>(o, 2);', {'field': 1}),
    ('Doc/A.cpp', 'rts::init_field(last, 1, cell);\nRef h = field(d, 0);', {'field': 2}),
    ('Doc/A.cpp', 'Ref s = rts::selector(0, r);', {'field': 1}),
    ('Doc/A.cpp', 'Ref a = rts::field(o, KT::Just_slot[0]);\nRef b = KT::Just_field<0>(m);\n'
                  'Ref c = rts::field(o, i);\nRef t = shows_field(r, 11, x, s);', {}),
    ('Doc/A.cpp', 'constinit const Ref v = RTS_TAGGED(v_obj, 2);', {'tag': 1}),
    ('Doc/A.cpp', 'constinit const Ref v = RTS_TAGGED(v_obj, KT::op_colon_tag);', {}),
    ('Doc/A.cpp', 'return rts::construct(&KT::op_colon_info.info, 2, x, s);', {'tag': 1}),
    ('Doc/A.cpp', 'return rts::Ref::make(o, 1);', {'tag': 1}),
    ('Doc/A.cpp', 'if (x.tag() == 2) f();\nunsigned k = rts::con_number(t) - 1;', {'tag': 2}),
    ('Doc/A.cpp', 'if (rts::con_number(rts::eval(x)) == KB::Just_con) f();\n'
                  'if (!x.tag() == 0) g();', {}),
    ('Doc/A.cpp', '// rts::field(o, 1) in a comment\nconst char* s = "RTS_TAGGED(x, 1)";', {}),
    ('Doc/A.cpp', 'Ref boolean(bool b) { return b ? KT::True : KT::False; }', {'family': 1}),
    ('Doc/A.cpp', 'Ref r = done ? KT::True : KT::False;', {'family': 1}),
    ('Doc/A.cpp', 'Ref bool_of(bool b) { return Types::Bool_closure_tbl[b]; }', {'family': 1}),
    ('Doc/A.cpp', 'inline bool truth(Ref b) { return rts::eval(b).tag() == KT::True_con; }',
     {'family': 1}),
    ('Doc/A.cpp', 'int64_t int_of(Ref i) { return int64_t(rts::raw_field(rts::eval(i).obj(), 0)); }',
     {'family': 1, 'field': 1}),
    ('Doc/A.cpp', 'int64_t n = int64_t(rts::raw_field(rts::eval(x).obj(), 0));',
     {'family': 1, 'field': 1}),
    ('Doc/A.cpp', 'char32_t char_of(rts::Ref c) { return char32_t(rts::raw_field(c.obj(), 0)); }',
     {'family': 1, 'field': 1}),
    ('Doc/A.cpp', 'Ref lit(const char* text, Ref tail) {\n'
                  '  return Kiv::CString::unpackAppendCString_h(reinterpret_cast<rts::Addr>(text), '
                  'tail);\n}', {'family': 1}),
    ('Doc/A.cpp', 'auto str = [](const char* s) {\n'
                  '  return CString::unpackCString_h(reinterpret_cast<rts::Addr>(s));\n};',
     {'family': 1}),
    ('Doc/A.cpp', 'class Patience {\n void step() {\n'
                  '  if (__builtin_expect(++steps_ % 4096 == 0, 0)) rts::poll_async();\n }\n};',
     {'family': 1}),
    ('Doc/A.cpp', 'for (;;) { if (steps % 4096 == 0) rts::poll_async(); }', {'family': 1}),
    ('Doc/A.cpp', 'inline uint64_t unbox_word(Ref x) { return KT::unbox_word(x); }', {'family': 1}),
    ('Doc/A.cpp', 'class KillPoll {};', {'family': 1}),
    ('Doc/A.cpp', 'Ref f(Ref x) { return KT::box_bool(KT::unbox_int(x) > 0); }\n'
                  'bool g(int n) { return n > 0 ? true : false; }', {}),
    ('Doc/A.cpp', 'namespace KT = Kiv::Types;\nnamespace Show = Kiv::Internal::Show;\n'
                  'namespace Render = Doc::Render;\nnamespace DocTypes = Doc::Types;\n'
                  'namespace InternalTypes = Doc::Internal::Types;\nnamespace fs = std::filesystem;',
     {}),
    ('Doc/A.cpp', 'namespace T = Kiv::Types;\nnamespace S = Kiv::Internal::Show;\n'
                  'namespace Types = Doc::Types;', {'alias': 3}),
    ('Doc/A.cpp', 'namespace Doc {\nnamespace R = Render;\n}', {'alias': 1}),
    ('Doc/A.cpp', 'namespace D = Doc;\nnamespace R = D::Render;', {'alias': 1}),
    ('tests/a_test.cpp', 'Ref a = rts::field(o, 1);\nnamespace S = Kiv::Internal::Show;',
     {'alias': 1}),
]


def self_test():
    failures = 0
    for name, source, expected in SELF_TESTS:
        with tempfile.TemporaryDirectory() as root:
            files = dict(SELF_TREE)
            files[os.path.join('kiv-lib', 'src', name) if not name.startswith('tests')
                  else os.path.join('kiv-lib', name)] = source
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as f:
                    f.write(text)
            faults, table = faults_of_tree(root)
            got = {}
            for path, _, kind, _ in faults:
                if path.startswith('kiv-lib'):
                    got[kind] = got.get(kind, 0) + 1
            if got != expected or table:
                failures += 1
                print('self-test: %r: %r expected, got %r %r' %
                      (source, expected, [f for f in faults if f[0].startswith('kiv-lib')], table))
    failures += allowlist_self_test()
    print('self-test: %d example(s), %d wrong' % (len(SELF_TESTS) + 1, failures))
    return 1 if failures else 0


def allowlist_self_test():
    """A planted fault fails the check; --update lowers the list and never raises it."""
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        for path, text in SELF_TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        os.makedirs(os.path.join(root, 'tools'))
        lib = os.path.join(root, 'kiv-lib', 'src', 'Doc', 'A.cpp')

        def plant(text):
            with open(lib, 'w') as f:
                f.write(text)

        def quiet(fn, *args):
            saved, sys.stdout = sys.stdout, open(os.devnull, 'w')
            try:
                return fn(*args)
            finally:
                sys.stdout.close()
                sys.stdout = saved

        two = 'Ref a = rts::field(o, 1);\nRef b = rts::field(o, 2);\n'
        plant(two)
        steps = [('faults no list allows', quiet(check, root), 1),
                 ('--update growing the list', quiet(update, root, ['kiv-lib']), 1),
                 ('--start', quiet(update, root, [], True), 0),
                 ('the faults the list allows', quiet(check, root), 0)]
        plant(two + 'Ref c = rts::field(o, 3);\n')
        steps += [('one more than allowed', quiet(check, root), 1),
                  ('--update raising the list', quiet(update, root, ['kiv-lib']), 1)]
        plant('Ref a = rts::field(o, 1);\n')
        steps += [('one fewer than allowed', quiet(check, root), 1),
                  ('--update of another folder', quiet(update, root, ['kiv-core']), 0),
                  ('the folder not updated', quiet(check, root), 1),
                  ('--update lowering the list', quiet(update, root, ['kiv-lib']), 0),
                  ('after lowering', quiet(check, root), 0)]
        for what, got, want in steps:
            if got != want:
                failures += 1
                print('self-test: allowlist: %s: status %d expected, got %d' % (what, want, got))
    return failures


def main(argv):
    if argv == ['--self-test']:
        return self_test()
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    root, rest = argv[0], argv[1:]
    if not rest:
        return check(root)
    if rest[0] == '--update':
        return update(root, rest[1:])
    if rest == ['--start']:
        return update(root, [], grow=True)
    if rest[0] == '--list':
        faults, table = faults_of_tree(root)
        for path, line, kind, message in faults:
            if in_folders(path, rest[1:]):
                print('%s:%d: %s: %s' % (path, line, kind, message))
        for line in table:
            print(line)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
