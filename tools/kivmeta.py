"""kivmeta: the type-metadata records of a library, for kivgen.py.

Every library describes its modules, types, constructors and classes by static records: one module
record per module, one type-constructor record per type, data constructor and class.  kivgen.py runs
this once per library over all its tables (`kivgen.py --meta LIBRARY TABLES...`), so a module spread
over several tables gets one module record, and equal kinds are one record in the whole library.

Kinds are written in the tables as kind expressions:

    KIND  ::= [forall v1 .. vn .] ARROW
    ARROW ::= APP [-> ARROW]
    APP   ::= ATOM ATOM*
    ATOM  ::= NAME | VAR | ( KIND )

A NAME is a type constructor (`Bool`, `Int#`, `~`) or, with a quote, a promoted data constructor
(`'BoxedRep`, `'[]`, `':`), looked up in the current module first, then in the library's other
modules.  A bracket name without a quote (`()`, `(,)`) is the type of the constructor of that name
(`()` is `Unit` of Kiv.Tuple, even in a module that declares a `Unit` of its own).  A VAR starts
with a lower-case letter.  `Type` is `TYPE ('BoxedRep 'Lifted)` and `Constraint` is
`CONSTRAINT ('BoxedRep 'Lifted)`.  A kind-polymorphic constructor is applied to its kind arguments
too (`'[] RuntimeRep`), as the records store them.  The variables a `forall` names are the record's
kind variables, numbered from 0 in that order; without a `forall`, the variables of a given kind
are, in the order they first appear (`meta kind $tc'K :: T Zero a` has one, `a`).

The kind records follow these rules: `TYPE` of a representation without fields or of `'BoxedRep` of
`'Lifted` or `'Unlifted` is a KindRepTYPE of the static representation object; any other `TYPE r` is
an application of `TYPE`.  A data constructor's kind is its fields as a chain of arrows ending in its
type applied to its variables (kind variables first, then the type's parameters); fields that are
class records or equality evidence add no arrow.

Fingerprints: the 128-bit BLAKE2b digest of package, module and name text, each followed by a NUL
byte (`kiv-core\\0Kiv.Types\\0'True\\0`), high word first, both big-endian; `fingerprint` lines fix
others.  The generator refuses a library in which two records share a fingerprint.
"""

import hashlib
import re

import kivtable as g

# ---- Kind expressions -----------------------------------------------------------------------------
# The syntax tree: ('fun', a, b), ('app', head, [args]) where head is a name, a variable or a Record,
# ('var', name).


def kind_tokens(text):
    return re.findall(r"\(#,*#\)|\(##\)|\(,+\)|\(\)|'?\[\]|->|[()]|[^\s()]+", text)


def parse_kind(text):
    """Kind text -> (forall variables, tree)."""
    text = text.strip()
    vs = []
    m = re.match(r'forall\s+(.*?)\s*\.\s', text + ' ')
    if m:
        vs = m.group(1).split()
        text = text[m.end():]
    toks = kind_tokens(text)
    tree, i = parse_arrow(toks, 0, text)
    if i != len(toks):
        raise SystemExit('kivgen: cannot read kind: ' + text)
    return vs, tree


def parse_arrow(toks, i, text):
    args = []
    while i < len(toks) and toks[i] not in (')', '->'):
        if toks[i] == '(':
            t, i = parse_arrow(toks, i + 1, text)
            if i >= len(toks) or toks[i] != ')':
                raise SystemExit('kivgen: unbalanced kind: ' + text)
            args.append(t)
            i += 1
        else:
            args.append(('app', toks[i], []))
            i += 1
    if not args:
        raise SystemExit('kivgen: cannot read kind: ' + text)
    t = args[0] if len(args) == 1 else apply(args[0], args[1:], text)
    if i < len(toks) and toks[i] == '->':
        r, i = parse_arrow(toks, i + 1, text)
        t = ('fun', t, r)
    return t, i


def apply(head, args, text):
    if head[0] != 'app' or (head[2] and not is_var(head[1])):
        raise SystemExit('kivgen: only a name or a variable can be applied in a kind: ' + text)
    return ('app', head[1], head[2] + args)


def field_tree(t):
    """A field's type as kivgen parsed it (a name or a list) -> a kind tree."""
    if isinstance(t, str):
        return ('app', t, [])
    if '->' in t:
        i = t.index('->')
        left = t[:i]
        return ('fun', field_tree(left[0] if len(left) == 1 else left), field_tree(
            t[i + 1] if len(t) == i + 2 else t[i + 1:]))
    return apply(field_tree(t[0]), [field_tree(a) for a in t[1:]], str(t))


def is_var(name):
    return isinstance(name, str) and (name[0].islower() or name[0] == '_')


def free_vars(tree, out):
    """Variables of a tree in order of first appearance."""
    if tree[0] == 'fun':
        free_vars(tree[1], out)
        free_vars(tree[2], out)
    elif tree[0] == 'app':
        if is_var(tree[1]) and tree[1] not in out:
            out.append(tree[1])
        for a in tree[2]:
            free_vars(a, out)
    return out


def top_words(text):
    """How many payload words the kind record of a kind text takes (for declarations)."""
    _, t = parse_kind(text)
    if t[0] == 'fun':
        return 2
    if t[0] == 'app' and t[1] == 'Type' and not t[2]:
        return 1
    if t[0] == 'app' and t[1] == 'TYPE' and len(t[2]) == 1:
        a = t[2][0]
        if a[1].startswith("'") and (not a[2] or (a[1] == "'BoxedRep" and not a[2][0][2] and
                                                  a[2][0][1] in ("'Lifted", "'Unlifted"))):
            return 1
    if t[0] == 'app' and is_var(t[1]) and not t[2]:
        return 1
    return 2


# ---- Records --------------------------------------------------------------------------------------

class ModRec:
    def __init__(self, package, name, namespace, record):
        self.package, self.name, self.namespace, self.record = package, name, namespace, record
        self.cxx = g.cxx_name(record)


class Record:
    """A type-constructor record: of a type or class (`$tcT`) or of a data constructor (`$tc'K`)."""

    def __init__(self, mod, namespace, text, data, con=None):
        self.mod = mod
        self.namespace = namespace
        self.text = text                      # the name text: "Bool", "'True"
        self.name = ('$tc' + text)            # the record's name
        self.cxx = g.cxx_name(self.name)
        self.data = data
        self.con = con
        self.count = 0
        self.kind = None                      # a Node once derived
        self.fingerprint = None


def type_records(m):
    """The type-constructor records one table declares, as (text, data, con) in table order."""
    out = []
    for d in m.datas:
        if d.private:
            continue
        out.append((d.name, d, None))
        for c in d.cons:
            out.append(("'" + c.name, d, c))
    return out


def qualified(ns, name):
    return '::' + ns + '::' + name


def mangled(ns, name):
    return '_ZN' + ''.join('%d%s' % (len(p), p) for p in ns.split('::') + [name]) + 'E'


# ---- Declarations (one table's header) ------------------------------------------------------------

def emit_declarations(m):
    """The extern declarations of the metadata records a table declares."""
    groups = {}

    def decl(ns, cxx, words):
        groups.setdefault(ns, []).append(
            'extern const rts::StaticObj<%d> %s_closure;\nextern const rts::Ref %s;' % (words, cxx, cxx))

    decl(m.namespace, g.cxx_name(m.module_record), 2)
    for other in m.other_modules:
        decl(other.replace('.', '::'), 'S_trModule', 2)
    for name, kind in m.shared_kinds:
        decl(m.namespace, g.cxx_name(name), top_words(kind))
    for text, _, _ in type_records(m):
        decl(m.namespace, g.cxx_name('$tc' + text), 6)
    out = ['// Type metadata: module records, shared kinds and type-constructor records.']
    for ns, lines in groups.items():
        out += ['namespace %s {' % ns] + lines + ['}  // namespace %s' % ns]
    return out


# ---- Kind records, shared within the library ------------------------------------------------------

class Node:
    """A static object of the metadata: a kind, a list cell, a name, a representation."""

    def __init__(self, key, con, fields, words):
        self.key = key
        self.con = con            # the run-time constructor (kivgen Con) whose object this is
        self.fields = fields      # declared order: ('ref', Node|external, tag) or ('raw', C++ text)
        self.words = words
        self.ns = None            # a public name's namespace, or None for the library's own
        self.cxx = None

    def ref(self):
        return self.cxx + '_closure' if self.ns is None else qualified(self.ns, self.cxx + '_closure')


class Library:
    """Every metadata record of one library, derived from all its tables."""

    def __init__(self, tables):
        self.tables = tables
        self.nodes = {}           # key -> Node: every static object of the metadata, shared
        self.order = []
        self.texts = {}           # text -> C++ name of its one literal
        self.mods = {}            # module name -> ModRec
        self.records = {}         # (module, name text) -> Record
        self.kinds = {}           # module -> {record name: kind text}
        self.fingerprints = {}    # module -> {record name: (high, low)}
        for m in tables:
            self.add_module(m.package, m.name, m.namespace, m.module_record, m.path, m.external)
            for other in m.other_modules:
                self.add_module(m.package, other, other.replace('.', '::'), '$trModule', m.path,
                                m.external)
            self.kinds.setdefault(m.name, {}).update(m.kinds)
            self.fingerprints.setdefault(m.name, {}).update(m.fingerprints)
        self.twins = []
        for m in tables:
            for text, d, c in type_records(m):
                rec = Record(self.mods[m.name], m.namespace, text, d, c)
                old = self.records.get((m.name, text))
                if old is None:
                    self.records[(m.name, text)] = rec
                elif old.data.meta_only != d.meta_only:
                    # One table gives the run-time objects, another the metadata-only line: one record,
                    # and the two must agree (checked once both are derived).
                    if d.meta_only:
                        rec, old = old, rec
                    self.records[(m.name, text)] = rec
                    self.twins.append((rec, old))
                else:
                    raise SystemExit('kivgen: %s:%s: %s declared twice in module %s (first at %s:%s)'
                                     % (m.path, d.lineno, text, m.name, old.data.module.path,
                                        old.data.lineno))
        self.by_text = {}
        for rec in self.records.values():
            self.by_text.setdefault(rec.text, []).append(rec)
        names = {(r.mod.name, r.name) for r in self.records.values()}
        for what, given in (('meta kind', self.kinds), ('fingerprint', self.fingerprints)):
            for module, byname in given.items():
                for name in byname:
                    if (module, name) not in names:
                        raise SystemExit('kivgen: %s of %s: module %s has no such record' %
                                         (what, name, module))

    def add_module(self, package, name, namespace, record, path, external=False):
        new = ModRec(package, name, namespace, record)
        new.external = external
        old = self.mods.setdefault(name, new)
        if (old.namespace, old.record, old.package) != (namespace, record, package):
            raise SystemExit('kivgen: %s: module %s has its record as %s::%s elsewhere' %
                             (path, name, old.namespace, old.record))

    # -- the run-time constructors the records are made of

    def con(self, name):
        if not hasattr(self, 'cons'):
            self.cons = {c.name: c for m in self.tables if m.name == 'Kiv.Types'
                         for d in m.runtime_datas for c in d.cons}
        if name not in self.cons:
            raise SystemExit('kivgen: metadata needs the constructor %s of Kiv.Types' % name)
        return self.cons[name]

    def static_con(self, c):
        """A reference to the shared static object of a constructor without fields."""
        return ('ext', qualified(c.data.module.namespace, c.cxx + '_closure'), c.tag)

    def rec_field(self, r):
        return ('ext', qualified(r.namespace, r.cxx + '_closure'), 1)

    # -- interning

    def intern(self, key, con, fields, show=None):
        n = self.nodes.get(key)
        if n is None:
            n = Node(key, con, fields, len(con.fields))
            n.id = len(self.order)
            n.cxx = 'm%d' % n.id
            n.show = show
            self.nodes[key] = n
            self.order.append(n)
        return n

    def text(self, s):
        if s not in self.texts:
            self.texts[s] = 't%d' % len(self.texts)
        return self.texts[s]

    def name(self, s):
        return self.intern(('name', s), self.con('TrNameS'),
                           [('raw', 'reinterpret_cast<::rts::Word>(%s)' % self.text(s))])

    def rep(self, tree, lookup):
        """The static representation object of a simple representation, or None."""
        if tree[0] != 'app' or not isinstance(tree[1], str) or not tree[1].startswith("'"):
            return None
        if tree[1] == "'BoxedRep" and len(tree[2]) == 1:
            lev = tree[2][0]
            if lev[0] == 'app' and lev[1] in ("'Lifted", "'Unlifted") and not lev[2]:
                c = self.con('BoxedRep')
                return (self.intern(('rep', lev[1]), c, [self.static_con(self.con(lev[1][1:]))]),
                        c.tag, 'BoxedRep ' + lev[1][1:])
            return None
        if tree[2]:
            return None
        rec = lookup(tree[1])
        if rec.data.name == 'RuntimeRep' and not rec.con.declared:
            c = self.con(tree[1][1:])
            return self.static_con(c)[1:] + (c.name,)
        return None

    def kind(self, tree, module, vars_):
        """The shared kind record of a tree."""
        lookup = lambda n: self.lookup(n, module)
        if tree[0] == 'fun':
            a, b = self.kind(tree[1], module, vars_), self.kind(tree[2], module, vars_)
            left = '(%s)' % a.show[0] if a.key[0] == 'fun' else a.show[0]
            return self.intern(('fun', a.id, b.id), self.con('KindRepFun'), [kref(a), kref(b)],
                               (left + ' -> ' + b.show[0], False))
        head, args = tree[1], tree[2]
        if is_var(head):
            if head not in vars_:
                raise SystemExit('kivgen: module %s: variable %s is not bound here' % (module, head))
            i = vars_.index(head)
            n = self.intern(('var', i), self.con('KindRepVar'), [('raw', str(i))], ('v%d' % i, True))
            for a in args:   # a variable applied to arguments: one KindRepApp per argument
                k = self.kind(a, module, vars_)
                n = self.intern(('vapp', n.id, k.id), self.con('KindRepApp'), [kref(n), kref(k)],
                                (n.show[0] + ' ' + (k.show[0] if k.show[1] else '(%s)' % k.show[0]),
                                 False))
            return n
        if head == 'Type' and not args:
            tree = ('app', 'TYPE', [('app', "'BoxedRep", [('app', "'Lifted", [])])])
            head, args = 'TYPE', tree[2]
        if head == 'Constraint' and not args:
            head, args = 'CONSTRAINT', [('app', "'BoxedRep", [('app', "'Lifted", [])])]
        if head == 'TYPE' and len(args) == 1:
            rep = self.rep(args[0], lookup)
            if rep:
                obj, tag, show = rep
                field = ('ref', obj, tag) if isinstance(obj, Node) else ('ext', obj, tag)
                return self.intern(('type', show), self.con('KindRepTYPE'), [field],
                                   ('*', True) if show == 'BoxedRep Lifted' else
                                   ('TYPE ' + (show if ' ' not in show else '(%s)' % show), False))
        rec = head if isinstance(head, Record) else lookup(head)
        kinds = [self.kind(a, module, vars_) for a in args]
        lst, lkey = self.static_con(self.con('[]')), 'nil'
        for a in reversed(kinds):
            cell = self.intern(('cons', a.id, lkey), self.con(':'), [kref(a), lst])
            lst, lkey = ('ref', cell, cell.con.tag), cell.id
        if not kinds:
            show = (rec.text, True)
        elif rec.text == 'CONSTRAINT' and [k.show[0] for k in kinds] == ["'BoxedRep 'Lifted"]:
            show = ('Constraint', True)
        else:
            show = (rec.text + ''.join(' ' + (k.show[0] if k.show[1] else '(%s)' % k.show[0])
                                       for k in kinds), False)
        return self.intern(('app', id(rec), lkey), self.con('KindRepTyConApp'),
                           [self.rec_field(rec), lst], show)

    def lookup(self, name, module):
        found = self.by_text.get(name, [])
        if not found and g.special_name(name) and not name.startswith("'"):
            # `()`, `(,)`: as a type, the bracket name is the type whose constructor it names (the
            # record of `Unit`, whatever other type of that name a module declares).
            found = [self.records[(r.mod.name, r.data.name)]
                     for r in self.by_text.get("'" + name, [])]
        here = [r for r in found if r.mod.name == module]
        if len(here) == 1:
            return here[0]
        if len(found) == 1:
            return found[0]
        raise SystemExit('kivgen: module %s: %s %s' % (
            module, 'no record of' if not found else 'more than one record of', name))

    # -- deriving the records

    def is_evidence(self, d, f):
        head = f.head if isinstance(f.head, str) else None
        if head is None:
            return False
        if head in g.ZERO_WIDTH_TYPES:
            return True
        if is_var(head):
            return (d.param_kinds.get(head) or '').strip() == 'Constraint'
        rec = self.lookup(head, d.module.name)
        return rec.con is None and (rec.data.is_class or
                                    (rec.data.result_kind or '').strip() == 'Constraint')

    def kind_vars(self, d):
        out = []
        for p in d.params:
            if p in d.param_kinds:
                free_vars(parse_kind(d.param_kinds[p])[1], out)
        if d.result_kind:
            free_vars(parse_kind(d.result_kind)[1], out)
        return [v for v in out if v not in d.params]

    def derive(self, rec):
        d, module = rec.data, rec.mod.name
        given = self.kinds[module].get(rec.name)
        if given is None and rec.con is None and d.explicit_kind:
            given = d.explicit_kind
        if given is not None:
            vs, tree = parse_kind(given)
            if not vs:   # without a forall, the variables in order of first appearance
                vs = free_vars(tree, [])
        elif rec.con is None:
            vs = self.kind_vars(d)
            tree = parse_kind(d.result_kind)[1] if d.result_kind else \
                ('app', 'Constraint' if d.is_class else 'Type', [])
            for p in reversed(d.params):
                pk = parse_kind(d.param_kinds[p])[1] if p in d.param_kinds else ('app', 'Type', [])
                tree = ('fun', pk, tree)
        else:
            vs = self.kind_vars(d) + d.params
            owner = self.records[(module, d.name)]
            tree = ('app', owner, [('app', v, []) for v in vs])
            # Variables of the fields that are no parameter (an existential field, the `b` of a
            # class's fmap) are quantified after the parameters.
            for f in rec.con.declared:
                free_vars(field_tree(f.type), vs)
            for f in reversed(rec.con.declared):
                if not self.is_evidence(d, f):
                    tree = ('fun', field_tree(f.type), tree)
        rec.count = len(vs)
        rec.kind = self.kind(tree, module, vs)

    def build(self):
        for rec in self.records.values():
            if not rec.mod.external:    # records of a library below are only referred to
                self.derive(rec)
        for rec, twin in self.twins:
            twin.kind, twin.count = None, 0
            self.derive(twin)
            if (twin.kind, twin.count) != (rec.kind, rec.count):
                raise SystemExit('kivgen: module %s: the two declarations of %s disagree' %
                                 (rec.mod.name, rec.text))
        self.shared = []
        for m in self.tables:
            for name, text in m.shared_kinds:
                vs, tree = parse_kind(text)
                n = self.kind(tree, m.name, vs)
                if n.ns is not None:
                    raise SystemExit('kivgen: kinds %s and %s are the same record' % (n.cxx, name))
                n.ns, n.cxx = m.namespace, g.cxx_name(name)
                if not m.external:
                    self.shared.append((name, n))
        seen = {}
        for rec in self.records.values():
            fixed = self.fingerprints[rec.mod.name].get(rec.name)
            rec.fingerprint = fixed or fingerprint(rec.mod.package, rec.mod.name, rec.text)
            other = seen.setdefault(rec.fingerprint, rec)
            if other is not rec:
                raise SystemExit('kivgen: %s and %s have the same fingerprint' % (other.name, rec.name))
        return self


def kref(n):
    return ('ref', n, n.con.tag)


def fingerprint(package, module, text):
    h = hashlib.blake2b((package + '\0' + module + '\0' + text + '\0').encode(), digest_size=16)
    d = h.digest()
    return int.from_bytes(d[:8], 'big'), int.from_bytes(d[8:], 'big')


# ---- C++ and the listing --------------------------------------------------------------------------

def field_expr(f):
    if f[0] == 'raw':
        return f[1]
    target = f[1].ref() if f[0] == 'ref' else f[1]
    return 'KIV_REF(%s, %d)' % (target, f[2])


def object_init(con, fields):
    """The initialiser of a static object of constructor `con`, fields given in declared order."""
    payload = [None] * len(fields)
    for f, slot in zip(fields, con.slots()):
        payload[slot] = field_expr(f)
    info = qualified(con.data.module.namespace, con.cxx + '_info')
    return '{&%s.info, {%s}}' % (info, ', '.join(payload))


def define(lines, ns, cxx, words, init, tag):
    lines.append('constinit const rts::StaticObj<%d> %s::%s_closure%s;' % (words, ns, cxx, init))
    lines.append('constinit const rts::Ref %s::%s = RTS_TAGGED(%s::%s_closure, %d);' %
                 (ns, cxx, ns, cxx, tag))


def emit_library(lib, headers):
    """The C++ source that defines every metadata record of the library, and the listing."""
    tycon, module = lib.con('TyCon'), lib.con('Module')
    mods = [mr for mr in lib.mods.values() if not mr.external]
    for mr in mods:
        mr.fields = [('ref', lib.name(mr.package), 1), ('ref', lib.name(mr.name), 1)]
    recs = [r for r in lib.records.values() if not r.mod.external]
    for r in recs:
        r.fields = [('raw', '0x%016xULL' % r.fingerprint[0]), ('raw', '0x%016xULL' % r.fingerprint[1]),
                    ('ext', qualified(r.mod.namespace, r.mod.cxx + '_closure'), 1),
                    ('ref', lib.name(r.text), 1), ('raw', str(r.count)), kref(r.kind)]
    out = ['// Generated by tools/kivgen.py: the type metadata of the library. Do not edit.']
    out += ['#include "%s"' % h for h in headers]
    out += ['', '#define KIV_REF(o, t) (reinterpret_cast<::rts::Word>(&(o)) + (t))', '',
            'namespace {', '']
    out += ['const char %s[] = %s;' % (v, g.c_string(t)) for t, v in lib.texts.items()]
    own = [n for n in lib.order if n.ns is None]
    out += ['extern const rts::StaticObj<%d> %s_closure;' % (n.words, n.cxx) for n in own]
    out += ['constinit const rts::StaticObj<%d> %s_closure%s;' %
            (n.words, n.cxx, object_init(n.con, n.fields)) for n in own]
    out += ['', '}  // namespace', '']
    for name, n in lib.shared:
        define(out, n.ns, n.cxx, n.words, object_init(n.con, n.fields), n.con.tag)
    for mr in mods:
        define(out, mr.namespace, mr.cxx, 2, object_init(module, mr.fields), 1)
    for r in recs:
        define(out, r.namespace, r.cxx, 6, object_init(tycon, r.fields), 1)
    listing = ['# kivgen metadata listing: module|shared|record, symbol of the object, then fields']
    for mr in mods:
        listing.append('\t'.join(['module', mangled(mr.namespace, mr.cxx + '_closure'), mr.package,
                                  mr.name]))
    for name, n in lib.shared:
        listing.append('\t'.join(['shared', mangled(n.ns, n.cxx + '_closure'), name, n.show[0]]))
    for r in recs:
        listing.append('\t'.join(['record', mangled(r.namespace, r.cxx + '_closure'), r.mod.package,
                                  r.mod.name, r.text, str(r.count), '%016x' % r.fingerprint[0],
                                  '%016x' % r.fingerprint[1], r.kind.show[0]]))
    return '\n'.join(out) + '\n', '\n'.join(listing) + '\n'
