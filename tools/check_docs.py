#!/usr/bin/env python3
"""check_docs: the documents against the tree they describe.

    tools/check_docs.py ROOT        report every fault below; exit 1 if there is one
    tools/check_docs.py --self-test plant each fault in a small tree and see it reported

The faults:
  - a Note cited anywhere (code, comments, docs, READMEs) that no file writes.  A Note is written
    as a comment line holding only the word Note and its title in square brackets, with a line of
    `~` as long as that under it;
  - a Note title line without that underline, and a Note written twice;
  - a header of the run-time layer (`rts/*.hpp`) missing from kiv-rts's README table;
  - a script of tools/ missing from the top-level README's table of tools;
  - a figure of the run-time layer's thread-local state in a document that differs from the code:
    the count of thread-local words every library reads (the extern declarations of the
    initial-exec model) and the size of the library's thread-local block (kThreadLocalBytes, which
    a kiv-rts test checks against the loaded library).

Files are found by walking the tree (build folders and hidden folders aside), so a file is checked
wherever its library keeps its sources.
"""
import os
import re
import sys
import tempfile

NOTE = 'Note'  # spelled apart so that this file cites no Note itself
TEXT_SUFFIXES = ('.hpp', '.cpp', '.h', '.c', '.py', '.md', '.txt', '.cmake', '.data', '.primops', '.sh',
                 '.in', '.vocab')
TEXT_NAMES = ('Makefile', 'CMakeLists.txt')
COMMENT = r'(?:\s*(?:\*|//+|#+)\s?)'
TITLE = re.compile(r'^' + COMMENT + r'?\s*' + NOTE + r' \[([^\]]+)\]\s*$')
UNDERLINE = re.compile(r'^' + COMMENT + r'?\s*(~+)\s*$')
CITE = re.compile(NOTE + r' \[([^\]]+)\]')
OPEN_CITE = re.compile(NOTE + r' \[[^\]]*$')
NUMBER_WORDS = {'one': 1, 'two': 2, 'three': 3, 'four': 4, 'five': 5, 'six': 6}


def walk(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.') and not d.startswith('build'))
        for name in sorted(files):
            if name.endswith(TEXT_SUFFIXES) or name in TEXT_NAMES:
                path = os.path.join(folder, name)
                try:
                    with open(path, encoding='utf-8') as f:
                        yield os.path.relpath(path, root), f.read().split('\n')
                except UnicodeDecodeError:
                    continue


def strip_comment(line):
    return re.sub(r'^' + COMMENT, ' ', line).strip()


def check_notes(files, faults):
    written, cited = {}, []
    for path, lines in files:
        prose = path.endswith('.md')
        for i, line in enumerate(lines):
            m = TITLE.match(line)
            if m and not prose:
                title = m.group(1)
                under = UNDERLINE.match(lines[i + 1]) if i + 1 < len(lines) else None
                if under is None:
                    faults.append('%s:%d: %s [%s] has no ~~~ line under its title' %
                                  (path, i + 1, NOTE, title))
                elif len(under.group(1)) != len(NOTE) + len(title) + 3:
                    faults.append('%s:%d: the ~~~ line under %s [%s] is not as long as the title' %
                                  (path, i + 2, NOTE, title))
                if title in written:
                    faults.append('%s:%d: %s [%s] is also written at %s' %
                                  (path, i + 1, NOTE, title, written[title]))
                written.setdefault(title, '%s:%d' % (path, i + 1))
                continue
            text = line
            if OPEN_CITE.search(line) and i + 1 < len(lines):  # a title wrapped onto the next line
                text = line.rstrip() + ' ' + strip_comment(lines[i + 1])
            for title in CITE.findall(text):
                cited.append((path, i + 1, ' '.join(title.split())))
    for path, line, title in cited:
        if title not in written:
            faults.append('%s:%d: cites %s [%s], which no file writes' % (path, line, NOTE, title))


def table_lines(lines):
    return '\n'.join(l for l in lines if l.lstrip().startswith('|'))


def check_tables(root, files, faults):
    by_path = dict(files)
    headers = sorted({os.path.basename(p) for p in by_path
                      if p.startswith('kiv-rts' + os.sep) and os.path.basename(os.path.dirname(p)) == 'rts'
                      and p.endswith('.hpp')})
    readme = by_path.get(os.path.join('kiv-rts', 'README.md'))
    if headers and readme is None:
        faults.append('kiv-rts/README.md: missing')
    elif headers:
        table = table_lines(readme)
        for h in headers:
            if '`rts/%s`' % h not in table:
                faults.append('kiv-rts/README.md: rts/%s is not in the table of headers' % h)
    tools = sorted(n for n in os.listdir(os.path.join(root, 'tools'))
                   if n.endswith(('.py', '.sh'))) if os.path.isdir(os.path.join(root, 'tools')) else []
    table = table_lines(by_path.get('README.md', []))
    for t in tools:
        if '`tools/%s`' % t not in table:
            faults.append('README.md: tools/%s is not in the table of tools' % t)


def check_thread_local(files, faults):
    words, block, where = 0, None, None
    for path, lines in files:
        if not (path.startswith('kiv-rts' + os.sep) and path.endswith('.hpp')):
            continue
        for i, line in enumerate(lines):
            if line.startswith('extern') and 'thread_local' in line and 'initial-exec' in line:
                words += 1
            m = re.search(r'constexpr\s+(?:std::)?size_t\s+kThreadLocalBytes\s*=\s*(\d+)', line)
            if m:
                block, where = int(m.group(1)), '%s:%d' % (path, i + 1)
    if block is None:
        faults.append('kiv-rts: no kThreadLocalBytes, the size of the thread-local block')
        return
    for path, lines in files:
        if not path.endswith('.md'):
            continue
        paragraphs, start = [], 0
        for i, line in enumerate(lines + ['']):
            if not line.strip():
                if i > start:
                    paragraphs.append((start + 1, ' '.join(lines[start:i])))
                start = i + 1
        for line, text in paragraphs:
            if 'thread-local' not in text:
                continue
            for m in re.finditer(r'\b(\w+) thread-local words?\b', text):
                n = NUMBER_WORDS.get(m.group(1).lower(), int(m.group(1)) if m.group(1).isdigit() else None)
                if n is not None and n != words:
                    faults.append('%s:%d: "%s", where the code has %d (the initial-exec declarations '
                                  'of kiv-rts)' % (path, line, m.group(0), words))
            if re.search(r'thread-local block|static TLS|dlopen', text):
                for m in re.finditer(r'\b(\d+) bytes\b', text):
                    if int(m.group(1)) != block:
                        faults.append('%s:%d: "%s" of thread-local state, where the code has %d (%s)' %
                                      (path, line, m.group(0), block, where))


def check(root):
    files = list(walk(root))
    faults = []
    check_notes(files, faults)
    check_tables(root, files, faults)
    check_thread_local(files, faults)
    return faults


def self_test():
    def tree(files):
        d = tempfile.mkdtemp(prefix='check_docs.')
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(d, path)), exist_ok=True)
            with open(os.path.join(d, path), 'w', encoding='utf-8') as f:
                f.write(text)
        return d

    note = NOTE + ' [Thunks]'
    good = {
        'kiv-rts/src/rts/eval.hpp': '/*\n * %s\n * %s\n * A thunk is a suspension.\n */\n' % (note, '~' * len(note)),
        'kiv-rts/src/rts/context.hpp': ('extern constinit thread_local int* a __attribute__((tls_model("initial-exec")));\n'
                                        'extern constinit thread_local int* b __attribute__((tls_model("initial-exec")));\n'
                                        'inline constexpr size_t kThreadLocalBytes = 32;\n'),
        'kiv-rts/README.md': '| header | what |\n|---|---|\n| `rts/eval.hpp` | thunks |\n| `rts/context.hpp` | threads |\n',
        'kiv-base/Base.cpp': '// Demand follows %s in rts/eval.hpp.\n' % note,
        'tools/gen.py': '"""gen"""\n',
        'README.md': ('| script | what |\n|---|---|\n| `tools/gen.py` | generates |\n\n'
                      'kiv keeps two thread-local words; a program that loads it with dlopen needs\n'
                      '32 bytes of static TLS.\n'),
    }
    plants = [
        ('a stale citation', {'kiv-base/Base.cpp': '// See %s [Thunk].\n' % NOTE}, 'which no file writes'),
        ('a citation wrapped across lines', {'docs/A.md': 'See %s [Thunks\nof old].\n' % NOTE}, 'which no file writes'),
        ('a title without its underline', {'kiv-rts/src/rts/eval.hpp': '/*\n * %s\n * A thunk.\n */\n' % note},
         'has no ~~~ line'),
        ('an underline of another length', {'kiv-rts/src/rts/eval.hpp': '/*\n * %s\n * ~~~~\n */\n' % note},
         'not as long as the title'),
        ('a Note written twice', {'kiv-base/Other.cpp': '/*\n * %s\n * %s\n */\n' % (note, '~' * len(note))},
         'is also written at'),
        ('a header left out of the table', {'kiv-rts/src/rts/weak.hpp': '#pragma once\n'},
         'rts/weak.hpp is not in the table'),
        ('a tool left out of the table', {'tools/other.py': '"""other"""\n'}, 'tools/other.py is not in the table'),
        ('a wrong count of words', {'docs/B.md': 'The context is one thread-local word.\n'}, '"one thread-local word"'),
        ('a wrong size of the block', {'docs/C.md': 'Loaded by dlopen it takes 16 bytes of thread-local space.\n'},
         '"16 bytes" of thread-local state'),
    ]
    failed = 0
    if check(tree(good)):
        print('self-test: the clean tree has faults: %s' % check(tree(good)))
        failed += 1
    for what, change, expected in plants:
        faults = check(tree(dict(good, **change)))
        if not any(expected in f for f in faults):
            print('self-test: %s is not reported (%s)' % (what, faults))
            failed += 1
    print('self-test: %s' % ('failed' if failed else 'every planted fault reported'))
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
