#!/usr/bin/env python3
"""unboxedgen: turns the table of unboxed element types into their storage rows and instance records.

The table (kiv-indexed/src/Data/Array/Base/Unboxed.elements) has one row per element type; its header
comment names the columns.  For each row the generator writes

  - the row's storage, `Data::Array::Base::unboxed::row::<T>`: the raw type, the byte count of n
    elements with its overflow check, element k of a byte array (the byte-array wrappers of
    Kiv.PrimopWrappers named by the access column), the box and its raw value;
  - the operations of the records, each a C++ function of the documented name
    (`IArray_UArray_Word8_unsafeAt`, `MArray_STUArray_Word8_ST_newArray`, ...) with its function value,
    instantiating the templates of Data/Array/Base/UnboxedOps.hpp at the row;
  - the constant records `IArray_UArray_<T>` (7 operations) and `MArray_STUArray_<T>_ST` (the Monad
    record of ST, then 7 operations), and with --io also `MArray_IOUArray_<T>_IO`, whose newArray_
    slot holds its unsafeNewArray_; each carries the row's direct entries in a raw word after its
    fields (Note [Direct entries] in Data/Array/Base.hpp).

Usage: unboxedgen.py TABLE --out DIR [--io]
  writes DIR/Data/Array/Base/Unboxed.elements.hpp and .cpp
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kivtable import RAW_TYPES, cxx_name, write_if_changed  # noqa: E402

MAX_INT = 2**63 - 1
FIXED_SCALES = {'fLOAT_SCALE': 4, 'dOUBLE_SCALE': 8, 'wORD_SCALE': 8}
BOX_NAMESPACES = {'Kiv.Types': 'Kiv::Types', 'Kiv.Internal.Types': 'Kiv::Internal::Types'}
BOX_HEADERS = {'Kiv.Types': 'Kiv/Types.hpp', 'Kiv.Internal.Types': 'Kiv/Internal/Types.hpp'}

# The type of an element in the bytes, by the stem of its access operations.
STORED = {'WideChar': 'uint32_t', 'Int': 'int64_t', 'Word': 'uint64_t', 'Addr': 'rts::Addr',
          'Float': 'float', 'Double': 'double', 'StablePtr': 'uint64_t', 'Int8': 'int8_t',
          'Int16': 'int16_t', 'Int32': 'int32_t', 'Int64': 'int64_t', 'Word8': 'uint8_t',
          'Word16': 'uint16_t', 'Word32': 'uint32_t', 'Word64': 'uint64_t'}

IARRAY_OPS = ['bounds', 'numElements', 'unsafeArray', 'unsafeAt', 'unsafeReplace', 'unsafeAccum',
              'unsafeAccumArray']
MARRAY_OPS = ['getBounds', 'getNumElements', 'newArray', 'newArray_', 'unsafeNewArray_',
              'unsafeRead', 'unsafeWrite']
# Parameters of each operation after nothing: the Ix record first, as every class operation takes.
PARAMS = {
    'bounds': ['ix', 'a'], 'numElements': ['ix', 'a'], 'unsafeArray': ['ix', 'b', 'ies'],
    'unsafeAt': ['ix', 'a', 'k'], 'unsafeReplace': ['ix', 'a', 'ies'],
    'unsafeAccum': ['ix', 'f', 'a', 'ies'], 'unsafeAccumArray': ['ix', 'f', 'e', 'b', 'ies'],
    'getBounds': ['ix', 'a', None], 'getNumElements': ['ix', 'a', None],
    'newArray': ['ix', 'b', 'e', None], 'newArray_': ['ix', 'b', None],
    'unsafeNewArray_': ['ix', 'b', None], 'unsafeRead': ['ix', 'a', 'k', None],
    'unsafeWrite': ['ix', 'a', 'k', 'e', None],
}
# Operations that are the same for every element type take no row.
COMMON = {'bounds', 'numElements', 'getBounds', 'getNumElements'}


class TableError(Exception):
    pass


class Row:
    def __init__(self, path, line, cols):
        if len(cols) != 7:
            raise TableError('%s:%d: expected 7 columns, found %d' % (path, line, len(cols)))
        self.name, width, self.size, box, box_module, raw, self.access = cols
        self.bits = width == 'bit'
        where = '%s:%d: ' % (path, line)
        if self.bits:
            if self.size != 'bOOL_SCALE':
                raise TableError(where + 'a bit-wide element counts its bytes with bOOL_SCALE')
            self.width, self.raw, self.box, self.box_module = None, None, None, None
            return
        if width not in ('1', '2', '4', '8'):
            raise TableError(where + 'width must be 1, 2, 4, 8 or bit, not %s' % width)
        self.width = int(width)
        if self.size == 'none':
            if self.width != 1:
                raise TableError(where + 'only 1-byte elements go unchecked')
        elif self.size == 'safe_scale':
            pass
        elif self.size in FIXED_SCALES:
            if FIXED_SCALES[self.size] != self.width:
                raise TableError(where + '%s scales by %d, not by the width %d' %
                                 (self.size, FIXED_SCALES[self.size], self.width))
        else:
            raise TableError(where + 'unknown size function %s' % self.size)
        if self.access not in STORED:
            raise TableError(where + 'unknown access stem %s' % self.access)
        if raw not in RAW_TYPES:
            raise TableError(where + 'unknown raw type %s' % raw)
        if box_module not in BOX_NAMESPACES:
            raise TableError(where + 'unknown module of the box: %s' % box_module)
        self.raw, self.box, self.box_module = raw, box, box_module

    @property
    def limit(self):
        return None if self.bits or self.width == 1 else MAX_INT // self.width


def read_table(path):
    rows = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            text = line.split('--', 1)[0].split()
            if text:
                rows.append(Row(path, n, text))
    names = [r.name for r in rows]
    if len(set(names)) != len(names):
        raise TableError('%s: an element type is listed twice' % path)
    return rows


def row_struct(r):
    pw = 'Kiv::PrimopWrappers::'
    if r.bits:
        return ['struct %s {' % r.name,
                '  static constexpr bool kBits = true;',
                '  static int64_t bytes(int64_t n) { return bOOL_SCALE(n); }',
                '};']
    raw = RAW_TYPES[r.raw]
    shift = {1: 0, 2: 1, 4: 2, 8: 3}[r.width]
    if r.size == 'none':
        bytes_ = 'return n; /* a byte each: no count passes the largest Int */'
    elif r.size == 'safe_scale':
        bytes_ = 'return detail::fixed_scale<%d>(n); /* safe_scale %d n */' % (shift, r.width)
    else:
        bytes_ = 'return %s(n);' % r.size
    a = cxx_name(r.access)
    box = '::%s::%s' % (BOX_NAMESPACES[r.box_module], cxx_name(r.box))
    if r.box_module == 'Kiv.Types' and r.box == 'I#':
        box = '::Kiv::Types::box_int'  # the static boxes of small Ints
    return ['struct %s {' % r.name,
            '  static constexpr bool kBits = false;',
            '  static constexpr int64_t kWidth = %d;' % r.width,
            '  static constexpr int64_t kLimit = %s;' % (
                '0x%016x' % r.limit if r.limit else 'detail::kMaxInt'),
            '  using Raw = %s;' % raw,
            '  using Stored = %s;  // the element in the bytes' % STORED[r.access],
            '  static int64_t bytes(int64_t n) { %s }' % bytes_,
            '  static Raw index(rts::Ref ba, int64_t k) { return %sindex%sArray_h(ba, k); }' % (pw, a),
            '  static Raw read(rts::Ref ba, int64_t k) { return %sread%sArray_h(ba, k, rts::World{}); }'
            % (pw, a),
            '  static void write(rts::Ref ba, int64_t k, Raw v) { %swrite%sArray_h(ba, k, v, rts::World{}); }'
            % (pw, a),
            '  static rts::Ref box(Raw v) { return %s(v); }' % box,
            '  static Raw unbox(rts::Ref x) { return rts::narrow_field<Raw>(x.obj(), 0); }',
            '};']


def signature(name, params):
    args = []
    for p in params:
        args.append('rts::World' if p is None else 'rts::Ref ' + p)
    return 'rts::Ref %s(%s)' % (name, ', '.join(args))


def call_args(params):
    return ', '.join('rts::World{}' if p is None else p for p in params)


def families(io):
    fams = [('IArray_UArray_%s', '', IARRAY_OPS, 'C_IArray', None),
            ('MArray_STUArray_%s_ST', '', MARRAY_OPS, 'C_MArray', 'Kiv::Internal::ST::Monad_ST')]
    if io:
        fams.append(('MArray_IOUArray_%s_IO', 'Data::Array::IO::Internals', MARRAY_OPS, 'C_MArray',
                     'Kiv::Internal::Base::Monad_IO'))
    return fams


def generate(rows, io):
    hpp = ['// Generated by tools/unboxedgen.py from Data/Array/Base/Unboxed.elements: do not edit.',
           '#pragma once', '', '#include <cstdint>', '', '#include "Data/Array/Base/Unboxed.hpp"',
           '#include "Kiv/PrimopWrappers.hpp"']
    for h in sorted({BOX_HEADERS[r.box_module] for r in rows if not r.bits}):
        hpp.append('#include "%s"' % h)
    hpp += ['#include "rts/rts.hpp"', '', 'namespace Data::Array::Base {', '',
            '// The storage of each element type (Note [Unboxed element storage] in Unboxed.hpp).',
            'namespace unboxed::row {']
    for r in rows:
        hpp += row_struct(r)
    hpp += ['}  // namespace unboxed::row', '']
    cpp = ['// Generated by tools/unboxedgen.py from Data/Array/Base/Unboxed.elements: do not edit.',
           '#include "Data/Array/Base/Unboxed.hpp"', '',
           '#include "Data/Array/Base/UnboxedOps.hpp"', '#include "Data/Array/Base/UnboxedFrame.hpp"',
           '#include "Kiv/Internal/Base.hpp"', '#include "Kiv/Internal/ST.hpp"', '',
           'namespace Data::Array::Base {', '']

    for pattern, namespace, ops, con, monad in families(io):
        if namespace:
            hpp += ['}  // namespace Data::Array::Base', '', 'namespace %s {' % namespace, '']
            cpp += ['}  // namespace Data::Array::Base', '', 'namespace %s {' % namespace, '',
                    'namespace unboxed = ::Data::Array::Base::unboxed;', '']
        for r in rows:
            rec = pattern % r.name
            is_io = pattern.endswith('_IO')
            hpp.append('// %s' % rec)
            for op in ops:
                fn = '%s_%s' % (rec, op)
                params = PARAMS[op]
                hpp.append('%s;' % signature(fn, params))
                hpp.append('extern const rts::Ref %s_closure;' % fn)
                if is_io and op == 'newArray_':
                    # One operation in two slots: the IO records' newArray_ writes nothing.
                    body = 'return %s_unsafeNewArray_(%s);' % (rec, call_args(params))
                elif op in COMMON:
                    body = 'return unboxed::%s(%s);' % (op, call_args(params))
                else:
                    body = 'return unboxed::%s<unboxed::row::%s>(%s);' % (op, r.name,
                                                                          call_args(params))
                cpp.append('%s { %s }' % (signature(fn, params), body))
                if is_io and op == 'newArray_':
                    cpp.append('constinit const rts::Ref %s_closure = RTS_FUN(%s_unsafeNewArray_);'
                               % (fn, rec))
                else:
                    cpp.append('constinit const rts::Ref %s_closure = RTS_FUN(%s);' % (fn, fn))
            n = len(ops) + (1 if monad else 0)
            # The boxed fields, then the raw word of the direct entries.
            hpp.append('extern const rts::StaticObj<%d> %s_closure;' % (n + 1, rec))
            hpp.append('extern const rts::Ref %s;' % rec)
            fields = ['KIV_R(%s)' % monad] if monad else []
            for op in ops:
                slot = '%s_%s' % (rec, op)
                if is_io and op == 'newArray_':
                    slot = '%s_unsafeNewArray_' % rec
                fields.append('KIV_F(%s)' % slot)
            entries = '::Data::Array::Base::unboxed::%s_entries<::Data::Array::Base::unboxed::row::%s>' % (
                'iarray' if con == 'C_IArray' else 'marray', r.name)
            cpp.append('KIV_ARRAY_RECORD(%s, %s, %d, (%s), %s);' % (
                rec, con, n, entries, ', '.join(fields)))
            cpp.append('')
        hpp.append('')
        if namespace:
            hpp += ['}  // namespace %s' % namespace, '', 'namespace Data::Array::Base {', '']
            cpp += ['}  // namespace %s' % namespace, '', 'namespace Data::Array::Base {', '']
    hpp += ['}  // namespace Data::Array::Base']
    cpp += ['}  // namespace Data::Array::Base']
    return '\n'.join(hpp) + '\n', '\n'.join(cpp) + '\n'


def main():
    ap = argparse.ArgumentParser(description='unboxed element rows and instance records')
    ap.add_argument('table')
    ap.add_argument('--out', required=True)
    ap.add_argument('--io', action='store_true', help='also the records MArray IOUArray T IO')
    args = ap.parse_args()
    try:
        rows = read_table(args.table)
    except TableError as e:
        sys.exit(str(e))
    hpp, cpp = generate(rows, args.io)
    base = os.path.join(args.out, 'Data', 'Array', 'Base')
    os.makedirs(base, exist_ok=True)
    write_if_changed(os.path.join(base, 'Unboxed.elements.hpp'), hpp)
    write_if_changed(os.path.join(base, 'Unboxed.elements.cpp'), cpp)


if __name__ == '__main__':
    main()
