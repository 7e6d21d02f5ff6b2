"""kivderive: the instances a table asks for with `deriving T C1 C2 ..`, for kivgen.py.

Eq, Ord, Show and Read (prefix form, record form for a constructor with `fields`, infix form for a
constructor declared between its fields, `a :+ b`, at the fixity a `infixl`/`infixr`/`infix` line
gives, else left 9), Enum and Bounded (of enumerations), Generic and Generic1 (with the type's
metadata) are written from the declaration alone.  A field's type needs a record of the class: a
raw field is compared and shown through its box, a field of a type parameter takes the
parameter's record, and a field of another type takes the record a table names with
`instance C T record`, a record of a type derived in the same table, or one of the standard
records below (applied to the records of its arguments for `List a`, `Maybe a`, `Tuple2 a b`).

A type with parameters gets, for Eq, Ord, Show and Read, a function from the records of its
parameters to the record (`Show_Tree(show_a)`), whose operations receive those records first; its
Generic and Generic1 records are constants.  Generic1 takes the last parameter as the one it
abstracts: a field of that parameter is Par1, of `f p` Rec1, of a type without it K1.
"""

from kivtable import cxx_name, c_string, special_name, RAW_TYPES

CLASSES = ('Eq', 'Ord', 'Show', 'Read', 'Enum', 'Bounded', 'Generic', 'Generic1', 'Functor',
           'Foldable', 'Traversable')
# Classes whose records of a type with parameters are built from the parameters' records.
BUILT = ('Eq', 'Ord', 'Show', 'Read')

# The header each class's records and helpers come from.
INCLUDES = {
    'Eq': ['Kiv/Classes.hpp'], 'Ord': ['Kiv/Classes.hpp'], 'Show': ['Kiv/Internal/Show.hpp'],
    'Read': ['Kiv/Internal/Read.hpp'],
    'Enum': ['Kiv/Internal/Enum.hpp'], 'Bounded': ['Kiv/Internal/Enum.hpp'],
    'Generic': ['Kiv/Internal/Generics.hpp', 'Kiv/Internal/Types.hpp'],
    'Generic1': ['Kiv/Internal/Generics.hpp', 'Kiv/Internal/Types.hpp'],
    'Functor': ['Kiv/Internal/Base.hpp', 'Kiv/Internal/List.hpp'],
    'Foldable': ['Kiv/Internal/Foldable.hpp', 'Kiv/Internal/List.hpp'],
    'Traversable': ['Kiv/Internal/Traversable.hpp'],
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
    'Addr#': ('Kiv::Internal::Types::Ptr', 'Ptr'),
}

_PRIM = 'Bool Ordering Char Int Word Float Double'.split()
_SHOWN = _PRIM + 'Int8 Int16 Int32 Int64 Word8 Word16 Word32 Word64 Unit Integer Natural Ptr'.split()
STANDARD = {
    'Eq': dict({t: 'Kiv::Classes::Eq_' + t for t in _PRIM},
               **{'List Char': 'Kiv::Classes::Eq_List(Kiv::Classes::Eq_Char)'}),
    'Ord': dict({t: 'Kiv::Classes::Ord_' + t for t in _PRIM},
                **{'List Char': 'Kiv::Classes::Ord_List(Kiv::Classes::Ord_Char)'}),
    'Show': dict({t: 'Kiv::Internal::Show::Show_' + t for t in _SHOWN},
                 **{'List Char': 'Kiv::Internal::Show::Show_List_Char'}),
    'Read': dict({t: 'Kiv::Internal::Read::Read_' + t for t in
                  'Int Word Char Bool Unit Integer Natural Double Float'.split()},
                 **{'List Char': 'Kiv::Internal::Read::Read_List_Char'}),
}

# Records of the standard types with parameters, from the records of their arguments.
APPLIED = {
    'Eq': {'List': 'Kiv::Classes::Eq_List', 'Tuple2': 'Kiv::Classes::Eq_Tuple2',
           'Maybe': 'Kiv::Internal::Base::Eq_Maybe', 'Either': 'Kiv::Internal::Base::Eq_Either'},
    'Ord': {'List': 'Kiv::Classes::Ord_List', 'Tuple2': 'Kiv::Classes::Ord_Tuple2',
            'Maybe': 'Kiv::Internal::Base::Ord_Maybe'},
    'Show': {'List': 'Kiv::Internal::Show::Show_List', 'Maybe': 'Kiv::Internal::Show::Show_Maybe',
             'Either': 'Kiv::Internal::Base::Show_Either',
             'Tuple2': 'Kiv::Internal::Show::Show_Tuple2',
             'Tuple3': 'Kiv::Internal::Show::Show_Tuple3'},
    'Read': {'List': 'Kiv::Internal::Read::Read_List', 'Tuple2': 'Kiv::Internal::Read::Read_Tuple2'},
}
# The record constructor of each class.
RECORD_CON = {'Eq': 'Kiv::Classes::C_Eq', 'Ord': 'Kiv::Classes::C_Ord',
              'Show': 'Kiv::Internal::Show::C_Show', 'Read': 'Kiv::Internal::Read::C_Read'}

D = 'Kiv::Internal::Derived::'


def type_text(t):
    return t if isinstance(t, str) else ' '.join(type_text(x) if isinstance(x, str) else
                                                 '(%s)' % type_text(x) for x in t)


def mentions(t, name):
    return t == name if isinstance(t, str) else any(mentions(x, name) for x in t)


def bare(name):
    """A name as the metadata holds it: `(%%)` is the operator %%."""
    return name[1:-1] if name.startswith('(') and name.endswith(')') and len(name) > 2 else name


def written(name):
    """A name as the text writes it in prefix position: an operator in parentheses."""
    if name[0] in '([' and special_name(name):   # [], (), (,): written as they are
        return name
    name = bare(name)
    return name if name[0].isalpha() or name[0] == '_' else '(%s)' % name


def includes(m):
    out = []
    for _, classes in m.derivings:
        for c in classes:
            for h in INCLUDES.get(c, []):
                if h not in out:
                    out.append(h)
    if m.selectors and 'Kiv/Internal/Types.hpp' not in out:
        out.append('Kiv/Internal/Types.hpp')
    # kiv-base's records of Maybe and Either (APPLIED), for the tables above it that use them.
    derived = {name for name, classes in m.derivings if set(classes) & {'Eq', 'Ord', 'Show'}}
    if m.name != 'Kiv.Internal.Base' and any(
            mentions(f.type, t) for d in m.datas if d.name in derived for c in d.cons
            for f in c.fields for t in ('Maybe', 'Either')):
        out.append('Kiv/Internal/Base.hpp')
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
            if ('Enum' in classes or 'Bounded' in classes) and (not d.enumeration or d.params):
                fail(m, 'Enum and Bounded are derived for enumerations only: %s' % name)
            if 'Generic1' in classes and not d.params:
                fail(m, 'Generic1 needs a type with a parameter: %s' % name)
            for c in ('Functor', 'Foldable', 'Traversable'):
                if c in classes and not d.params:
                    fail(m, '%s needs a type with a parameter: %s' % (c, name))
            if 'Traversable' in classes and not ('Functor' in classes and 'Foldable' in classes):
                fail(m, 'deriving Traversable needs Functor and Foldable: %s' % name)
            for c in d.cons:
                names = m.field_names.get(c.name)
                if names and len(names) != len(c.fields):
                    fail(m, '%s has %d fields, %d names' % (c.name, len(c.fields), len(names)))
            self.derived[name] = classes

    # ---- records of field types ----------------------------------------------------------------

    @staticmethod
    def env(d):
        """The C++ expression of each parameter's record inside the operations of d."""
        return {p: 'r_' + p for p in d.params}

    def record(self, cls, t, env):
        text = type_text(t)
        if isinstance(t, str) and t in env:
            return env[t]
        if (cls, text) in self.m.instances:
            return self.m.instances[(cls, text)]
        if text in STANDARD.get(cls, {}):
            return STANDARD[cls][text]
        head, args = (t, []) if isinstance(t, str) else (t[0], t[1:])
        if isinstance(head, str) and args and (cls, head) in self.m.instances:
            # `instance Eq Maybe r`: r is a function of the records of the arguments.
            return '%s(%s)' % (self.m.instances[(cls, head)],
                               ', '.join(self.record(cls, a, env) for a in args))
        if isinstance(head, str):
            if head in self.derived and cls in self.derived[head] and \
                    len(args) == len(self.datas[head].params):
                n = '%s_%s' % (cls, cxx_name(head))
                return '%s(%s)' % (n, ', '.join(self.record(cls, a, env) for a in args)) \
                    if args else n
            if args and head in APPLIED.get(cls, {}):
                return '%s(%s)' % (APPLIED[cls][head],
                                   ', '.join(self.record(cls, a, env) for a in args))
        fail(self.m, 'no %s record for a field of type %s (add an `instance` line)' % (cls, text))

    def field_record(self, cls, f, env):
        return STANDARD[cls][BOXES[f.type][1]] if f.raw else self.record(cls, f.type, env)

    def fixity(self, c):
        return self.m.fixities.get(c.name, ('LeftAssociative', 9))

    # ---- the shape of a record: static, or built from the parameters' records ------------------

    @staticmethod
    def params(d):
        """The leading parameters of an operation of d, and the arguments that pass them on."""
        decl = ''.join('rts::Ref r_%s, ' % p for p in d.params)
        return decl, ''.join('r_%s, ' % p for p in d.params)

    def make_record(self, d, cls, items):
        """The record of class `cls` for d; items are ('f', function) or ('r', record expression
        of the parameters' records)."""
        n = '%s_%s' % (cls, cxx_name(d.name))
        con = RECORD_CON.get(cls)
        if not d.params:
            words = ['KIV_F(%s)' % x if k == 'f' else x for k, x in items]
            return ['KIV_STATIC_RECORD(%s, %s, %d, %s);' % (n, con, len(items), ', '.join(words)),
                    '']
        args = ', '.join('r_' + p for p in d.params)
        fields = ['rts::closure<%s>(%s)' % (x, args) if k == 'f' else x for k, x in items]
        return ['rts::Ref %s(%s) {' % (n, ', '.join('rts::Ref r_' + p for p in d.params)),
                '  return rts::construct(&%s_info.info, 1, %s);' % (con, ', '.join(fields)), '}',
                'constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (n, n), '']

    # ---- declarations --------------------------------------------------------------------------

    def header(self):
        out = []
        for name, classes in self.m.derivings:
            d, n = self.datas[name], cxx_name(name)
            out.append('// Instances derived for %s: %s' % (name, ' '.join(classes)))
            for c in classes:
                if d.params and c in BUILT:
                    out.append('/// The %s record of %s from the %s records of %s.' %
                               (c, name, c, ', '.join(d.params)))
                    out.append('rts::Ref %s_%s(%s);' % (c, n, ', '.join('rts::Ref r_' + p
                                                                      for p in d.params)))
                    out.append('extern const rts::Ref %s_%s_closure;' % (c, n))
                else:
                    out.append('extern const rts::Ref %s_%s;' % (c, n))
            if 'Generic' in classes or 'Generic1' in classes:
                out.append('/// The metadata of %s (Kiv.Internal.Generics.DatatypeMeta).' % name)
                out.append('extern rts::StaticThunk Generic_%s_meta_closure;' % n)
                out.append('extern const rts::Ref Generic_%s_meta;' % n)
            out.append('')
        return out

    # ---- definitions ---------------------------------------------------------------------------

    def source(self):
        out = []
        traversals = Traversals(self)
        for name, classes in self.m.derivings:
            d = self.datas[name]
            for c in CLASSES:
                if c in classes:
                    if c in Traversals.CLASSES:
                        out += traversals.emit(c, d)
                    else:
                        out += getattr(self, 'emit_' + c.lower())(d)
            if 'Generic' in classes or 'Generic1' in classes:
                out += self.emit_meta(d)
        return traversals.helpers() + out

    def raw_read(self, f, var, slot):
        return 'rts::narrow_field<%s>(%s.obj(), %d)' % (RAW_TYPES[f.type], var, slot)

    def emit_eq(self, d):
        n = cxx_name(d.name)
        P, A = self.params(d)
        env = self.env(d)
        out = ['rts::Ref Eq_%s_op_eq_eq(%srts::Ref a, rts::Ref b) {' % (n, P),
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
                    body.append('      if (!Kiv::Types::unbox_bool(rts::apply(Kiv::Classes::op_eq_eq('
                                '%s), rts::field(a.obj(), %d), rts::field(b.obj(), %d))))' %
                                (self.record('Eq', f.type, env), slot, slot))
                    body.append('        return Kiv::Types::False;')
            body.append('      break;')
        if body:
            out += ['  switch (k) {'] + body + ['    default:', '      break;', '  }']
        out += ['  return Kiv::Types::True;', '}',
                'rts::Ref Eq_%s_op_slash_eq(%srts::Ref a, rts::Ref b) {' % (n, P),
                '  return Kiv::Types::box_bool(!Kiv::Types::unbox_bool(Eq_%s_op_eq_eq(%sa, b)));' %
                (n, A), '}']
        return out + self.make_record(d, 'Eq', [('f', 'Eq_%s_op_eq_eq' % n),
                                                ('f', 'Eq_%s_op_slash_eq' % n)])

    def emit_ord(self, d):
        n = cxx_name(d.name)
        P, A = self.params(d)
        env = self.env(d)
        if 'Eq' not in self.derived[d.name]:
            fail(self.m, 'deriving Ord needs Eq: %s' % d.name)
        out = ['int Ord_%s_order(%srts::Ref a, rts::Ref b) {' % (n, P),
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
                                (D, self.record('Ord', f.type, env), slot, slot))
                    body.append('        return c;')
            body.append('      break;')
        if body:
            out += ['  switch (k) {'] + body + ['    default:', '      break;', '  }']
        out += ['  return c;', '}']
        ops = [('compare', '%sof_order(Ord_%s_order(%sa, b))' % (D, n, A)),
               ('op_lt', 'Kiv::Types::box_bool(Ord_%s_order(%sa, b) < 0)' % (n, A)),
               ('op_lt_eq', 'Kiv::Types::box_bool(Ord_%s_order(%sa, b) <= 0)' % (n, A)),
               ('op_gt', 'Kiv::Types::box_bool(Ord_%s_order(%sa, b) > 0)' % (n, A)),
               ('op_gt_eq', 'Kiv::Types::box_bool(Ord_%s_order(%sb, a) <= 0)' % (n, A)),
               ('max', 'Ord_%s_order(%sa, b) <= 0 ? rts::eval(b) : rts::eval(a)' % (n, A)),
               ('min', 'Ord_%s_order(%sa, b) <= 0 ? rts::eval(a) : rts::eval(b)' % (n, A))]
        for op, expr in ops:
            out += ['rts::Ref Ord_%s_%s(%srts::Ref a, rts::Ref b) { return %s; }' %
                    (n, op, P, expr)]
        if d.params:
            # The Eq record of the superclass, from the Eq records inside the parameters' records,
            # made when it is first asked for.
            out += ['static rts::Ref Ord_%s_S_p1Ord(%s) {' %
                    (n, ', '.join('rts::Ref r_' + p for p in d.params)),
                    '  return Eq_%s(%s);' % (n, ', '.join('Kiv::Internal::select(r_%s, 0)' % p
                                                          for p in d.params)), '}']
            sup = 'rts::suspend_apply(RTS_FUN(Ord_%s_S_p1Ord), %s)' % (
                n, ', '.join('r_' + p for p in d.params))
        else:
            sup = 'KIV_R(Eq_%s)' % n
        return out + self.make_record(d, 'Ord', [('r', sup)] +
                                      [('f', 'Ord_%s_%s' % (n, op)) for op, _ in ops])

    def field_text(self, f, slot, prec, tail, env):
        if f.raw:
            box, boxed = BOXES[f.type]
            value = '%s(%s)' % (box, self.raw_read(f, 'x', slot))
            record = STANDARD['Show'][boxed]
        else:
            value, record = 'rts::field(x.obj(), %d)' % slot, self.record('Show', f.type, env)
        return '%sshows_field(%s, %d, %s, %s)' % (D, record, prec, value, tail)

    def emit_show(self, d):
        n = cxx_name(d.name)
        P, A = self.params(d)
        env = self.env(d)
        out = ['rts::Ref Show_%s_showsPrec(%srts::Ref p, rts::Ref x, rts::Ref s) {' % (n, P),
               '  [[maybe_unused]] int64_t d = Kiv::Types::unbox_int(p);',
               '  x = rts::eval(x);', '  switch (rts::con_number(x)) {']
        for c in d.cons:
            out.append('    case %d: {' % (c.index + 1))
            names = self.m.field_names.get(c.name)
            pieces = list(zip(c.fields, c.slots()))
            if not c.fields:
                out.append('      return %stext(%s, s);' % (D, c_string(written(c.name))))
                out.append('    }')
                continue
            # Parentheses above the constructor's precedence: 10 for an application or a record
            # (so at 11 and more), the fixity for an infix constructor.
            limit = self.fixity(c)[1] if c.infix and not names else 10
            out += ['      bool paren = d > %d;' % limit,
                    '      rts::Ref t = paren ? Kiv::Types::op_colon(Kiv::Types::C_h(\')\'), s)'
                    ' : s;']
            if names:
                out.append('      t = %stext("}", t);' % D)
                for i in reversed(range(len(pieces))):
                    f, slot = pieces[i]
                    out.append('      t = %s;' % self.field_text(f, slot, 0, 't', env))
                    lead = ('%s {%s = ' % (written(c.name), written(names[0])) if i == 0
                            else ', %s = ' % written(names[i]))
                    out.append('      t = %stext(%s, t);' % (D, c_string(lead)))
            elif c.infix:
                # Both operands one above the fixity, whatever the associativity.
                p = limit + 1
                out.append('      t = %s;' % self.field_text(*pieces[1], p, 't', env))
                out.append('      t = %stext(%s, t);' % (D, c_string(' %s ' % c.name)))
                out.append('      t = %s;' % self.field_text(*pieces[0], p, 't', env))
            else:
                for i in reversed(range(len(pieces))):
                    f, slot = pieces[i]
                    out.append('      t = %s;' % self.field_text(f, slot, 11, 't', env))
                    out.append('      t = %stext(%s, t);' %
                               (D, c_string(written(c.name) + ' ' if i == 0 else ' ')))
            out.append('      return paren ? Kiv::Types::op_colon(Kiv::Types::C_h(\'(\'), t) '
                       ': t;')
            out.append('    }')
        out += ['  }', '  return s;', '}',
                'rts::Ref Show_%s_show(%srts::Ref x) {' % (n, P),
                '  return Show_%s_showsPrec(%sKiv::Types::I_h(0), x, Kiv::Types::Nil);' % (n, A),
                '}',
                'static rts::Ref Show_%s_shows(%srts::Ref x, rts::Ref s) {' % (n, P),
                '  return Show_%s_showsPrec(%sKiv::Types::I_h(0), x, s);' % (n, A), '}',
                'rts::Ref Show_%s_showList(%srts::Ref xs, rts::Ref s) {' % (n, P)]
        if d.params:
            out.append('  return Kiv::Internal::Show::showList__(rts::closure<Show_%s_shows>(%s), '
                       'xs, s);' % (n, ', '.join('r_' + p for p in d.params)))
        else:
            out.append('  return Kiv::Internal::Show::showList__(RTS_FUN(Show_%s_shows), xs, s);'
                       % n)
        out.append('}')
        return out + self.make_record(d, 'Show', [('f', 'Show_%s_%s' % (n, op))
                                                  for op in ('showsPrec', 'show', 'showList')])

    def emit_read(self, d):
        n, RD = cxx_name(d.name), 'Kiv::Internal::Read::'
        P, A = self.params(d)
        env = self.env(d)
        out = []
        for c in d.cons:
            if not c.fields:
                out += ['static rts::Ref Read_%s_build_%s(const rts::Ref*) { return %s; }' %
                        (n, c.cxx, c.cxx)]
                continue
            args = []
            for i, f in enumerate(c.fields):
                if f.raw:
                    if f.type not in ('Int#', 'Word#', 'Char#', 'Double#', 'Float#'):
                        fail(self.m, 'no Read record for a raw field of type %s' % f.type)
                    args.append('%sunbox<%s>(v[%d])' % (D, RAW_TYPES[f.type], i))
                else:
                    args.append('v[%d]' % i)
            out += ['static rts::Ref Read_%s_build_%s(const rts::Ref* v) { return %s(%s); }' %
                    (n, c.cxx, c.cxx, ', '.join(args))]
        out += ['static rts::Ref Read_%s_plain(%srts::Ref p, rts::Ref s) {' % (n, P),
                '  int64_t d = Kiv::Types::unbox_int(p);', '  rts::Ref out = Kiv::Types::Nil;']
        for c in d.cons:
            names = self.m.field_names.get(c.name)
            name = c_string(bare(c.name))
            if not c.fields:
                out.append('  out = %sread_either(out, %sread_prefix(%s, nullptr, 0, Read_%s_build_%s, '
                           'd, s));' % (RD, RD, name, n, c.cxx))
                continue
            readers = [self.field_record('Read', f, env) for f in c.fields]
            out.append('  {')
            out.append('    const rts::Ref readers[] = {%s};' % ', '.join(readers))
            if names:
                out.append('    static const char* const fields[] = {%s};' %
                           ', '.join(c_string(bare(x)) for x in names))
                out.append('    out = %sread_either(out, %sread_record(%s, fields, readers, %d, '
                           'Read_%s_build_%s, d, s));' % (RD, RD, name, len(c.fields), n, c.cxx))
            elif c.infix:
                out.append('    out = %sread_either(out, %sread_infix(%s, readers, '
                           'Read_%s_build_%s, %d, d, s));' % (RD, RD, name, n, c.cxx,
                                                             self.fixity(c)[1]))
            else:
                out.append('    out = %sread_either(out, %sread_prefix(%s, readers, %d, '
                           'Read_%s_build_%s, d, s));' % (RD, RD, name, len(c.fields), n, c.cxx))
            out.append('  }')
        out += ['  return out;', '}',
                'rts::Ref Read_%s_readsPrec(%srts::Ref p, rts::Ref s) {' % (n, P)]
        if d.params:
            caps = ', '.join('r_' + p for p in d.params)
            out += ['  return %sread_parens(rts::closure<Read_%s_plain>(%s), p, s);' % (RD, n, caps),
                    '}',
                    'static rts::Ref Read_%s_readList(%srts::Ref s) {' % (n, P),
                    '  return %sread_list_of(rts::closure<Read_%s_readsPrec>(%s), s);' %
                    (RD, n, caps), '}']
        else:
            out += ['  return %sread_parens(RTS_FUN(Read_%s_plain), p, s);' % (RD, n), '}',
                    'static rts::Ref Read_%s_readList(rts::Ref s) {' % n,
                    '  return %sread_list_of(RTS_FUN(Read_%s_readsPrec), s);' % (RD, n), '}']
        out += ['static rts::Ref Read_%s_readListPrec(%srts::Ref, rts::Ref s) {' % (n, P),
                '  return Read_%s_readList(%ss);' % (n, A), '}']
        return out + self.make_record(d, 'Read', [('f', 'Read_%s_%s' % (n, op)) for op in
                                                  ('readsPrec', 'readList', 'readsPrec',
                                                   'readListPrec')])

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

    # ---- Generic and Generic1 ------------------------------------------------------------------

    def emit_generic(self, d):
        return self.emit_representation(d, 'Generic', lambda f: 'K1')

    def emit_generic1(self, d):
        p = d.params[-1]

        def wrapper(f):
            t = f.type
            if f.raw or not mentions(t, p):
                return 'K1'
            if t == p:
                return 'Par1'
            if not isinstance(t, str) and t[-1] == p and not mentions(t[:-1], p):
                return 'Rec1'
            fail(self.m, 'Generic1 of %s: a field of type %s (only %s, f %s and types without '
                 '%s)' % (d.name, type_text(t), p, p, p))
        return self.emit_representation(d, 'Generic1', wrapper)

    def emit_representation(self, d, cls, wrapper):
        """from and to (from1 and to1) of the representation; `wrapper` gives the constructor
        around each field (K1, Par1, Rec1), which the metadata level M1 wraps."""
        n, G = cxx_name(d.name), 'Kiv::Internal::Generics::'
        fn = '%s_%s' % (cls, n)
        out = ['rts::Ref %s_from(rts::Ref x) {' % fn, '  x = rts::eval(x);',
               '  switch (rts::con_number(x)) {']

        def field_rep(f, slot):
            if f.raw:
                box, _ = BOXES[f.type]
                v = '%s(%s)' % (box, self.raw_read(f, 'x', slot))
            else:
                v = 'rts::field(x.obj(), %d)' % slot
            return '%sM1(%s%s(%s))' % (G, G, wrapper(f), v)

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

        out += ['rts::Ref %s_to(rts::Ref rep) {' % fn,
                '  rts::Ref r = rts::field(rts::eval(rep).obj(), 0);']
        out += sums(d.cons, 'r', '  ')
        out += ['}',
                'KIV_STATIC_RECORD(%s, Kiv::Internal::Generics::C_%s, 2, KIV_F(%s_from), '
                'KIV_F(%s_to));' % (fn, cls, fn, fn), '']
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
                name = ('Kiv::Internal::Base::Just(%s)' % lit(bare(names[i])) if names
                        else 'Kiv::Internal::Base::Nothing')
                decided = 'DecidedUnpack' if f.raw else 'DecidedStrict' if f.strict else 'DecidedLazy'
                sels.append('%sMetaSel(%s, %sNoSourceUnpackedness, %s%s, %s%s)' % (
                    G, name, G, G, 'SourceStrict' if f.strict else 'NoSourceStrictness', G, decided))
            if c.infix:
                assoc, prec = self.fixity(c)
                fixity = '%sInfix(%s%s, Kiv::Types::I_h(%d))' % (G, G, assoc, prec)
            else:
                fixity = G + 'Prefix'
            cons.append('%sMetaCons(%s, %s, %s, %s)' % (
                G, lit(bare(c.name)), fixity, 'Kiv::Types::True' if names else 'Kiv::Types::False',
                listof(sels)))
        return ['static rts::Ref Generic_%s_make_meta() {' % n,
                '  return %sMetaData(%s, %s, %s, Kiv::Types::False, %s);' % (
                    G, lit(d.name), lit(m.name), lit(m.package), listof(cons)),
                '}',
                'constinit rts::StaticThunk Generic_%s_meta_closure = '
                'rts::static_thunk<Generic_%s_make_meta>();' % (n, n),
                'constinit const rts::Ref Generic_%s_meta = RTS_TAGGED(Generic_%s_meta_closure, 0);'
                % (n, n), '']


# ---- Functor, Foldable and Traversable ----------------------------------------------------------

class Traversals:
    """Functor, Foldable and Traversable over a type's last parameter p (`deriving T Functor
    Foldable Traversable`).  The positions of a value are, field by field in declared order: a
    field of type p itself, the positions of the elements of a `List` or of the content of a
    `Maybe` of such a type, and those of a field `U .. p` of a type U of the same table that derives
    the classes too.  Fields without p are copied unchanged.

    fmap rebuilds the constructor with the strict fields of positions computed in field order (a
    constructor without positions gives the value itself); foldr folds the list of the positions
    (made as it is consumed); foldMap joins the contributions of the fields with mappend, nested to
    the right (a list field contributes mconcat of its elements' contributions, a Maybe field its
    content's or mempty, a single field its own, none mempty); fold is foldMap of the identity;
    traverse is fmap (one field of positions), or liftA2 of the first two followed by <*> of the
    rest, of the function that rebuilds the value.  The other operations are kiv-base's defaults
    over the type's own records."""

    CLASSES = ('Functor', 'Foldable', 'Traversable')
    B, F, T, L = ('Kiv::Internal::Base::', 'Kiv::Internal::Foldable::',
                  'Kiv::Internal::Traversable::', 'Kiv::Internal::List::')
    # Functions of the generated source that the expressions below use, each written once.
    HELPERS = {
        'singleton': ['rts::Ref derived_singleton(rts::Ref x) {',
                      '  return Kiv::Types::op_colon(x, Kiv::Types::Nil);', '}'],
        'maybe_positions': [
            '// The positions of the content of a Maybe: g of it, or none.',
            'rts::Ref derived_maybe_positions(rts::Ref g, rts::Ref m) {',
            '  m = rts::eval(m);',
            '  if (rts::con_number(m) == Kiv::Internal::Base::Nothing_con) return Kiv::Types::Nil;',
            '  return rts::apply(g, rts::field(m.obj(), 0));', '}'],
        'mconcat_map': [
            '// The contribution of a list field: mconcat of the contributions of its elements.',
            'rts::Ref derived_mconcat_map(rts::Ref monoid, rts::Ref g, rts::Ref xs) {',
            '  return rts::apply(Kiv::Internal::Base::mconcat(monoid), '
            'Kiv::Internal::List::map(g, xs));', '}'],
        'maybe_contribution': [
            '// The contribution of a Maybe field: its content\'s, or mempty.',
            'rts::Ref derived_maybe_contribution(rts::Ref monoid, rts::Ref g, rts::Ref m) {',
            '  m = rts::eval(m);',
            '  if (rts::con_number(m) == Kiv::Internal::Base::Nothing_con)',
            '    return Kiv::Internal::Base::mempty(monoid);',
            '  return rts::apply(g, rts::field(m.obj(), 0));', '}'],
        'identity': ['rts::Ref derived_identity(rts::Ref x) { return x; }'],
    }

    def __init__(self, deriver):
        self.d, self.m, self.used = deriver, deriver.m, []

    def helper(self, name):
        if name not in self.used:
            self.used.append(name)
        return 'derived_' + name

    def helpers(self):
        if not self.used:
            return []
        out = ['namespace {', '']
        for name in sorted(self.used):
            out += self.HELPERS[name] + ['']
        return out + ['}  // namespace', '']

    # ---- the positions of a field --------------------------------------------------------------

    def shape(self, d, t):
        """How a field of type t holds d's last parameter: None, 'p', ('List', u), ('Maybe', u)
        or ('nested', U) for U .. p of this table; u is the element's shape."""
        p = d.params[-1]
        if not mentions(t, p):
            return None
        if t == p:
            return 'p'
        if not isinstance(t, str) and len(t) == 2 and t[0] in ('List', 'Maybe'):
            inner = self.shape(d, t[1])
            if inner is not None:
                return (t[0], inner)
        if not isinstance(t, str) and isinstance(t[0], str) and t[-1] == p and \
                not any(mentions(a, p) for a in t[1:-1]) and t[0] in self.d.derived and \
                all(c in self.d.derived[t[0]] for c in self.d.derived[d.name] if c in self.CLASSES):
            return ('nested', t[0])
        fail(self.m, 'Functor, Foldable and Traversable of %s: a field of type %s (only %s, a List '
             'or Maybe of such, or a type of this table deriving them over %s)' %
             (d.name, type_text(t), p, p))

    def fields(self, d, c):
        """(field, slot, shape) of each field of c; raw fields hold no position."""
        return [(f, slot, None if f.raw else self.shape(d, f.type))
                for f, slot in zip(c.fields, c.slots())]

    # ---- Functor -------------------------------------------------------------------------------

    def mapper(self, shape, f):
        """A function value mapping a value of the shape."""
        if shape == 'p':
            return f
        if shape[0] == 'nested':
            return 'rts::apply(%sfmap(Functor_%s), %s)' % (self.B, cxx_name(shape[1]), f)
        return 'rts::apply(%sfmap(%sFunctor_%s), %s)' % (self.B, self.B, shape[0],
                                                          self.mapper(shape[1], f))

    def emit_functor(self, d):
        n = cxx_name(d.name)
        out = ['rts::Ref Functor_%s_fmap(rts::Ref f, rts::Ref x) {' % n, '  x = rts::eval(x);',
               '  switch (rts::con_number(x)) {']
        for c in d.cons:
            fs = self.fields(d, c)
            if not any(sh for _, _, sh in fs):
                continue
            out.append('    case %s_con: {' % c.cxx)
            args = []
            for i, (f, slot, sh) in enumerate(fs):
                v = self.d.raw_read(f, 'x', slot) if f.raw else 'rts::field(x.obj(), %d)' % slot
                if sh is None:
                    args.append(v)
                    continue
                if sh == 'p':
                    e = ('rts::apply(f, %s)' if f.strict else 'rts::suspend_apply(f, %s)') % v
                elif sh[0] == 'List' and f.strict:
                    e = '%smap(%s, %s)' % (self.L, self.mapper(sh[1], 'f'), v)
                else:
                    e = 'rts::suspend_apply(%s, %s)' % (self.mapper(sh, 'f'), v)
                out.append('      rts::Ref n%d = %s;' % (i, 'rts::eval(%s)' % e if f.strict else e))
                args.append('n%d' % i)
            out += ['      return %s(%s);' % (c.cxx, ', '.join(args)), '    }']
        out += ['    default:', '      return x;', '  }', '}',
                'static rts::Ref Functor_%s_op_lt_dollar(rts::Ref y, rts::Ref x) {' % n,
                '  return %sFunctor_default_op_lt_dollar(Functor_%s, y, x);' % (self.B, n), '}',
                'KIV_STATIC_RECORD(Functor_%s, %sC_Functor, 2, KIV_F(Functor_%s_fmap), '
                'KIV_F(Functor_%s_op_lt_dollar));' % (n, self.B, n, n), '']
        return out

    # ---- Foldable ------------------------------------------------------------------------------

    def elements(self, shape):
        """A function value giving the list of positions of a value of the shape."""
        if shape == 'p':
            return 'RTS_FUN(%s)' % self.helper('singleton')
        if shape[0] == 'nested':
            return '%stoList(Foldable_%s)' % (self.F, cxx_name(shape[1]))
        if shape[0] == 'List':
            if shape[1] == 'p':
                return 'RTS_FUN(%s)' % self.helper('identity')
            return 'rts::closure<%sconcatMap>(%s)' % (self.L, self.elements(shape[1]))
        return 'rts::closure<%s>(%s)' % (self.helper('maybe_positions'), self.elements(shape[1]))

    def contribution(self, shape):
        """A function value giving the monoid value of a value of the shape."""
        if shape == 'p':
            return 'f'
        if shape[0] == 'nested':
            return 'rts::apply(%sfoldMap(Foldable_%s), monoid, f)' % (self.F, cxx_name(shape[1]))
        h = self.helper('mconcat_map' if shape[0] == 'List' else 'maybe_contribution')
        return 'rts::closure<%s>(monoid, %s)' % (h, self.contribution(shape[1]))

    def emit_foldable(self, d):
        n = cxx_name(d.name)
        # The positions of x: cons cells for fields of p, the lists of other fields appended.
        out = ['static rts::Ref Foldable_%s_positions(rts::Ref x) {' % n, '  x = rts::eval(x);',
               '  switch (rts::con_number(x)) {']
        for c in d.cons:
            fs = [(f, slot, sh) for f, slot, sh in self.fields(d, c) if sh]
            if not fs:
                continue
            expr = 'Kiv::Types::Nil'
            for f, slot, sh in reversed(fs):
                v = 'rts::field(x.obj(), %d)' % slot
                if sh == 'p':
                    expr = 'Kiv::Types::op_colon(%s, %s)' % (v, expr)
                elif sh == ('List', 'p') and expr == 'Kiv::Types::Nil':
                    expr = v
                else:
                    part = v if sh == ('List', 'p') else \
                        'rts::suspend_apply(%s, %s)' % (self.elements(sh), v)
                    expr = (part if expr == 'Kiv::Types::Nil' else
                            '%sop_plus_plus(%s, %s)' % (self.L, part, expr))
            out += ['    case %s_con:' % c.cxx, '      return %s;' % expr]
        out += ['    default:', '      return Kiv::Types::Nil;', '  }', '}',
                'static rts::Ref Foldable_%s_foldr(rts::Ref f, rts::Ref z, rts::Ref x) {' % n,
                '  return %sFoldable_List_foldr(f, z, Foldable_%s_positions(x));' % (self.F, n),
                '}',
                'static rts::Ref Foldable_%s_foldMap(rts::Ref monoid, rts::Ref f, rts::Ref x) {' % n,
                '  x = rts::eval(x);', '  switch (rts::con_number(x)) {']
        for c in d.cons:
            fs = [(f, slot, sh) for f, slot, sh in self.fields(d, c) if sh]
            if not fs:
                continue
            parts = ['rts::suspend_apply(%s, rts::field(x.obj(), %d))' %
                     (self.contribution(sh), slot) for f, slot, sh in fs]
            out.append('    case %s_con: {' % c.cxx)
            if len(parts) == 1:
                out.append('      return %s;' % parts[0])
            else:
                out.append('      rts::Ref append = %smappend(monoid);' % self.B)
                expr = parts[-1]
                for part in reversed(parts[1:-1]):
                    expr = 'rts::suspend_apply(append, %s, %s)' % (part, expr)
                out.append('      return rts::apply(append, %s, %s);' % (parts[0], expr))
            out.append('    }')
        out += ['    default:', '      return %smempty(monoid);' % self.B, '  }', '}',
                'static rts::Ref Foldable_%s_fold(rts::Ref monoid, rts::Ref x) {' % n,
                '  return Foldable_%s_foldMap(monoid, RTS_FUN(%s), x);' % (n, self.helper('identity')),
                '}',
                'extern const rts::StaticObj<17> Foldable_%s_closure;' % n,
                'using Foldable_%s_defaults = %sdetail::Defaults<&Foldable_%s_closure>;' %
                (n, self.F, n)]
        ops = ['KIV_F(Foldable_%s_fold)' % n, 'KIV_F(Foldable_%s_foldMap)' % n,
               'KIV_F(&Foldable_%s_defaults::foldMap_p)' % n, 'KIV_F(Foldable_%s_foldr)' % n]
        ops += ['KIV_F(&Foldable_%s_defaults::%s)' % (n, op) for op in (
            'foldr_p', 'foldl', 'foldl_p', 'foldr1', 'foldl1', 'toList', 'null', 'length', 'elem',
            'maximum', 'minimum', 'sum', 'product')]
        out += ['KIV_STATIC_RECORD(Foldable_%s, %sC_Foldable, 17, %s);' % (n, self.F, ', '.join(ops)),
                '']
        return out

    # ---- Traversable ---------------------------------------------------------------------------

    def traverser(self, shape):
        """A function value giving the action of a value of the shape."""
        if shape == 'p':
            return 'f'
        if shape[0] == 'nested':
            return 'rts::apply(%straverse(Traversable_%s), app, f)' % (self.T, cxx_name(shape[1]))
        return 'rts::apply(%straverse(%sTraversable_%s), app, %s)' % (
            self.T, self.T, shape[0], self.traverser(shape[1]))

    def emit_traversable(self, d):
        n = cxx_name(d.name)
        out = []
        body = ['rts::Ref Traversable_%s_traverse(rts::Ref app, rts::Ref f, rts::Ref x) {' % n,
                '  x = rts::eval(x);', '  switch (rts::con_number(x)) {']
        for c in d.cons:
            fs = self.fields(d, c)
            held = [(i, slot, sh) for i, (f, slot, sh) in enumerate(fs) if sh]
            if not held:
                continue
            # The function of the new fields of positions that rebuilds the value from x.
            # x is unused when every field is a position (a one-field wrapper such as StackBox).
            out.append('static rts::Ref Traversable_%s_rebuild_%s(%srts::Ref x, %s) {' % (
                n, c.cxx, '[[maybe_unused]] ' if len(held) == len(fs) else '',
                ', '.join('rts::Ref n%d' % i for i, _, _ in held)))
            args = []
            for i, (f, slot, sh) in enumerate(fs):
                args.append('n%d' % i if sh else
                            self.d.raw_read(f, 'x', slot) if f.raw else 'rts::field(x.obj(), %d)' % slot)
            out += ['  return %s(%s);' % (c.cxx, ', '.join(args)), '}']
            acts = ['rts::suspend_apply(%s, rts::field(x.obj(), %d))' % (self.traverser(sh), slot)
                    for _, slot, sh in held]
            body += ['    case %s_con: {' % c.cxx,
                     '      rts::Ref rebuild = rts::closure<Traversable_%s_rebuild_%s>(x);' % (n, c.cxx)]
            if len(acts) == 1:
                body.append('      return rts::apply(%sfmap(%sS_p1Applicative(app)), rebuild, %s);' %
                            (self.B, self.B, acts[0]))
            else:
                body.append('      rts::Ref r = rts::apply(%sliftA2(app), rebuild, %s, %s);' %
                            (self.B, acts[0], acts[1]))
                for a in acts[2:]:
                    body.append('      r = rts::apply(%sop_lt_star_gt(app), r, %s);' % (self.B, a))
                body.append('      return r;')
            body.append('    }')
        body += ['    default:', '      return rts::apply(%spure(app), x);' % self.B, '  }', '}']
        out += body
        for op, args in (('sequenceA', 'app'), ('mapM', 'monad, rts::Ref f'),
                         ('sequence', 'monad')):
            first = args.split(',')[0]
            out += ['static rts::Ref Traversable_%s_%s(rts::Ref %s, rts::Ref x) {' % (n, op, args),
                    '  return %sTraversable_default_%s(Traversable_%s, %s%s, x);' % (
                        self.T, op, n, first, ', f' if op == 'mapM' else ''), '}']
        out += ['KIV_STATIC_RECORD(Traversable_%s, %sC_Traversable, 6, KIV_R(Functor_%s), '
                'KIV_R(Foldable_%s), KIV_F(Traversable_%s_traverse), KIV_F(Traversable_%s_sequenceA), '
                'KIV_F(Traversable_%s_mapM), KIV_F(Traversable_%s_sequence));' %
                (n, self.T, n, n, n, n, n, n), '']
        return out

    def emit(self, cls, d):
        return getattr(self, 'emit_' + cls.lower())(d)


# ---- Field selectors ------------------------------------------------------------------------------

def selector_fields(m, d):
    """The selectors of d from its `fields` lines: (name, [(constructor, field, slot)]) in the
    order the names first appear."""
    found = {}
    for c in d.cons:
        names = m.field_names.get(c.name)
        if not names:
            continue
        if len(names) != len(c.fields):
            fail(m, '%s has %d fields, %d names' % (c.name, len(c.fields), len(names)))
        for name, f, slot in zip(names, c.fields, c.slots()):
            found.setdefault(name, []).append((c, f, slot))
    for name, places in found.items():
        c0, f0, _ = places[0]
        for c, f, _ in places[1:]:
            if type_text(f.type) != type_text(f0.type):
                fail(m, 'field %s of %s has two types: %s in %s and %s in %s' % (
                    name, d.name, type_text(f0.type), c0.name, type_text(f.type), c.name))
    return list(found.items())


def selector_cxx(name):
    n = cxx_name(bare(name))
    closure = (n[:-1] if n.endswith('_') and not bare(name).endswith('_') else n) + '_closure'
    return n, closure


def selector_datas(m):
    datas = {d.name: d for d in m.runtime_datas}
    for name in m.selectors:
        if name not in datas:
            fail(m, 'selectors of an unknown type %s' % name)
        if not any(m.field_names.get(c.name) for c in datas[name].cons):
            fail(m, 'selectors of %s, which has no `fields` line' % name)
    return [datas[name] for name in m.selectors]


def emit_selector_header(m):
    out = []
    for d in selector_datas(m):
        out.append('// The field selectors of %s.' % d.name)
        for name, _ in selector_fields(m, d):
            n, closure = selector_cxx(name)
            out += ['rts::Ref %s(rts::Ref x);' % n, 'extern const rts::Ref %s;' % closure]
        out.append('')
    return out


def emit_selector_source(m):
    """A selector evaluates its argument and gives the field of whichever constructor carries it
    (raw fields in a new box), else raises its own failure constant: the record-selector failure
    naming the field, made on first use (Kiv::Internal::Derived::record_selector_failure)."""
    out = []
    for d in selector_datas(m):
        for name, places in selector_fields(m, d):
            n, closure = selector_cxx(name)
            out += ['namespace {',
                    'constexpr char %s_field_name[] = %s;' % (n, c_string(bare(name))),
                    'constinit rts::StaticThunk %s_missing = rts::static_thunk<'
                    'Kiv::Internal::Derived::record_selector_failure<%s_field_name>>();' % (n, n),
                    '}  // namespace',
                    'rts::Ref %s(rts::Ref x) {' % n, '  x = rts::eval(x);',
                    '  switch (rts::con_number(x)) {']
            for c, f, slot in places:
                if f.raw:
                    box = BOXES[f.type][0]
                    v = '%s(rts::narrow_field<%s>(x.obj(), %d))' % (box, RAW_TYPES[f.type], slot)
                else:
                    v = 'rts::field(x.obj(), %d)' % slot
                out += ['    case %s_con:' % c.cxx, '      return %s;' % v]
            out += ['    default:', '      return rts::eval(RTS_TAGGED(%s_missing, 0));' % n, '  }',
                    '}', 'constinit const rts::Ref %s = RTS_FUN(%s);' % (closure, n), '']
    return out


def emit_header(m):
    return (Deriver(m).header() if m.derivings else []) + emit_selector_header(m)


def emit_source(m):
    return (Deriver(m).source() if m.derivings else []) + emit_selector_source(m)
