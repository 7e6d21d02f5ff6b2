"""kivtable: reading the tables of data types (the syntax is in the docstring of kivgen.py).

The generator's emitters (kivgen.py, kivmeta.py, kivderive.py) share this reader: names of the
language spelt in C++, the raw machine types, and the table's types, constructors and modules.
It is also the one module the other generators (primopgen.py, unboxedgen.py) import: the C++
spelling of names, the raw types and how a generated file is written live here alone.
"""

import os
import re


# ---- Names ----------------------------------------------------------------------------------------

OPERATOR_CHARS = {
    '#': 'hash', '$': 'dollar', '!': 'bang', '%': 'percent', '&': 'amp', '*': 'star', '+': 'plus',
    '.': 'dot', '/': 'slash', '<': 'lt', '=': 'eq', '>': 'gt', '?': 'query', '@': 'at',
    '\\': 'backslash', '^': 'caret', '|': 'bar', '-': 'minus', '~': 'tilde', ':': 'colon',
}
INNER_CHARS = dict(OPERATOR_CHARS, **{'#': 'h', "'": 'p', '$': 'S', '(': 'lparen',
                                      ')': 'rparen', ',': 'comma', '[': 'lbrack', ']': 'rbrack'})
CXX_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq'''.split()) | {'EOF'}   # and the C library's macro EOF


def special_name(name):
    """Names made only of brackets, parentheses, commas and hashes."""
    if name == '[]':
        return 'Nil'
    if name == '()':
        return 'Unit'
    if name == '(##)':
        return 'UnboxedUnit'
    m = re.fullmatch(r'\((,+)\)', name)
    if m:
        return 'Tuple%d' % (len(m.group(1)) + 1)
    m = re.fullmatch(r'\(#(,+)#\)', name)
    if m:
        return 'UnboxedTuple%d' % (len(m.group(1)) + 1)
    return None


def is_operator(name):
    return name != '' and all(c in OPERATOR_CHARS for c in name)


def cxx_name(name):
    """The C++ spelling of a name of the language (docs/NAMING.md)."""
    s = special_name(name)
    if s:
        return s
    if name.startswith('C:') and re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', name[2:]):
        return 'C_' + name[2:]
    if is_operator(name):
        return 'op_' + '_'.join(OPERATOR_CHARS[c] for c in name)
    # A prefix followed by a name that the rules above rename: `$tc'[]`, `$tc':`, `$tc'C:Eq`.
    m = re.fullmatch(r"(\$tc'|\$tc|\$p[0-9]+|\$b|\$m|\$W)(.+)", name)
    if m and (special_name(m.group(2)) or is_operator(m.group(2)) or
              re.fullmatch(r'C:[A-Za-z_][A-Za-z0-9_]*', m.group(2))):
        return cxx_name(m.group(1)).rstrip('_') + '_' + cxx_name(m.group(2))
    out = []
    for i, c in enumerate(name):
        if c.isalnum() or c == '_':
            out.append(c)
        elif c == '$' and i == 0:
            out.append('S_')
        else:
            out.append('_' + INNER_CHARS[c] + '_')
    s = re.sub('_+', '_', ''.join(out))
    if s.endswith('_') and not name.endswith('_'):
        s = s[:-1]
    if s in CXX_KEYWORDS:
        s += '_'
    return s


# ---- Raw types ------------------------------------------------------------------------------------

RAW_TYPES = {
    'Int#': 'int64_t', 'Word#': 'uint64_t', 'Char#': 'uint64_t', 'Addr#': 'rts::Addr',
    'Float#': 'float', 'Double#': 'double', 'StablePtr#': 'uint64_t',
    'Int8#': 'int8_t', 'Int16#': 'int16_t', 'Int32#': 'int32_t', 'Int64#': 'int64_t',
    'Word8#': 'uint8_t', 'Word16#': 'uint16_t', 'Word32#': 'uint32_t', 'Word64#': 'uint64_t',
}

# Types whose values take no room at run time: the evidence inside `~`, `~~` and `Coercible`.
ZERO_WIDTH_TYPES = {'~#', '~R#', '~P#'}

# ---- The table ------------------------------------------------------------------------------------


class TableError(Exception):
    """A fault of a table, reported as `path:line: message` without a traceback."""

    def __init__(self, message, path=None, line=None):
        super().__init__(message)
        self.message, self.path, self.line = message, path, line

    def __str__(self):
        where = ''.join('%s:' % x for x in (self.path, self.line) if x is not None)
        return (where + ' ' if where else '') + self.message


class Field:
    def __init__(self, type_, strict):
        self.type = type_          # a type expression: a string or a list (an application)
        self.strict = strict

    @property
    def head(self):
        t = self.type
        while not isinstance(t, str):   # a function type whose argument is itself a function
            t = t[0]
        return t

    @property
    def raw(self):
        # `StablePtr# a` is raw like `StablePtr#`: the argument is for the type, not the word.
        return self.head in RAW_TYPES and (isinstance(self.type, str) or self.type[0] == self.head)

    @property
    def zero_width(self):
        return self.head in ZERO_WIDTH_TYPES

    @property
    def cxx_type(self):
        return RAW_TYPES[self.head] if self.raw else 'rts::Ref'


class Con:
    def __init__(self, name, fields, index, data):
        self.name = name
        self.declared = fields      # as declared, evidence included
        self.fields = [f for f in fields if not f.zero_width]   # what the object stores
        self.index = index          # counted from 0
        self.data = data
        self.cxx = cxx_name(name)
        self.infix = False          # declared between its two fields: `a :+ b`

    @property
    def tag(self):
        return self.index + 1 if self.index < 6 else 7

    @property
    def ptrs(self):
        return sum(1 for f in self.fields if not f.raw)

    @property
    def nptrs(self):
        return len(self.fields) - self.ptrs

    def slots(self):
        """Payload slot of each declared field: references first, then raw fields."""
        p, n, out = 0, self.ptrs, []
        for f in self.fields:
            if f.raw:
                out.append(n)
                n += 1
            else:
                out.append(p)
                p += 1
        return out


class Data:
    def __init__(self, name, params, module):
        self.name = name
        self.params = params        # parameter names
        self.param_kinds = {}       # parameter name -> kind text, where the table gives one
        self.result_kind = None     # kind text after `::` in the head, where the table gives one
        self.module = module
        self.cons = []
        self.is_class = False
        self.meta_only = False      # records only, no run-time objects (`meta data`, `meta class`)
        self.private = False        # run-time objects only, no records (`private data`)
        self.ctuple = False         # a constraint tuple: also an instance and superclass selectors
        self.explicit_kind = None   # `meta type`: the kind text of a type without constructors
        self.line = ''
        self.lineno = None          # where the table declares it

    @property
    def enumeration(self):
        return all(not c.declared for c in self.cons)


class Module:
    def __init__(self):
        self.package = None
        self.name = None
        self.namespace = None
        self.datas = []
        self.path = ''
        self.module_record = '$trModule'   # the name of the module's record
        self.other_modules = []            # `modules`: records of modules without a table of their own
        self.kinds = {}                    # `meta kind`: record name ('K or T) -> kind text
        self.fingerprints = {}             # `fingerprint`: record name -> (high, low)
        self.shared_kinds = []             # `shared-kind`: (record name, kind text)
        self.external = False              # a table of another library (`--uses`): looked up only
        self.derivings = []                # `deriving T C1 C2 ..`: (type name, [class names])
        self.field_names = {}              # `fields K f1 f2 ..`: constructor name -> field names
        self.instances = {}                # `instance C T expr`: (class, type) -> C++ record
        self.fixities = {}                 # `infixl 6 :+`: operator -> (associativity, precedence)
        self.selectors = []                # `selectors T ..`: types whose field selectors are made
        self.headers = []                  # `include H`: headers the generated header includes
        self.mirrors = {}                  # `mirror T E`: type name -> C++ enumeration it mirrors
        self.mirror_lines = {}             # type name -> the line of its `mirror`

    @property
    def runtime_datas(self):
        return [d for d in self.datas if not d.meta_only]


def tokenize(text):
    return re.findall(r'\(#,*#\)|\(##\)|\(,+\)|\(\)|\[\]|\([^\sA-Za-z0-9_()\[\]]+\)|[()]|!|[^\s()!]+',
                      text)


def parse_type(tokens, i):
    """One atomic type at tokens[i]: a name or a parenthesised application.  Returns (type, next)."""
    t = tokens[i]
    if t == '(':
        parts = []
        i += 1
        while i < len(tokens) and tokens[i] != ')':
            part, i = parse_type(tokens, i)
            parts.append(part)
        if i == len(tokens):
            raise TableError('unbalanced parenthesis: a field type is never closed')
        if not parts:
            raise TableError('empty parentheses in a field type')
        return (parts if len(parts) > 1 else parts[0]), i + 1
    if t == ')':
        raise TableError('unbalanced parenthesis: `)` closes nothing')
    return t, i + 1


def check_brackets(line):
    """Refuses a declaration whose parentheses do not balance, showing where."""
    opened = []
    for col, c in enumerate(line):
        if c == '(':
            opened.append(col)
        elif c == ')':
            if not opened:
                raise TableError('unbalanced parenthesis: `)` closes nothing: ...%s' %
                                 line[max(0, col - 24):col + 1])
            opened.pop()
    if opened:
        raise TableError('unbalanced parenthesis: `(` is never closed: %s' %
                         line[opened[-1]:opened[-1] + 24])


def is_con_operator(token):
    """An operator that names a constructor: it starts with ':'."""
    return token.startswith(':') and is_operator(token)


def parse_con(tokens, index, data):
    # An infix constructor between its two fields: `a :+ b`, `!Int :% !Int`.
    i = 1 if tokens and tokens[0] == '!' else 0
    if i < len(tokens) and not is_con_operator(tokens[i]):
        try:
            left, j = parse_type(tokens, i)
        except TableError:
            j = None
        if j is not None and j < len(tokens) and is_con_operator(tokens[j]):
            rest = parse_con([tokens[j]] + tokens[j + 1:], index, data)
            if len(rest.declared) != 1:
                raise TableError('an infix constructor has one field on each side: %s' % tokens[j])
            con = Con(tokens[j], [Field(left, i == 1)] + rest.declared, index, data)
            con.infix = True
            return con
    name = tokens[0]
    if re.fullmatch(r'\([^\sA-Za-z0-9_()\[\],#]+\)', name):   # (:) is the operator :
        name = name[1:-1]
    fields, i = [], 1
    while i < len(tokens):
        strict = tokens[i] == '!'
        if strict:
            i += 1
        t, i = parse_type(tokens, i)
        fields.append(Field(t, strict))
    return Con(name, fields, index, data)


def logical_lines(text):
    """The declarations of a table as (line number, text), continuation lines joined."""
    lines = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = re.sub(r'(^|\s)--(\s.*)?$', '', raw).rstrip()
        if not line.strip():
            continue
        if line[0].isspace() and lines:
            lines[-1][1] += ' ' + line.strip()
        else:
            lines.append([number, line.strip()])
    return [tuple(l) for l in lines]


def split_head(head):
    """`T (a :: K) b :: R` -> ('T', [('a', 'K'), ('b', None)], 'R')."""
    head = head.strip()
    m = re.match(r'\S+', head)
    name, i, params, result = m.group(0), m.end(), [], None
    while i < len(head):
        if head[i].isspace():
            i += 1
        elif head.startswith('::', i):
            result = head[i + 2:].strip()
            break
        elif head[i] == '(':
            depth, j = 0, i
            while True:
                depth += {'(': 1, ')': -1}.get(head[j], 0)
                if depth == 0:
                    break
                j += 1
            var, _, kind = head[i + 1:j].partition('::')
            params.append((var.strip(), kind.strip()))
            i = j + 1
        else:
            m = re.compile(r'\S+').match(head, i)
            params.append((m.group(0), None))
            i = m.end()
    return name, params, result


def parse_data_line(rest, m, line=''):
    head, body = (re.split(r'\s=\s', rest, maxsplit=1) + [''])[:2]
    name, params, result = split_head(head)
    d = Data(name, [p for p, _ in params], m)
    d.param_kinds = {p: k for p, k in params if k}
    d.result_kind = result
    d.line = line
    if body.strip():
        alternatives = re.split(r'\s\|\s', ' ' + body.strip() + ' ')
        for k, alt in enumerate(a.strip() for a in alternatives):
            d.cons.append(parse_con(tokenize(alt), k, d))
    m.datas.append(d)
    return d


def unboxed_rep_list(reps):
    """The promoted list of representations `'[r1, .., rN]`, written with `':` and `'[]`."""
    out = "('[] RuntimeRep)"
    for r in reversed(reps):
        out = "(': RuntimeRep %s %s)" % (r, out)
    return out


def expand_family(word, rest, m):
    """The families `tuples`, `unboxed-tuples` and `ctuples` as the lines they stand for."""
    lo, hi = (int(x) for x in rest.split())
    for n in range(lo, hi + 1):
        vs = ['a%d' % i for i in range(1, n + 1)]
        if word == 'tuples':
            # data TupleN a1 .. aN = (,...,) a1 .. aN
            parse_data_line('Tuple%d %s = (%s) %s' % (n, ' '.join(vs), ',' * (n - 1), ' '.join(vs)), m)
        elif word == 'unboxed-tuples':
            # Unit#, Solo# and TupleN#: component i has any representation ri; the tuple's is the
            # list of them.  Metadata only.
            name, con = {0: ('Unit#', '(##)'), 1: ('Solo#', 'MkSolo#')}.get(
                n, ('Tuple%d#' % n, '(#%s#)' % (',' * (n - 1))))
            reps = ['r'] if n == 1 else ['r%d' % i for i in range(1, n + 1)]
            vs = ['a'] if n == 1 else vs
            params = ' '.join('(%s :: TYPE %s)' % (v, r) for v, r in zip(vs, reps))
            d = parse_data_line("%s %s :: TYPE ('TupleRep %s) = %s %s" % (
                name, params, unboxed_rep_list(reps), con, ' '.join(vs)), m)
            d.meta_only = True
        else:
            # ctuples: class CUnit = CUnit, class CSolo a = CSolo a, class CTupleN c1 .. cN, every
            # parameter a constraint.
            name = {0: 'CUnit', 1: 'CSolo'}.get(n, 'CTuple%d' % n)
            vs = ['a'] if n == 1 else ['c%d' % i for i in range(1, n + 1)]
            d = parse_data_line('%s %s = %s %s' % (
                name, ' '.join('(%s :: Constraint)' % v for v in vs), name, ' '.join(vs)), m)
            d.is_class = d.ctuple = True


def parse_meta_line(rest, m, line):
    """`meta data`, `meta class`, `meta type T :: K` and `meta kind NAME :: K`."""
    word, _, rest = rest.strip().partition(' ')
    if word in ('data', 'class'):
        d = parse_data_line(rest, m, line)
        d.meta_only, d.is_class = True, word == 'class'
    elif word in ('type', 'kind'):
        name, sep, kind = rest.partition(' :: ')
        if not sep:
            raise TableError('`meta %s` needs `:: KIND`: %s' % (word, line))
        if word == 'kind':
            m.kinds[name.strip()] = kind.strip()
        else:
            d = Data(name.strip(), [], m)
            d.meta_only, d.explicit_kind, d.line = True, kind.strip(), line
            m.datas.append(d)
    else:
        raise TableError('cannot read line: %s' % line)


def parse(text, path=''):
    m = Module()
    m.path = path
    for number, line in logical_lines(text):
        try:
            check_brackets(line)
            before = len(m.datas)
            parse_line(m, line, path)
            for d in m.datas[before:]:
                d.lineno = number
            for name in m.mirrors:
                m.mirror_lines.setdefault(name, number)
        except TableError as e:
            raise TableError(e.message, path, number) from None
    if not m.package or not m.name:
        raise TableError('a table needs its package and module', path)
    if not m.namespace:
        m.namespace = m.name.replace('.', '::')
    check_unique(m)
    types = {d.name for d in m.runtime_datas}
    for name in m.mirrors:
        if name not in types:
            raise TableError('mirror of %s, which this table does not declare' % name, path,
                             m.mirror_lines[name])
    return m


def check_unique(m):
    """Refuses two types, or two constructors, of one table with the same name or C++ name."""
    seen = {}
    for d in m.datas:
        names = [('type', d.name, cxx_name(d.name))] + [('constructor', c.name, c.cxx) for c in d.cons]
        for what, name, cxx in names:
            first = seen.setdefault((what, cxx), (name, d.lineno))
            if first[1] != d.lineno or first[0] != name:
                same = 'declared twice' if first[0] == name else 'has the C++ name %s of %s' % (
                    cxx, first[0])
                raise TableError('%s %s %s (first on line %s)' % (what, name, same, first[1]),
                                 m.path, d.lineno)


def parse_line(m, line, path):
    """One declaration of a table (a logical line) into the module."""
    word, _, rest = line.partition(' ')
    if word == 'package':
        m.package = rest.strip()
    elif word == 'module':
        m.name = rest.strip()
    elif word == 'namespace':
        m.namespace = rest.strip()
    elif word in ('tuples', 'unboxed-tuples', 'ctuples'):
        expand_family(word, rest, m)
    elif word == 'data':
        parse_data_line(rest, m, line)
    elif word == 'class':
        # class Eq a = C:Eq (a -> a -> Bool) (a -> a -> Bool): the class's record constructor and
        # its fields, superclass records first.
        parse_data_line(rest, m, line).is_class = True
    elif word == 'meta':
        parse_meta_line(rest, m, line)
    elif word == 'private':
        # private data Known = Known Record Names Addr#: a library's own objects, never seen as
        # values of the language, so without type metadata.
        kind, _, data = rest.partition(' ')
        if kind != 'data':
            raise TableError('cannot read line: %s' % line)
        parse_data_line(data, m, line).private = True
    elif word == 'module-record':
        m.module_record = rest.strip()
    elif word == 'modules':
        m.other_modules += rest.split()
    elif word == 'fingerprint':
        name, hi, lo = rest.split()
        m.fingerprints[name] = (int(hi, 16), int(lo, 16))
    elif word == 'deriving':
        name, *classes = rest.split()
        m.derivings.append((name, classes))
    elif word == 'fields':
        con, *names = rest.split()
        m.field_names[con] = names
    elif word in ('infixl', 'infixr', 'infix'):
        prec, *ops = rest.split()
        if not prec.isdigit() or int(prec) > 9 or not ops:
            raise TableError('a fixity needs a precedence 0..9 and operators: %s' % line)
        assoc = {'infixl': 'LeftAssociative', 'infixr': 'RightAssociative',
                 'infix': 'NotAssociative'}[word]
        for op in ops:
            m.fixities[op.strip('()')] = (assoc, int(prec))
    elif word == 'instance':
        m.instances[instance_key(rest, line)] = rest.split()[-1]
    elif word == 'selectors':
        m.selectors += rest.split()
    elif word == 'include':
        m.headers.append(rest.strip())
    elif word == 'mirror':
        names = rest.split()
        if len(names) != 2:
            raise TableError('a mirror names a type and a C++ enumeration: %s' % line)
        m.mirrors[names[0]] = names[1]
    elif word == 'shared-kind':
        name, _, kind = rest.partition(' = ')
        m.shared_kinds.append((name.strip(), kind.strip()))
    else:
        raise TableError('cannot read line: %s' % line)


def instance_key(rest, line):
    """`instance C TYPE RECORD`: (C, the type's text as field types are written), where TYPE is one
    name or an application in parentheses, `instance Eq (Maybe (FunPtr a)) r`."""
    words = rest.split()
    if len(words) < 3:
        raise TableError('an instance needs a class, a type and a record: %s' % line)
    tokens = tokenize(' '.join(words[1:-1]))
    type_, end = parse_type(tokens, 0)
    if end != len(tokens):
        raise TableError('an instance names one type (parenthesise an application): %s' % line)
    return words[0], instance_text(type_)


def instance_text(t):
    """A type's text as kivderive.type_text writes it: `Maybe (FunPtr a)`."""
    return t if isinstance(t, str) else ' '.join(
        x if isinstance(x, str) else '(%s)' % instance_text(x) for x in t)


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


# ---- Output ---------------------------------------------------------------------------------------


def write_if_changed(path, text):
    """Writes `text` to `path` unless it already holds it, so the build recompiles nothing."""
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, 'w') as f:
            f.write(text)
