#!/usr/bin/env python3
"""kivgen: turns a module's table of data types into C++.

A table declares each data type once; the generator writes its info tables (with the constructor
descriptions), the static objects of constructors without fields, enumeration tables, constructor
functions and their static function values.  Run once more over all the tables of a library
(`--meta`), it writes the library's type metadata (tools/kivmeta.py): one module record per module,
one type-constructor record per type, class and data constructor, and the kind records they share.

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

    deriving Color Eq Ord Show Read Enum Bounded Generic   -- instances made from the declaration
    deriving Tree Functor Foldable Traversable            -- over the last parameter
    fields Point px py                    -- field names of a constructor (record form, selectors)
    selectors Point                       -- a selector function per field name of the type
    data Chain a = End | a :+ (Chain a)   -- a constructor operator between its two fields
    infixr 5 :+                           -- its fixity (also infixl, infix; default infixl 9)
    instance Show Int Kiv::Internal::Show::Show_Int   -- the record of a class at a field's type
    instance Eq (Maybe (FunPtr a)) Eq_entry         -- ... at an application, written whole
    instance Eq Maybe Eq_Maybe                      -- a function of the arguments' records
    include Kiv/Exts/Heap/ClosureTypes.hpp          -- a header declaring such records
    mirror ClosureType rts::ClosureType             -- constructor i (from 0) is the C++
                                                    -- enumerator of its name, of value i: checked
                                                    -- by static_assert, read by ClosureType_mirror

    private data Known = Known Record Names Addr#   -- objects of the library's own, which no
                                                    -- value of the language is: no metadata
    tuples 2 64                           -- the tuple family: data TupleN a1 .. aN = (,..,) a1 .. aN
    ctuples 0 64                          -- the constraint tuples CUnit, CSolo, CTuple2 ..: each
                                          -- class, its instance `<Class>_instance` (the constructor
                                          -- under a second name) and its selectors $p0<Class> ..

Metadata.  Every `data` and `class` line also gives records: `$tcT` for the type, `$tc'K` for each
constructor.  Kinds are derived (see tools/kivmeta.py for kind expressions and the rules); a
parameter or the type itself may carry its kind where it is not `Type` (classes: `Constraint`):

    data LiftBox (a :: TYPE ('BoxedRep 'Unlifted)) = MkLiftBox a
    data ~ (a :: k) (b :: k) :: Constraint = Eq# (~# k k a b)    -- k becomes kind variable 0

Lines for metadata only (no run-time objects):

    meta data IO a = IO (State# RealWorld -> ...)   -- records of a type and its constructors
    meta class IP (x :: Symbol) a = C:IP a          -- records of a class without a record object
    meta type Int# :: TYPE 'IntRep                  -- a type without constructors, kind given
    meta kind $tc'KindRepVar :: Int -> KindRep      -- a record's kind where the rules can't derive it
    meta kind $tc'RnfArgs0 :: RnfArgs Zero a        -- its variables are its kind variables, in order
    unboxed-tuples 0 64                             -- Unit#, Solo#, Tuple2# .. and their constructors
    fingerprint $tcBool 0xc4d0f075172ed013 0x25f32b5a128f4842   -- a fixed fingerprint
    shared-kind krep$*Arr* = Type -> Type           -- an exported kind record, shared by every use
    module-record tr$ModuleKivPrim                  -- the module record's name (default $trModule)
    modules Kiv.Debug Kiv.Prim.Ext                  -- records of modules that declare no types

A module may be spread over several tables; it gets one module record.  A `meta` declaration may
stand beside a run-time declaration of the same type in another table of the module: the two must
give the same records, and the records are made once.

Usage: kivgen.py TABLE... --out DIR [--base SRCDIR]
         writes DIR/<table path relative to SRCDIR, without .data>.data.hpp and .data.cpp
       kivgen.py --meta LIBRARY TABLE... --out DIR [--base SRCDIR] [--uses BASE TABLE...]...
         writes DIR/LIBRARY.meta.cpp (the records) and DIR/LIBRARY.meta.txt (a listing of them, one
         line each: module|shared|record, the object's symbol, then its fields, for tests); the
         tables after each `--uses` belong to a library below (their sources under BASE): their types,
         constructors and shared kinds are referred to, never defined again
"""

import argparse
import os
import re
import sys

from kivtable import (Con, Data, Field, Module, RAW_TYPES, ZERO_WIDTH_TYPES, TableError, c_string,
                      cxx_name, parse, write_if_changed)


# ---- C++ ------------------------------------------------------------------------------------------

def description(con):
    return '%s:%s.%s' % (con.data.module.package, con.data.module.name, con.name)


def info_type(con):
    return 'rts::ConInfoTable<sizeof %s>' % c_string(description(con))


def param_names(con):
    return ['x%d' % i for i in range(len(con.fields))]


def ctuple_header(d):
    """A constraint tuple's instance (the constructor under a second name) and its selectors."""
    c, inst = d.cons[0], cxx_name(d.name) + '_instance'
    if not c.fields:
        return ['extern const rts::StaticObj<0> %s_closure;' % inst, 'extern const rts::Ref %s;' % inst]
    out = ['rts::Ref %s(%s);' % (inst, ', '.join('rts::Ref x%d' % i for i in range(len(c.fields)))),
           'extern const rts::Ref %s_closure;' % inst]
    for k in range(len(c.fields)):
        sel = cxx_name('$p%d%s' % (k, d.name))
        out += ['rts::Ref %s(rts::Ref r);' % sel, 'extern const rts::Ref %s_closure;' % sel]
    return out


def ctuple_source(d):
    c, inst = d.cons[0], cxx_name(d.name) + '_instance'
    if not c.fields:
        # The instance is a static record of its own, not the constructor's shared object.
        return ['constinit const rts::StaticObj<0> %s_closure{&%s_info.info};' % (inst, c.cxx),
                'constinit const rts::Ref %s = RTS_TAGGED(%s_closure, %d);' % (inst, inst, c.tag)]
    names = param_names(c)
    out = ['rts::Ref %s(%s) {' % (inst, ', '.join('rts::Ref ' + n for n in names)),
           '  return rts::construct(&%s_info.info, %d%s);' % (c.cxx, c.tag,
                                                           ''.join(', ' + n for n in names)),
           '}', 'constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (inst, inst)]
    for k in range(len(c.fields)):
        # Evaluate the record, then the selected field: the caller gets the component evaluated.
        sel = cxx_name('$p%d%s' % (k, d.name))
        out += ['rts::Ref %s(rts::Ref r) { return rts::eval(rts::field(rts::eval(r).obj(), %d)); }' %
                (sel, c.slots()[k]), 'constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (sel, sel)]
    return out


def cons_enum(d):
    """The constructors of a type by number: the enumerators are the constructors' `K_con`."""
    enumerators = ', '.join('%s_con = %d' % (c.cxx, c.index + 1) for c in d.cons)
    # What rts::con_number gives, and the tag of an evaluated reference when it is below 7.
    return ['enum %s_constructors : unsigned {%s};' % (cxx_name(d.name), enumerators)]


def builder(c):
    """The constructor function: arguments in declared order, strict fields evaluated first."""
    names = param_names(c)
    params = ', '.join('%s %s' % (f.cxx_type, n) for f, n in zip(c.fields, names))
    out = ['inline rts::Ref %s(%s) {' % (c.cxx, params)]
    # Strict fields are evaluated in the order they are declared, each in a statement of its own:
    # evaluated inside the argument list, their order would be the compiler's.
    for f, n in zip(c.fields, names):
        if f.strict and not f.raw:   # a raw value is evaluated already
            out.append('  %s = rts::eval(%s);' % (n, n))
    out.append('  return rts::construct(&%s_info.info, %s_tag%s);' %
               (c.cxx, c.cxx, ''.join(', ' + n for n in names)))
    out.append('}')
    return out


def readers(c, names):
    """Field readers of an evaluated K: `K_field<i>` by declared place, `K_field_<name>` by name."""
    types = ', '.join(f.cxx_type for f in c.fields)
    out = ['template <unsigned I>',
           'inline auto %s_field(const rts::Obj* o) { return rts::con_field<I, %s>(o, %s_con); }'
           % (c.cxx, types, c.cxx),
           'template <unsigned I>',
           'inline auto %s_field(rts::Ref v) { return %s_field<I>(v.obj()); }' % (c.cxx, c.cxx)]
    if names and len(names) == len(c.fields):
        for i, (f, name) in enumerate(zip(c.fields, names)):
            reader = '%s_field_%s' % (c.cxx, cxx_name(name))
            for arg in ('const rts::Obj* o', 'rts::Ref v'):
                out.append('inline %s %s(%s) { return %s_field<%d>(%s); }' %
                           (f.cxx_type, reader, arg, c.cxx, i, arg.split()[-1]))
    return out


def mirror(d, enum):
    """A type whose constructors, from 0, are the values of a C++ enumeration's namesakes."""
    out = ['static_assert(unsigned(%s::%s) == %s_con - 1, "%s numbered as %s");' %
           (enum, c.cxx, c.cxx, c.cxx, enum) for c in d.cons]
    out.append('// The %s of an evaluated %s.' % (enum, d.name))
    out.append('inline %s %s_mirror(rts::Ref v) { return %s(rts::con_number(v) - 1); }' %
               (enum, cxx_name(d.name), enum))
    return out


def emit_header(m):
    import kivderive
    import kivmeta
    out = ['// Generated by tools/kivgen.py from the table of module %s. Do not edit.' % m.name,
           '#pragma once', '', '#include "rts/rts.hpp"']
    out += ['#include "%s"' % h for h in kivderive.includes(m) + m.headers]
    out += ['', 'namespace %s {' % m.namespace, '']
    for d in m.runtime_datas:
        out.append('// data %s%s = %s' % (d.name, ''.join(' ' + p for p in d.params),
                                          ' | '.join(c.name for c in d.cons)))
        for c in d.cons:
            out.append('extern const %s %s_info;' % (info_type(c), c.cxx))
        out += cons_enum(d)
        for c in d.cons:
            # The tag of an evaluated reference to the constructor, for static objects:
            # RTS_TAGGED(obj, K_tag).
            out.append('inline constexpr unsigned %s_tag = %d;' % (c.cxx, c.tag))
        for c in d.cons:
            if not c.declared:
                out.append('extern const rts::StaticObj<0> %s_closure;' % c.cxx)
                out.append('extern const rts::Ref %s;' % c.cxx)
            else:
                out += builder(c)
                if c.fields:
                    # The slot of each field: none for a constructor without fields, since C++ has
                    # no empty arrays.
                    out.append('extern const rts::Ref %s_closure;' % c.cxx)
                    out.append('inline constexpr unsigned %s_slot[] = {%s};' %
                               (c.cxx, ', '.join(str(s) for s in c.slots())))
                    out += readers(c, m.field_names.get(c.name))
        if d.enumeration:
            out.append('extern const rts::Ref %s_closure_tbl[%d];' % (cxx_name(d.name), len(d.cons)))
        if d.ctuple:
            out += ctuple_header(d)
        if d.name in m.mirrors:
            out += mirror(d, m.mirrors[d.name])
        out.append('')
    out += kivderive.emit_header(m)
    out.append('}  // namespace %s' % m.namespace)
    out += [''] + kivmeta.emit_declarations(m)
    return '\n'.join(out) + '\n'


def emit_source(m, header_name):
    out = ['// Generated by tools/kivgen.py from the table of module %s. Do not edit.' % m.name,
           '#include "%s"' % header_name, '', 'namespace %s {' % m.namespace, '']
    for d in m.runtime_datas:
        for c in d.cons:
            out.append('constinit const %s %s_info = rts::con_info(%s, %d, %d, %d);' %
                       (info_type(c), c.cxx, c_string(description(c)), c.index, c.ptrs, c.nptrs))
        for c in d.cons:
            if not c.declared:
                out.append('constinit const rts::StaticObj<0> %s_closure{&%s_info.info};' %
                           (c.cxx, c.cxx))
                out.append('constinit const rts::Ref %s = RTS_TAGGED(%s_closure, %d);' %
                           (c.cxx, c.cxx, c.tag))
            elif c.fields:
                out.append('constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (c.cxx, c.cxx))
        if d.enumeration:
            out.append('constinit const rts::Ref %s_closure_tbl[%d] = {%s};' %
                       (cxx_name(d.name), len(d.cons),
                        ', '.join('RTS_TAGGED(%s_closure, %d)' % (c.cxx, c.tag) for c in d.cons)))
        if d.ctuple:
            out += ctuple_source(d)
        out.append('')
    import kivderive
    out += kivderive.emit_source(m)
    out.append('}  // namespace %s' % m.namespace)
    return '\n'.join(out) + '\n'


def stem(table, base):
    rel = os.path.relpath(table, base)
    return rel[:-len('.data')] if rel.endswith('.data') else rel


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('tables', nargs='+')
    ap.add_argument('--out', required=True)
    ap.add_argument('--base', default='.')
    ap.add_argument('--meta', metavar='LIBRARY',
                    help='write the metadata of all the tables: LIBRARY.meta.cpp and .meta.txt')
    ap.add_argument('--uses', nargs='+', action='append', default=[], metavar='BASE TABLE',
                    help='with --meta, once per library below: its source folder BASE, then its '
                         'tables')
    args = ap.parse_args(argv)
    tables = []
    for path in args.tables:
        with open(path) as f:
            text = f.read()
        try:
            tables.append(parse(text, os.path.relpath(path, args.base)))
        except TableError as e:
            e.path = path
            raise SystemExit('kivgen: %s' % e)
    used = []
    used_headers = []
    for base, *paths in args.uses:
        for path in paths:
            with open(path) as f:
                used.append(parse(f.read(), os.path.relpath(path, base)))
                used[-1].external = True
            used_headers.append(stem(path, base) + '.data.hpp')
    os.makedirs(args.out, exist_ok=True)
    if args.meta:
        import kivmeta
        lib = kivmeta.Library(tables + used).build()
        headers = [stem(p, args.base) + '.data.hpp' for p in args.tables]
        headers += used_headers
        source, listing = kivmeta.emit_library(lib, headers)
        write_if_changed(os.path.join(args.out, args.meta + '.meta.cpp'), source)
        write_if_changed(os.path.join(args.out, args.meta + '.meta.txt'), listing)
        return
    for path, m in zip(args.tables, tables):
        rel = stem(path, args.base)
        header = rel + '.data.hpp'
        os.makedirs(os.path.join(args.out, os.path.dirname(rel)), exist_ok=True)
        write_if_changed(os.path.join(args.out, header), emit_header(m))
        write_if_changed(os.path.join(args.out, rel + '.data.cpp'), emit_source(m, header))


if __name__ == '__main__':
    main(sys.argv[1:])
