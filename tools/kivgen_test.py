#!/usr/bin/env python3
"""Tests of kivgen.py on faulty tables: each fault is reported with its file and line, never as a
Python traceback, and nothing is generated from a table with a fault."""

import os
import subprocess
import sys
import tempfile
import unittest

KIVGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'kivgen.py')
HEAD = 'package test\nmodule Test.M\n'


def run(tables, meta=False):
    """Runs kivgen over the given tables ({file name: text}); gives (status, stderr, out dir)."""
    tmp = tempfile.mkdtemp()
    paths = []
    for name, text in tables.items():
        paths.append(os.path.join(tmp, name))
        with open(paths[-1], 'w') as f:
            f.write(text)
    out = os.path.join(tmp, 'gen')
    args = [sys.executable, KIVGEN] + (['--meta', 'lib'] if meta else []) + paths + [
        '--out', out, '--base', tmp]
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stderr, out, tmp


class Faults(unittest.TestCase):
    def test_each_fault_names_file_and_line(self):
        cases = [
            # (table after the two head lines, the line reported, the message)
            ('data T = A Int | B (Maybe Int\n', 3, 'unbalanced parenthesis: `(` is never closed: '
             '(Maybe Int'),
            ('data T = A Int) | B\n', 3,
             'unbalanced parenthesis: `)` closes nothing: ...data T = A Int)'),
            ('data T (a :: K = A a\n', 3,
             'unbalanced parenthesis: `(` is never closed: (a :: K = A a'),
            ('data T = A\n  | B (List\n  (Maybe a)\n', 3,
             'unbalanced parenthesis: `(` is never closed: (List (Maybe a)'),
            ('meta type X :: TYPE (IntRep\n', 3,
             'unbalanced parenthesis: `(` is never closed: (IntRep'),
            ('data T = A Int | B\n\ndata U = C | A\n', 5,
             'constructor A declared twice (first on line 3)'),
            ('data T = A\ndata T = B\n', 4, 'type T declared twice (first on line 3)'),
            ('data T = K# Int | K_h\n', 3, 'constructor K_h has the C++ name K_h of K# (first on '
             'line 3)'),
            ('datum T = A\n', 3, 'cannot read line: datum T = A'),
            ('data T = Int :+ Int Int\n', 3, 'an infix constructor has one field on each side: :+'),
            ('infixl 10 :+\n', 3, 'a fixity needs a precedence 0..9 and operators: infixl 10 :+'),
            ('instance Eq Int\n', 3, 'an instance needs a class, a type and a record: '
             'instance Eq Int'),
            ('instance Eq Maybe Int r\n', 3, 'an instance names one type (parenthesise an '
             'application): instance Eq Maybe Int r'),
            ('data T = A | B\nmirror U rts::ClosureType\n', 4,
             'mirror of U, which this table does not declare'),
            ('mirror T\n', 3, 'a mirror names a type and a C++ enumeration: mirror T'),
            ('private class C a = C:C a\n', 3, 'cannot read line: private class C a = C:C a'),
        ]
        for body, line, message in cases:
            with self.subTest(body=body):
                status, err, out, tmp = run({'T.data': HEAD + body})
                self.assertEqual(status, 1)
                self.assertNotIn('Traceback', err)
                self.assertEqual(err.strip(), 'kivgen: %s:%d: %s' % (
                    os.path.join(tmp, 'T.data'), line, message))
                self.assertFalse(os.path.exists(os.path.join(out, 'T.data.hpp')))

    def test_a_constructor_in_two_tables_of_one_module_is_refused_by_the_library_run(self):
        tables = {'A.data': HEAD + 'data T = K\n', 'B.data': HEAD + '\ndata U = K Int\n'}
        status, err, _, _ = run(tables, meta=True)
        self.assertEqual(status, 1)
        self.assertNotIn('Traceback', err)
        self.assertEqual(err.strip(),
                         "kivgen: B.data:4: 'K declared twice in module Test.M (first at A.data:3)")

    def test_derivings_the_generator_cannot_write_are_refused(self):
        cases = [
            ('data F a = F (a -> a)\nderiving F Generic1\n',
             'Generic1 of F: a field of type a -> a (only a, f a and types without a)'),
            ('data T = T Int\nderiving T Generic1\n', 'Generic1 needs a type with a parameter: T'),
            ('data T a = T (Maybe a)\nderiving T Read\n',
             'no Read record for a field of type Maybe a (add an `instance` line)'),
            ('data T = T Int\nderiving T Functor\n', 'Functor needs a type with a parameter: T'),
            ('data T a = T a\nderiving T Foldable Traversable\n',
             'deriving Traversable needs Functor and Foldable: T'),
            ('data T a = T (Either a Int)\nderiving T Functor\n',
             'Functor, Foldable and Traversable of T: a field of type Either a Int (only a, a List '
             'or Maybe of such, or a type of this table deriving them over a)'),
            ('data U a = U a\ndata T a = T (U a)\nderiving T Functor\n',
             'Functor, Foldable and Traversable of T: a field of type U a (only a, a List '
             'or Maybe of such, or a type of this table deriving them over a)'),
            ('data T = A Int | B Char\nfields A x\nfields B x\nselectors T\n',
             'field x of T has two types: Int in A and Char in B'),
            ('data T = A Int\nfields A x y\nselectors T\n', 'A has 1 fields, 2 names'),
            ('data T = A Int\nselectors T\n', 'selectors of T, which has no `fields` line'),
            ('data T = A Int\nselectors U\n', 'selectors of an unknown type U'),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                status, err, _, _ = run({'T.data': HEAD + body})
                self.assertEqual(status, 1)
                self.assertNotIn('Traceback', err)
                self.assertEqual(err.strip(), 'kivgen: T.data: ' + message)

    def test_selectors_and_traversals_are_written_for_the_types_that_ask(self):
        body = ('data T a = A a (List a) Int# | B a (Maybe a) | C\n'
                'fields A x xs n\nfields B x m\nselectors T\n'
                'deriving T Functor Foldable Traversable\n')
        status, err, out, _ = run({'T.data': HEAD + body})
        self.assertEqual((status, err), (0, ''))
        with open(os.path.join(out, 'T.data.hpp')) as f:
            header = f.read()
        for line in ('rts::Ref x(rts::Ref x);', 'rts::Ref xs(rts::Ref x);', 'rts::Ref n(rts::Ref x);',
                     'extern const rts::Ref Functor_T;', 'extern const rts::Ref Traversable_T;'):
            self.assertIn(line, header)
        with open(os.path.join(out, 'T.data.cpp')) as f:
            source = f.read()
        # x is A's first field and B's; n comes boxed; C lacks both.
        self.assertIn('case A_con:\n      return rts::field(x.obj(), 0);', source)
        self.assertIn('case B_con:\n      return rts::field(x.obj(), 0);', source)
        self.assertIn('Kiv::Types::I_h(rts::narrow_field<int64_t>(x.obj(), 2))', source)
        self.assertIn('record_selector_failure<x_field_name>', source)

    def test_a_sound_table_still_generates(self):
        status, err, out, _ = run({'T.data': HEAD + 'data T = A | B (Maybe (List Int)) Int#\n'})
        self.assertEqual((status, err), (0, ''))
        with open(os.path.join(out, 'T.data.hpp')) as f:
            self.assertIn('inline rts::Ref B(rts::Ref x0, int64_t x1) {', f.read())

    def test_a_private_type_has_objects_and_no_metadata(self):
        status, err, out, _ = run({'T.data': HEAD + 'data T = A\nprivate data P = P Int Addr#\n'})
        self.assertEqual((status, err), (0, ''))
        with open(os.path.join(out, 'T.data.hpp')) as f:
            header = f.read()
        self.assertIn('P_info;', header)
        self.assertIn('S_tcT_closure;', header)
        self.assertNotIn('S_tcP', header)

if __name__ == '__main__':
    unittest.main()
