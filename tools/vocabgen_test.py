#!/usr/bin/env python3
"""Checks that tools/vocabgen.py reports a faulty vocabulary table by file and line, and names
entries by docs/NAMING.md."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocabgen  # noqa: E402


class Faults(unittest.TestCase):
    def fails(self, text, *words):
        with self.assertRaises(vocabgen.TableError) as caught:
            vocabgen.parse(text, 'v.vocab')
        message = str(caught.exception)
        for w in ('v.vocab:2',) + words:
            self.assertIn(w, message)

    def test_faults(self):
        ok = 'abbr abbr element Strict.Elements\n'
        self.fails(ok + 'x x element\n', 'ENTRY MARKUP KIND MODULES')
        self.fails(ok + 'x x widget Strict.Elements\n', "unknown kind 'widget'")
        self.fails(ok + 'x x element Loose.Elements\n', "unknown module 'Loose.Elements'")
        self.fails(ok + 'x x string Strict.Elements\n', 'belongs to an .Attributes module')
        self.fails(ok + 'abbr b element Strict.Elements\n', 'in Strict.Elements already (line 1)')
        self.fails(ok + '1x x element Strict.Elements\n', "'1x' is not a name")
        self.fails(ok + 'x a"b element Strict.Elements\n', 'is not an element')

    def test_rows(self):
        rows = vocabgen.parse('-- a comment\nthediv div element Strict.Elements  -- a note\n'
                              'delete del element Strict.Elements,Frameset.Elements\n'
                              'http-x http-x string Strict.Attributes\n'.replace(
                                  'http-x http-x', 'httpequiv http-equiv'), 'v.vocab')
        self.assertEqual([(r.module, r.name, r.cxx, r.markup, r.kind) for r in rows], [
            ('Strict.Elements', 'thediv', 'thediv', 'div', 'element'),
            ('Strict.Elements', 'delete', 'delete_', 'del', 'element'),
            ('Frameset.Elements', 'delete', 'delete_', 'del', 'element'),
            ('Strict.Attributes', 'httpequiv', 'httpequiv', 'http-equiv', 'string')])
        self.assertEqual(rows[1].reference(), '::Text::XHtml::Strict::Elements::delete_closure')


if __name__ == '__main__':
    unittest.main()
