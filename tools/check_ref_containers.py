#!/usr/bin/env python3
"""check_ref_containers: refuses references kept where the collector does not look.

A `Ref` may live on a stack, in a collected object, in static data, in an `rts::Root` or in an
`rts::RefVector` (Note [Where a Ref may live] in kiv-rts/src/rts/gc.hpp).  The
memory of a standard container, or of `new` and the smart pointers, is not scanned: an object
referred to only from there is freed behind the reference.

This check reads the C and C++ sources of every top-level `kiv-*` folder, `bench/` and `examples/`
(whatever folders exist when it runs) and reports every place that puts a reference, or a type
holding one by value, into such memory:

  - a standard container (`std::vector`, `std::map`, `std::deque`, ...) whose element, key or value
    type holds a reference, unless its allocator is `rts::TracedAllocator`;
  - `new`, `std::unique_ptr`, `std::shared_ptr`, `std::make_unique`, `std::make_shared` of such a
    type.

A type holds a reference when it is `Ref` or a struct or class with a data member (not a pointer,
not a reference, not static) of such a type, `std::array`, `std::pair`, `std::tuple`,
`std::optional` and `std::variant` included.  A place that is provably safe (references to static
objects only, say) is marked with a comment on its line or the line above:

    std::map<std::string, Ref> modules;  // ref-container-ok: static records, never collected

Usage: check_ref_containers.py SOURCE_ROOT     checks the tree; exits 1 after listing what it found
       check_ref_containers.py --self-test      checks the checker on small examples
"""

import os
import re
import sys

FOLDERS = ['bench', 'examples']            # besides every top-level kiv-* folder
SUFFIXES = ('.cpp', '.hpp', '.cc', '.hh', '.c', '.h', '.inc')
ESCAPE = 'ref-container-ok:'

CONTAINERS = ('vector deque list forward_list map multimap set multiset unordered_map '
              'unordered_multimap unordered_set unordered_multiset queue priority_queue stack '
              'valarray').split()
OWNERS = 'unique_ptr shared_ptr make_unique make_shared'.split()
WRAPPERS = 'array pair tuple optional variant'.split()   # hold their elements in place

TEMPLATE_USE = re.compile(r'\bstd::(%s)\s*<' % '|'.join(CONTAINERS + OWNERS))
NEW_EXPR = re.compile(r'\bnew\s+((?:::)?(?:\w+::)*\w+)')
CLASS_HEAD = re.compile(r'\b(?:struct|class)\s+(?:RTS_INTERNAL\s+)?(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{')


def strip(text):
    """The text with comments and string and character literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.compile(r'R"([^(\s]*)\(').match(text, i)
            if m:
                end = text.find(')' + m.group(1) + '"', m.end())
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append(re.sub(r'[^\n]', ' ', text[i:j]))
                i = j
            else:
                out.append(c)
                i += 1
        elif c in '"\'' and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(' ' * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def matching(text, i, open_, close):
    """The index just after the bracket that closes the one at text[i]."""
    depth = 0
    while i < len(text):
        if text[i] == open_:
            depth += 1
        elif text[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def template_args(text, i):
    """The text between the `<` at text[i] and its `>`; parentheses and braces are skipped."""
    depth, j = 0, i
    while j < len(text):
        c = text[j]
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
            if depth == 0:
                return text[i + 1:j]
        elif c in '({[':
            j = matching(text, j, c, {'(': ')', '{': '}', '[': ']'}[c]) - 1
        elif c == ';':
            break
        j += 1
    return text[i + 1:j]


def holds(type_text, holders):
    """Whether a type (or a list of template arguments) holds a reference by value."""
    for m in re.finditer(r'\b(\w+)\b(\s*[*&]*)', type_text):
        if m.group(1) in holders and not m.group(2).strip():
            return True
    return False


def members(body):
    """The data-member declarations at the top level of a class body, without initialisers."""
    flat, i = [], 0
    while i < len(body):
        if body[i] == '{':
            j = matching(body, i, '{', '}')
            # A brace initialiser stays part of its declaration; a function body ends one.
            before = ''.join(flat).rstrip()
            flat.append(';' if before.endswith(')') or before.endswith('const') else ' ')
            i = j
        else:
            flat.append(body[i])
            i += 1
    for decl in ''.join(flat).split(';'):
        decl = re.sub(r'^\s*(public|private|protected)\s*:', '', decl.strip()).strip()
        decl = decl.split('=')[0]
        if not decl or '(' in decl or re.match(r'(static|using|typedef|friend|template|enum)\b',
                                               decl):
            continue
        yield decl


def holder_names(texts):
    """Ref, and every class in the given stripped sources that holds one by value."""
    holders = {'Ref'}
    classes = []
    for text in texts:
        for m in CLASS_HEAD.finditer(text):
            start = m.end() - 1
            classes.append((m.group(1), text[start + 1:matching(text, start, '{', '}') - 1]))
    changed = True
    while changed:
        changed = False
        for name, body in classes:
            if name not in holders and any(holds(d, holders) for d in members(body)):
                holders.add(name)
                changed = True
    return holders


def check_text(path, text, holders):
    """The faults of one file, as `path:line: message` lines."""
    raw_lines = text.split('\n')
    stripped = strip(text)

    def escaped(line):
        return any(ESCAPE in raw_lines[k] for k in (line - 1, line - 2) if 0 <= k < len(raw_lines))

    faults = []
    for m in TEMPLATE_USE.finditer(stripped):
        args = template_args(stripped, m.end() - 1)
        if 'TracedAllocator' in args or not holds(args, holders):
            continue
        line = stripped.count('\n', 0, m.start()) + 1
        if not escaped(line):
            faults.append('%s:%d: a reference kept in std::%s<%s>, memory the collector does not '
                          'scan' % (path, line, m.group(1), ' '.join(args.split())))
    for m in NEW_EXPR.finditer(stripped):
        if m.group(1).split('::')[-1] not in holders:
            continue
        line = stripped.count('\n', 0, m.start()) + 1
        if not escaped(line):
            faults.append('%s:%d: a reference kept in memory from new %s, which the collector does '
                          'not scan' % (path, line, m.group(1)))
    return faults


def sources(root):
    folders = sorted(d for d in os.listdir(root)
                     if d.startswith('kiv-') and os.path.isdir(os.path.join(root, d)))
    folders += [d for d in FOLDERS if os.path.isdir(os.path.join(root, d))]
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SUFFIXES):
                    yield os.path.join(dirpath, f)


def check_tree(root):
    files = {}
    for path in sources(root):
        with open(path, encoding='utf-8', errors='replace') as f:
            files[os.path.relpath(path, root)] = f.read()
    holders = holder_names(strip(t) for t in files.values())
    faults = []
    for path, text in files.items():
        faults += check_text(path, text, holders)
    return faults


SELF_TESTS = [
    # (source, faults expected)
    ('std::vector<Ref> v;', 1),
    ('std::vector<rts::Ref> v;', 1),
    ('std::vector<kiv::Ref> v(3, x);', 1),
    ('std::map<std::string, Ref> m;', 1),
    ('std::unordered_map<Ref, int, H> m;', 1),
    ('std::deque<std::pair<int, Ref>> d;', 1),
    ('std::vector<std::array<Ref, 2>> v;', 1),
    ('std::vector<std::tuple<int, std::optional<Ref>>> v;', 1),
    ('auto p = std::make_unique<Ref>(r);', 1),
    ('Ref* cells = new Ref[8];', 1),
    ('auto* r = new rts::Ref{x};', 1),
    ('struct Family { Ref con, eq; };\nstd::vector<Family> fs;', 1),
    ('struct Inner { Ref r{0}; };\nstruct Outer { int n; Inner in; };\nstd::list<Outer> l;', 1),
    ('struct Box { std::array<Ref, 2> two; };\nstd::set<Box> s;', 1),
    ('std::vector<Ref> v;  // ref-container-ok: static records only', 0),
    ('// ref-container-ok: static records only\nstd::vector<Ref> v;', 0),
    ('rts::RefVector v;', 0),
    ('std::vector<Ref, rts::TracedAllocator<Ref>> v;', 0),
    ('std::vector<Ref*> v;', 0),
    ('std::vector<const Ref&> v;', 0),
    ('std::vector<RefVector> v;', 0),
    ('std::vector<int64_t> v; std::array<Ref, 4> on_stack;', 0),
    ('auto* root = new rts::Root(box(1));', 0),
    ('struct Handle { Ref* cell_; Ref get() const { return *cell_; } };\nstd::vector<Handle> h;', 0),
    ('struct Api { Ref make(Ref a); static Ref shared; };\nstd::vector<Api> a;', 0),
    ('// keep references out of a std::vector<Ref>\nint x;', 0),
    ('static_assert(ok, "never a std::vector<Ref>");', 0),
    ('/* std::map<int, Ref> */ int y;', 0),
]


def self_test():
    failures = 0
    for source, expected in SELF_TESTS:
        holders = holder_names([strip(source)])
        got = check_text('example', source, holders)
        if len(got) != expected:
            failures += 1
            print('self-test: %r: %d fault(s) expected, got %r' % (source, expected, got))
    print('self-test: %d example(s), %d wrong' % (len(SELF_TESTS), failures))
    return 1 if failures else 0


def main(argv):
    if argv == ['--self-test']:
        return self_test()
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check_tree(argv[0])
    for f in faults:
        print(f)
    if faults:
        print('%d place(s) keep references where the collector does not look; use rts::RefVector '
              'or rts::Root, or mark a provably safe place with `// %s <why>`'
              % (len(faults), ESCAPE))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
