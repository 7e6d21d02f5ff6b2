"""kivderive: the instances a table asks for with `deriving T C1 C2 ..`, for kivgen.py.

Eq, Ord, Show and Read (prefix form, or record form for a constructor with `fields`), Enum and
Bounded (of enumerations) and Generic (with the type's metadata) are written from the declaration
alone.  A
field's type needs a record of the class: a raw field is compared and shown through its box, and
a field of another type takes the record a table names with `instance C T record`, a record of a
type derived in the same table, or one of the standard records below.
"""

from kivtable import cxx_name, c_string, RAW_TYPES

CLASSES = ('Eq', 'Ord', 'Show', 'Read', 'Enum', 'Bounded', 'Generic')

# The header each class's records and helpers come from.
INCLUDES = {
    'Eq': ['Kiv/Classes.hpp'], 'Ord': ['Kiv/Classes.hpp'], 'Show': ['Kiv/Internal/Show.hpp'],
    'Read': ['Kiv/Internal/Read.hpp'],
    'Enum': ['Kiv/Internal/Enum.hpp'], 'Bounded': ['Kiv/Internal/Enum.hpp'],
    'Generic': ['Kiv/Internal/Generics.hpp', 'Kiv/Internal/Types.hpp'],
}

# Raw field types: their box constructor and the name of the boxed type.
BOXES = {
    'Int#': ('Kiv::Types::I_h', 'Int'), 'Word#': ('Kiv::Types::W_h', 'Word'),
    'Char#': ('Kiv::Types::C_h', 'Char'), 'Double#': ('Kiv::Types::D_h', 'Double'),
    'Float#': ('Kiv::Types::F_h', 'Float'),
    'Int8#': ('Kiv::Internal::Types::I8_h', 'Int8'), 'Int16#': ('Kiv::Internal::Types::I16_h', 'Int16'),
    'Int32#': ('Kiv::Internal::Types::I32_h', 'Int32'), 'Int64#': ('Kiv::Internal::Types::I64_h', 'Int64'),
    'Word8#': ('Kiv::Internal::Types::W8_h', 'Word8'), 'Word16#': ('Kiv::Internal::Types::W16_h', 'Word16'),
    'Word32#': ('Kiv::Internal::Types::W32_h', 'Word32'), 'Word64#': ('Kiv::Internal::Types::W64_h', 'Word64'),
}

_PRIM = 'Bool Ordering Char Int Word Float Double'.split()
_SHOWN = _PRIM + 'Int8 Int16 Int32 Int64 Word8 Word16 Word32 Word64 Unit'.split()
STANDARD = {
    'Eq': dict({t: 'Kiv::Classes::Eq_' + t for t in _PRIM},
               **{'List Char': 'Kiv::Classes::Eq_List(Kiv::Classes::Eq_Char)'}),
    'Ord': dict({t: 'Kiv::Classes::Ord_' + t for t in _PRIM},
                **{'List Char': 'Kiv::Classes::Ord_List(Kiv::Classes::Ord_Char)'}),
    'Show': dict({t: 'Kiv::Internal::Show::Show_' + t for t in _SHOWN},
                 **{'List Char': 'Kiv::Internal::Show::Show_List_Char'}),
    'Read': dict({t: 'Kiv::Internal::Read::Read_' + t for t in 'Int Word Char Bool Unit'.split()},
                 **{'List Char': 'Kiv::Internal::Read::Read_List_Char'}),
}

D = 'Kiv::Internal::Derived::'


def type_text(t):
    return t if isinstance(t, str) else ' '.join(type_text(x) if isinstance(x, str) else
                                                 '(%s)' % type_text(x) for x in t)


def includes(m):
    out = []
    for _, classes in m.derivings:
        for c in classes:
            for h in INCLUDES.get(c, []):
                if h not in out:
                    out.append(h)
    return out + ['Kiv/Internal/Derived.hpp'] if out else []


def fail(m, text):
    raise SystemExit('kivgen: %s: %s' % (m.path, text))


class Deriver:
    def __init__(self, m):
        self.m = m
        self.datas = {d.name: d for d in m.runtime_datas}
        self.derived = {}
        for name, classes in m.derivings:
            for c in classes:
                if c not in CLASSES:
                    fail(m, 'cannot derive %s for %s' % (c, name))
            if name not in self.datas:
                fail(m, 'deriving for an unknown type %s' % name)
            d = self.datas[name]
            if d.params:
                fail(m, 'deriving needs a type without parameters: %s' % name)
            if ('Enum' in classes or 'Bounded' in classes) and not d.enumeration:
                fail(m, 'Enum and Bounded are derived for enumerations only: %s' % name)
            self.derived[name] = classes

    def record(self, cls, f):
        t = type_text(f.type)
        if (cls, t) in self.m.instances:
            return self.m.instances[(cls, t)]
        if t in self.derived and cls in self.derived[t]:
            return '%s_%s' % (cls, cxx_name(t))
        if t in STANDARD.get(cls, {}):
            return STANDARD[cls][t]
        fail(self.m, 'no %s record for a field of type %s (add an `instance` line)' % (cls, t))

    # ---- declarations --------------------------------------------------------------------------

    def header(self):
        out = []
        for name, classes in self.m.derivings:
            n = cxx_name(name)
            out.append('// Instances derived for %s: %s' % (name, ' '.join(classes)))
            for c in classes:
                out.append('extern const rts::Ref %s_%s;' % (c, n))
            if 'Generic' in classes:
                out.append('/// The metadata of %s (Kiv.Internal.Generics.DatatypeMeta).' % name)
                out.append('extern rts::StaticThunk Generic_%s_meta_closure;' % n)
                out.append('extern const rts::Ref Generic_%s_meta;' % n)
            out.append('')
        return out

    # ---- definitions ---------------------------------------------------------------------------

    def source(self):
        out = []
        for name, classes in self.m.derivings:
            d = self.datas[name]
            for c in CLASSES:
                if c in classes:
                    out += getattr(self, 'emit_' + c.lower())(d)
        return out

    def raw_read(self, f, var, slot):
        return 'rts::narrow_field<%s>(%s.obj(), %d)' % (RAW_TYPES[f.type], var, slot)

    def emit_eq(self, d):
        n = cxx_name(d.name)
        out = ['rts::Ref Eq_%s_op_eq_eq(rts::Ref a, rts::Ref b) {' % n,
               '  a = rts::eval(a);', '  b = rts::eval(b);',
               '  unsigned k = rts::con_number(a);',
               '  if (k != rts::con_number(b)) return Kiv::Types::False;']
        body = []
        for c in d.cons:
            if not c.fields:
                continue
            body.append('    case %d:' % (c.index + 1))
            for f, slot in zip(c.fields, c.slots()):
                if f.raw:
                    body.append('      if (!(%s == %s)) return Kiv::Types::False;' %
                                (self.raw_read(f, 'a', slot), self.raw_read(f, 'b', slot)))
                else:
                    body.append('      if (!%struth(rts::apply(Kiv::Classes::op_eq_eq(%s), '
                                'rts::field(a.obj(), %d), rts::field(b.obj(), %d))))' %
                                (D, self.record('Eq', f), slot, slot))
                    body.append('        return Kiv::Types::False;')
            body.append('      break;')
        if body:
            out += ['  switch (k) {'] + body + ['    default:', '      break;', '  }']
        out += ['  return Kiv::Types::True;', '}',
                'rts::Ref Eq_%s_op_slash_eq(rts::Ref a, rts::Ref b) {' % n,
                '  return %sof_bool(!%struth(Eq_%s_op_eq_eq(a, b)));' % (D, D, n), '}',
                'KIV_STATIC_RECORD(Eq_%s, Kiv::Classes::C_Eq, 2, KIV_F(Eq_%s_op_eq_eq), '
                'KIV_F(Eq_%s_op_slash_eq));' % (n, n, n), '']
        return out

    def emit_ord(self, d):
        n = cxx_name(d.name)
        if 'Eq' not in self.derived[d.name]:
            fail(self.m, 'deriving Ord needs Eq: %s' % d.name)
        out = ['int Ord_%s_order(rts::Ref a, rts::Ref b) {' % n,
               '  a = rts::eval(a);', '  b = rts::eval(b);',
               '  unsigned k = rts::con_number(a), l = rts::con_number(b);',
               '  if (k != l) return k < l ? -1 : 1;', '  int c = 0;']
        body = []
        for c in d.cons:
            if not c.fields:
                continue
            body.append('    case %d:' % (c.index + 1))
            for f, slot in zip(c.fields, c.slots()):
                if f.raw:
                    body.append('      if ((c = %scompare_raw(%s, %s)) != 0) return c;' %
                                (D, self.raw_read(f, 'a', slot), self.raw_read(f, 'b', slot)))
                else:
                    body.append('      if ((c = %sorder(rts::apply(Kiv::Classes::compare(%s), '
                                'rts::field(a.obj(), %d), rts::field(b.obj(), %d)))) != 0)' %
                                (D, self.record('Ord', f), slot, slot))
                    body.append('        return c;')
            body.append('      break;')
        if body:
            out += ['  switch (k) {'] + body + ['    default:', '      break;', '  }']
        out += ['  return c;', '}']
        ops = [('compare', '%sof_order(Ord_%s_order(a, b))' % (D, n)),
               ('op_lt', '%sof_bool(Ord_%s_order(a, b) < 0)' % (D, n)),
               ('op_lt_eq', '%sof_bool(Ord_%s_order(a, b) <= 0)' % (D, n)),
               ('op_gt', '%sof_bool(Ord_%s_order(a, b) > 0)' % (D, n)),
               ('op_gt_eq', '%sof_bool(Ord_%s_order(b, a) <= 0)' % (D, n)),
               ('max', 'Ord_%s_order(a, b) <= 0 ? rts::eval(b) : rts::eval(a)' % n),
               ('min', 'Ord_%s_order(a, b) <= 0 ? rts::eval(a) : rts::eval(b)' % n)]
        for op, expr in ops:
            out += ['rts::Ref Ord_%s_%s(rts::Ref a, rts::Ref b) { return %s; }' % (n, op, expr)]
        out += ['KIV_STATIC_RECORD(Ord_%s, Kiv::Classes::C_Ord, 8, KIV_R(Eq_%s), %s);' %
                (n, n, ', '.join('KIV_F(Ord_%s_%s)' % (n, op) for op, _ in ops)), '']
        return out

    def field_text(self, f, slot, prec, tail):
        if f.raw:
            box, boxed = BOXES[f.type]
            value = '%s(%s)' % (box, self.raw_read(f, 'x', slot))
            record = STANDARD['Show'][boxed]
        else:
            value, record = 'rts::field(x.obj(), %d)' % slot, self.record('Show', f)
        return '%sshows_field(%s, %d, %s, %s)' % (D, record, prec, value, tail)

    def emit_show(self, d):
        n = cxx_name(d.name)
        out = ['rts::Ref Show_%s_showsPrec(rts::Ref p, rts::Ref x, rts::Ref s) {' % n,
               '  [[maybe_unused]] int64_t d = %sprecedence(p);' % D,
               '  x = rts::eval(x);', '  switch (rts::con_number(x)) {']
        for c in d.cons:
            if not c.name[0].isalpha():
                fail(self.m, 'Show is derived for constructors with names only: %s' % c.name)
            out.append('    case %d: {' % (c.index + 1))
            if not c.fields:
                out.append('      return %stext(%s, s);' % (D, c_string(c.name)))
            else:
                names = self.m.field_names.get(c.name)
                out += ['      bool paren = d >= 11;',
                        '      rts::Ref t = paren ? Kiv::Types::op_colon(Kiv::Types::C_h(\')\'), s)'
                        ' : s;']
                pieces = list(zip(c.fields, c.slots()))
                if names:
                    if len(names) != len(c.fields):
                        fail(self.m, '%s has %d fields, %d names' % (c.name, len(c.fields),
                                                                    len(names)))
                    out.append('      t = %stext("}", t);' % D)
                    for i in reversed(range(len(pieces))):
                        f, slot = pieces[i]
                        out.append('      t = %s;' % self.field_text(f, slot, 0, 't'))
                        lead = '%s {%s = ' % (c.name, names[0]) if i == 0 else ', %s = ' % names[i]
                        out.append('      t = %stext(%s, t);' % (D, c_string(lead)))
                else:
                    for i in reversed(range(len(pieces))):
                        f, slot = pieces[i]
                        out.append('      t = %s;' % self.field_text(f, slot, 11, 't'))
                        out.append('      t = %stext(%s, t);' %
                                   (D, c_string(c.name + ' ' if i == 0 else ' ')))
                out.append('      return paren ? Kiv::Types::op_colon(Kiv::Types::C_h(\'(\'), t) '
                           ': t;')
            out.append('    }')
        out += ['  }', '  return s;', '}',
                'rts::Ref Show_%s_show(rts::Ref x) {' % n,
                '  return Show_%s_showsPrec(Kiv::Types::I_h(0), x, Kiv::Types::Nil);' % n, '}',
                'static rts::Ref Show_%s_shows(rts::Ref x, rts::Ref s) {' % n,
                '  return Show_%s_showsPrec(Kiv::Types::I_h(0), x, s);' % n, '}',
                'rts::Ref Show_%s_showList(rts::Ref xs, rts::Ref s) {' % n,
                '  return Kiv::Internal::Show::showList__(RTS_FUN(Show_%s_shows), xs, s);' % n,
                '}',
                'KIV_STATIC_RECORD(Show_%s, Kiv::Internal::Show::C_Show, 3, '
                'KIV_F(Show_%s_showsPrec), KIV_F(Show_%s_show), KIV_F(Show_%s_showList));' %
                (n, n, n, n), '']
        return out

    def emit_read(self, d):
        n, RD = cxx_name(d.name), 'Kiv::Internal::Read::'
        out = []
        for c in d.cons:
            if not c.name[0].isalpha():
                fail(self.m, 'Read is derived for constructors with names only: %s' % c.name)
            if not c.fields:
                out += ['static rts::Ref Read_%s_build_%s(const rts::Ref*) { return %s; }' %
                        (n, c.cxx, c.cxx)]
                continue
            args, readers = [], []
            for i, f in enumerate(c.fields):
                if f.raw:
                    if f.type not in ('Int#', 'Word#', 'Char#'):
                        fail(self.m, 'no Read record for a raw field of type %s' % f.type)
                    readers.append(STANDARD['Read'][BOXES[f.type][1]])
                    args.append('%sunbox<%s>(v[%d])' % (D, RAW_TYPES[f.type], i))
                else:
                    readers.append(self.record('Read', f))
                    args.append('v[%d]' % i)
            out += ['static rts::Ref Read_%s_build_%s(const rts::Ref* v) { return %s(%s); }' %
                    (n, c.cxx, c.cxx, ', '.join(args))]
        out += ['static rts::Ref Read_%s_plain(rts::Ref p, rts::Ref s) {' % n,
                '  int64_t d = %sprecedence(p);' % D, '  rts::Ref out = Kiv::Types::Nil;']
        for c in d.cons:
            names = self.m.field_names.get(c.name)
            if not c.fields:
                out.append('  out = %sread_either(out, %sread_prefix(%s, nullptr, 0, Read_%s_build_%s, '
                           'd, s));' % (RD, RD, c_string(c.name), n, c.cxx))
                continue
            readers = []
            for f in c.fields:
                readers.append(STANDARD['Read'][BOXES[f.type][1]] if f.raw else self.record('Read', f))
            out.append('  {')
            out.append('    const rts::Ref readers[] = {%s};' % ', '.join(readers))
            if names:
                out.append('    static const char* const fields[] = {%s};' %
                           ', '.join(c_string(x) for x in names))
                out.append('    out = %sread_either(out, %sread_record(%s, fields, readers, %d, '
                           'Read_%s_build_%s, d, s));' % (RD, RD, c_string(c.name), len(c.fields),
                                                         n, c.cxx))
            else:
                out.append('    out = %sread_either(out, %sread_prefix(%s, readers, %d, '
                           'Read_%s_build_%s, d, s));' % (RD, RD, c_string(c.name), len(c.fields),
                                                         n, c.cxx))
            out.append('  }')
        out += ['  return out;', '}',
                'rts::Ref Read_%s_readsPrec(rts::Ref p, rts::Ref s) {' % n,
                '  return %sread_parens(RTS_FUN(Read_%s_plain), p, s);' % (RD, n), '}',
                'static rts::Ref Read_%s_readList(rts::Ref s) {' % n,
                '  return %sread_list_of(RTS_FUN(Read_%s_readsPrec), s);' % (RD, n), '}',
                'static rts::Ref Read_%s_readListPrec(rts::Ref, rts::Ref s) {' % n,
                '  return Read_%s_readList(s);' % n, '}',
                'KIV_STATIC_RECORD(Read_%s, Kiv::Internal::Read::C_Read, 4, KIV_F(Read_%s_readsPrec), '
                'KIV_F(Read_%s_readList), KIV_F(Read_%s_readsPrec), KIV_F(Read_%s_readListPrec));'
                % (n, n, n, n, n), '']
        return out

    def emit_enum(self, d):
        n = cxx_name(d.name)
        out = ['constinit const %sEnumeration %s_enumeration{%s_closure_tbl, %d, %s};' %
               (D, n, n, len(d.cons), c_string(d.name))]
        ops = [('succ', 1), ('pred', 1), ('toEnum', 1), ('fromEnum', 1), ('from', 1),
               ('fromThen', 2), ('fromTo', 2), ('fromThenTo', 3)]
        names = []
        for op, k in ops:
            fn = 'Enum_%s_%s' % (n, op if not op.startswith('from') or op == 'fromEnum'
                                 else 'enum' + op[0].upper() + op[1:])
            args = ['x', 'y', 'z'][:k]
            out.append('rts::Ref %s(%s) { return %senum_%s(%s_enumeration, %s); }' %
                       (fn, ', '.join('rts::Ref ' + a for a in args), D, op, n, ', '.join(args)))
            names.append(fn)
        out += ['KIV_STATIC_RECORD(Enum_%s, Kiv::Internal::Enum::C_Enum, 8, %s);' %
                (n, ', '.join('KIV_F(%s)' % f for f in names)), '']
        return out

    def emit_bounded(self, d):
        n = cxx_name(d.name)
        first, last = d.cons[0], d.cons[-1]
        return ['KIV_STATIC_RECORD(Bounded_%s, Kiv::Internal::Enum::C_Bounded, 2, '
                'RTS_TAGGED(%s_closure, %d).bits, RTS_TAGGED(%s_closure, %d).bits);' %
                (n, first.cxx, first.tag, last.cxx, last.tag), '']

    # ---- Generic -------------------------------------------------------------------------------

    def emit_generic(self, d):
        n, G = cxx_name(d.name), 'Kiv::Internal::Generics::'
        out = ['rts::Ref Generic_%s_from(rts::Ref x) {' % n, '  x = rts::eval(x);',
               '  switch (rts::con_number(x)) {']

        def field_rep(f, slot):
            if f.raw:
                box, _ = BOXES[f.type]
                v = '%s(%s)' % (box, self.raw_read(f, 'x', slot))
            else:
                v = 'rts::field(x.obj(), %d)' % slot
            return '%sM1(%sK1(%s))' % (G, G, v)

        def product(fields):
            if not fields:
                return G + 'U1'
            if len(fields) == 1:
                return field_rep(*fields[0])
            h = len(fields) // 2
            return '%sop_colon_star_colon(%s, %s)' % (G, product(fields[:h]), product(fields[h:]))

        def paths(cons, prefix):
            if len(cons) == 1:
                return [(cons[0], prefix)]
            h = len(cons) // 2
            return paths(cons[:h], prefix + 'L') + paths(cons[h:], prefix + 'R')

        for c, path in paths(d.cons, ''):
            expr = '%sM1(%s)' % (G, product(list(zip(c.fields, c.slots()))))
            for step in reversed(path):
                expr = '%s%s1(%s)' % (G, step, expr)
            out += ['    case %d:' % (c.index + 1), '      return %sM1(%s);' % (G, expr)]
        out += ['  }', '  return x;', '}']

        # to: down the sum by the tags of L1 (1) and R1 (2), then the fields out of the product.
        counter = [0]

        def fresh():
            counter[0] += 1
            return 'v%d' % counter[0]

        def take_product(c, fields, var, lines, ind, names):
            if not fields:
                return
            if len(fields) == 1:
                names[fields[0]] = var
                return
            h, e, a, b = len(fields) // 2, fresh(), fresh(), fresh()
            lines += ['%srts::Ref %s = rts::eval(%s);' % (ind, e, var),
                      '%srts::Ref %s = rts::field(%s.obj(), 0), %s = rts::field(%s.obj(), 1);' %
                      (ind, a, e, b, e)]
            take_product(c, fields[:h], a, lines, ind, names)
            take_product(c, fields[h:], b, lines, ind, names)

        def build(c, var, ind):
            if not c.fields:
                return ['%sstatic_cast<void>(%s);  // U1' % (ind, var), '%sreturn %s;' % (ind, c.cxx)]
            lines = ['%srts::Ref p = rts::field(rts::eval(%s).obj(), 0);' % (ind, var)]
            names = {}
            take_product(c, list(range(len(c.fields))), 'p', lines, ind, names)
            args = []
            for i, f in enumerate(c.fields):
                v = '%sunwrap_field(%s)' % (D, names[i])
                args.append('%sunbox<%s>(%s)' % (D, RAW_TYPES[f.type], v) if f.raw else v)
            return lines + ['%sreturn %s(%s);' % (ind, c.cxx, ', '.join(args))]

        def sums(cons, var, ind):
            if len(cons) == 1:
                return build(cons[0], var, ind)
            h, e, inner = len(cons) // 2, fresh(), fresh()
            return (['%s{' % ind, '%s  rts::Ref %s = rts::eval(%s);' % (ind, e, var),
                     '%s  rts::Ref %s = rts::field(%s.obj(), 0);' % (ind, inner, e),
                     '%s  if (%s.tag() == 1) {' % (ind, e)] + sums(cons[:h], inner, ind + '    ') +
                    ['%s  }' % ind] + sums(cons[h:], inner, ind + '  ') + ['%s}' % ind])

        out += ['rts::Ref Generic_%s_to(rts::Ref rep) {' % n,
                '  rts::Ref r = rts::field(rts::eval(rep).obj(), 0);']
        out += sums(d.cons, 'r', '  ')
        out += ['}',
                'KIV_STATIC_RECORD(Generic_%s, Kiv::Internal::Generics::C_Generic, 2, '
                'KIV_F(Generic_%s_from), KIV_F(Generic_%s_to));' % (n, n, n)]
        out += self.emit_meta(d)
        return out

    def emit_meta(self, d):
        n, G, m = cxx_name(d.name), 'Kiv::Internal::Generics::', self.m

        def lit(s):
            return 'Kiv::CString::unpackCString_h(reinterpret_cast<rts::Addr>(%s))' % c_string(s)

        def listof(items):
            expr = 'Kiv::Types::Nil'
            for it in reversed(items):
                expr = 'Kiv::Types::op_colon(%s, %s)' % (it, expr)
            return expr

        cons = []
        for c in d.cons:
            names = m.field_names.get(c.name)
            sels = []
            for i, f in enumerate(c.fields):
                name = ('Kiv::Internal::Base::Just(%s)' % lit(names[i]) if names
                        else 'Kiv::Internal::Base::Nothing')
                decided = 'DecidedUnpack' if f.raw else 'DecidedStrict' if f.strict else 'DecidedLazy'
                sels.append('%sMetaSel(%s, %sNoSourceUnpackedness, %s%s, %s%s)' % (
                    G, name, G, G, 'SourceStrict' if f.strict else 'NoSourceStrictness', G, decided))
            cons.append('%sMetaCons(%s, %sPrefix, %s, %s)' % (
                G, lit(c.name), G, 'Kiv::Types::True' if names else 'Kiv::Types::False',
                listof(sels)))
        return ['static rts::Ref Generic_%s_make_meta() {' % n,
                '  return %sMetaData(%s, %s, %s, Kiv::Types::False, %s);' % (
                    G, lit(d.name), lit(m.name), lit(m.package), listof(cons)),
                '}',
                'constinit rts::StaticThunk Generic_%s_meta_closure = '
                'rts::static_thunk<Generic_%s_make_meta>();' % (n, n),
                'constinit const rts::Ref Generic_%s_meta = RTS_TAGGED(Generic_%s_meta_closure, 0);'
                % (n, n), '']


def emit_header(m):
    return Deriver(m).header() if m.derivings else []


def emit_source(m):
    return Deriver(m).source() if m.derivings else []
