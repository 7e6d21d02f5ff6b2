#!/usr/bin/env python3
"""Tests of tools/primopgen.py: how rows read, and the faults of a table it refuses."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import primopgen  # noqa: E402


def wrapper(name, type_text, how='=', body='a'):
    return primopgen.Wrapper(name, type_text, how, body, None, '')


class Rows(unittest.TestCase):
    def test_kinds_of_arguments_and_results(self):
        cases = [
            # type, C++ signature, arity
            ('Int# -> Int# -> (# Int#, Int# #)', 'std::tuple<int64_t, int64_t> f(int64_t a, int64_t b)', 2),
            ('MutVar# s a -> State# s -> (# State# s, a #)', 'rts::Ref f(rts::Ref a, rts::World)', 2),
            ('Addr# -> Word8# -> State# s -> State# s', 'void f(rts::Addr a, uint8_t b, rts::World)', 3),
            ('StablePtr# a -> Float#', 'float f(uint64_t a)', 1),
            # An action given to run is a reference, though its type starts with the world token.
            ('(State# s -> (# State# s, a #)) -> State# s -> (# State# s, a #)',
             'rts::Ref f(rts::Ref a, rts::World)', 2),
            ('State# s -> (# State# s, Int#, Word#, a #)',
             'std::tuple<int64_t, uint64_t, rts::Ref> f(rts::World)', 1),
        ]
        for type_text, signature, arity in cases:
            w = wrapper('f', type_text)
            w.cxx = 'f'
            self.assertEqual(w.signature().replace('[[maybe_unused]] ', ''), signature, type_text)
            self.assertEqual(w.arity, arity, type_text)

    def test_served_rows_pass_every_argument_but_the_world_token(self):
        w = wrapper('putMVar#', 'MVar# s a -> a -> State# s -> State# s', '=>', 'rts::put_mvar')
        self.assertEqual(w.definition(),
                         'inline void putMVar_h(rts::Ref a, rts::Ref b, rts::World) '
                         '{ rts::put_mvar(a, b); }')

    def test_loops_replace_longer_names_first(self):
        text = 'for N,NN in 8,x 16,y\nop$N# :: Word$N# -> Word# = $NN\nend\n'
        t = primopgen.parse(text, 't.primops', 't')
        self.assertEqual([(w.name, w.body) for w in t.wrappers], [('op8#', 'x'), ('op16#', 'y')])


class Faults(unittest.TestCase):
    def run_tables(self, *texts):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for i, text in enumerate(texts):
                paths.append(os.path.join(d, 'T%d.primops' % i))
                with open(paths[-1], 'w') as f:
                    f.write(text)
            try:
                primopgen.main(paths + ['--module', 'M', '--out', d, '--base', d])
            except SystemExit as e:
                return str(e.code)
            return None

    def test_refused_tables(self):
        cases = [
            (['x# :: Int# -> Int#\n'], 'T0.primops:1: a row needs'),
            (['x# :: Int# -> Int# { return a;\n'], 'does not end in'),
            (['x# :: Int# = a\n'], 'one to six arguments'),
            (['for N in 8\nx$N# :: Int# -> Int# = a\n'], '`for` without `end`'),
            (['what is this\n'], 'cannot read line'),
            (['x# :: Int# -> Int# = a\n', 'x# :: Int# -> Int# = b\n'], 'x# is in'),
        ]
        for texts, message in cases:
            refusal = self.run_tables(*texts)
            self.assertIsNotNone(refusal, texts)
            self.assertIn(message, refusal, texts)


if __name__ == '__main__':
    unittest.main()
