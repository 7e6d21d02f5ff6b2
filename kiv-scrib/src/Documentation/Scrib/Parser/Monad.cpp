// Module Documentation.Scrib.Parser.Monad: values, running, the combinators.  The primitive
// parsers are in Monad/Primitives.cpp.
#include "Documentation/Scrib/Parser/Monad.hpp"

#include <algorithm>

#include "Kiv/CString.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser::Monad {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace InternalText = ::Kiv::Internal::Text;
namespace Unicode = ::Kiv::Internal::Unicode;

// ---- Characters ---------------------------------------------------------------------------------

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Only ASCII hex digits count.
bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
// ASCII takes the fast path. Beyond it, general_category is zero-based, so subtracting one from
// OtherLetter's constructor number covers every category up to and including OtherLetter.
bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return Unicode::general_category(c) <= int(Unicode::OtherLetter_con) - 1;
}
// Beyond ASCII this accepts a letter category or one from DecimalNumber through OtherNumber, with
// the same shift by one as is_letter.
bool is_alpha_num(char32_t c) {
  if (c < 0x80) return is_letter(c) || is_digit(c);
  int k = Unicode::general_category(c);
  return k <= int(Unicode::OtherLetter_con) - 1 ||
         (k >= int(Unicode::DecimalNumber_con) - 1 && k <= int(Unicode::OtherNumber_con) - 1);
}

// The characters are wrapped in double quotes, with showLitString escaping them. So shown(U"\n")
// gives four characters: a quote, a backslash, n and a quote.
std::u32string shown(std::u32string_view chars) {
  Ref quote = Show::char_box('"');
  Ref text = KT::op_colon(
      quote, Show::showLitString(kiv::make_string(chars), KT::op_colon(quote, KT::Nil)));
  return kiv::to_u32string(text);
}

namespace {

inline Ref text_of(std::u32string_view s) { return kiv::make_string(s); }
using ::Kiv::CString::lit;
// The text of a message of any kind: each kind keeps it in the same place.
inline Ref message_text(Ref m) {
  // The static_assert guarantees that all four message kinds keep their text in one slot, so a
  // single field read serves any kind without a switch.
  static_assert(SysUnExpect_slot[0] == Message_slot[0] && UnExpect_slot[0] == Message_slot[0] &&
                Expect_slot[0] == Message_slot[0]);
  return rts::field(m.obj(), Message_slot[0]);
}
// An error is known when its message list is not empty; unknown_error builds the ones that are not
// known.
inline bool known(Ref error) { return ParseError_field<1>(rts::eval(error)).tag() != KT::Nil_con; }

}  // namespace

// ---- Types and selectors ------------------------------------------------------------------------

Ref S_WSourcePos(Ref name, Ref line, Ref column) {
  // Line and column are stored unboxed, so the boxed arguments are unwrapped here and sourceLine
  // and sourceColumn box them again.
  return SourcePos(name, KT::unbox_int(line), KT::unbox_int(column));
}
Ref sourceName(Ref pos) { return rts::eval(SourcePos_field<0>(rts::eval(pos))); }
Ref sourceLine(Ref pos) { return KT::I_h(SourcePos_field<1>(rts::eval(pos))); }
Ref sourceColumn(Ref pos) { return KT::I_h(SourcePos_field<2>(rts::eval(pos))); }

namespace {
// The starting position is built once, on first use, through a static thunk.
Ref initial_pos() { return SourcePos(lit("<scrib>"), 1, 1); }
constinit rts::StaticThunk initialPos_closure = rts::static_thunk<initial_pos>();
}  // namespace
constinit const Ref initialPos = RTS_UNTAGGED(initialPos_closure);

namespace {
std::u32string pos_text(Ref pos) {
  std::u32string name = kiv::to_u32string(sourceName(pos));
  std::string where = "(line " + std::to_string(SourcePos_field<1>(rts::eval(pos))) + ", column " +
                      std::to_string(SourcePos_field<2>(rts::eval(pos))) + ")";
  std::u32string out = name.empty() ? U"" : shown(name) + U" ";
  // The position part is ASCII, so widening each char is enough.
  for (char c : where) out.push_back(char32_t(c));
  return out;
}
}  // namespace

Ref Show_SourcePos_show(Ref pos) { return text_of(pos_text(pos)); }
// The precedence is ignored, so a position is never parenthesised.
Ref Show_SourcePos_showsPrec(Ref, Ref pos, Ref s) {
  return ::Kiv::Internal::List::op_plus_plus(Show_SourcePos_show(pos), s);
}
namespace {
Ref shows_pos(Ref pos, Ref s) { return Show_SourcePos_showsPrec(KT::I_h(0), pos, s); }
}  // namespace
Ref Show_SourcePos_showList(Ref xs, Ref s) { return Show::showList__(RTS_FUN(shows_pos), xs, s); }

Ref errorPos(Ref error) { return rts::eval(ParseError_field<0>(rts::eval(error))); }
Ref errorMessages(Ref error) { return rts::eval(ParseError_field<1>(rts::eval(error))); }
Ref messageString(Ref message) { return rts::eval(message_text(rts::eval(message))); }

namespace {
// Positions are compared by line, then column.
int compare_pos(Ref a, Ref b) {
  int64_t la = SourcePos_field<1>(rts::eval(a)), lb = SourcePos_field<1>(rts::eval(b));
  if (la != lb) return la < lb ? -1 : 1;
  int64_t ca = SourcePos_field<2>(rts::eval(a)), cb = SourcePos_field<2>(rts::eval(b));
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}
// The messages of a, then those of b (b's cells shared).
Ref join_messages(Ref a, Ref b) {
  // a's spine is collected first and then consed onto b back to front. This keeps a's order, and
  // only a's cells are copied.
  kiv::RefVector firsts;
  for (Ref c = rts::eval(a); c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c)))
    firsts.push_back(KT::op_colon_field<0>(c));
  Ref out = b;
  for (size_t i = firsts.size(); i-- > 0;) out = KT::op_colon(firsts[i], out);
  return out;
}
}  // namespace

Ref mergeError(Ref e1, Ref e2) {
  // An error with messages beats one without, whatever the positions. Otherwise the later position
  // wins, and at equal positions the messages are joined, e1's first. Example: e1 at (1, 5) and e2
  // at (1, 3), both with messages, gives e1 unchanged.
  bool k1 = known(e1), k2 = known(e2);
  if (!k2 && k1) return e1;
  if (!k1 && k2) return e2;
  Ref p1 = errorPos(e1), p2 = errorPos(e2);
  int c = compare_pos(p1, p2);
  if (c > 0) return e1;
  if (c < 0) return e2;
  return ParseError(p1, join_messages(errorMessages(e1), errorMessages(e2)));
}

namespace {

std::u32string render_error(Ref error) {
  std::u32string out = pos_text(errorPos(error)) + U":";
  // The texts of each kind, in order, empty ones left out and repeated ones written once.
  std::vector<std::u32string> kinds[4];
  bool sys_unexpect = false;
  std::u32string first_sys;
  for (Ref c = errorMessages(error); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    Ref m = rts::eval(KT::op_colon_field<0>(c));
    unsigned k = rts::con_number(m);
    std::u32string text = kiv::to_u32string(message_text(m));
    // Only the first SysUnExpect text is kept, even when it is empty; the flag records that one
    // was seen at all.
    if (k == SysUnExpect_con && !sys_unexpect) {
      sys_unexpect = true;
      first_sys = text;
    }
    auto& texts = kinds[k - 1];
    // Empty texts and repeats are dropped, so an expectation reported by several alternatives is
    // written once.
    if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end())
      texts.push_back(text);
  }
  // With no message text at all and no SysUnExpect, the error renders as unknown.
  if (!sys_unexpect && kinds[1].empty() && kinds[2].empty() && kinds[3].empty() &&
      kinds[0].empty()) {
    return out + U"\nunknown parse error";
  }
  // Texts are joined with ", " and a final " or ", so three texts a, b and c give "a, b or c".
  auto or_list = [](const std::vector<std::u32string>& texts) {
    std::u32string s;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) s += i + 1 == texts.size() ? U" or " : U", ";
      s += texts[i];
    }
    return s;
  };
  // UnExpect texts take precedence. A SysUnExpect is shown only without them, and its empty text
  // reads as end of input, which is how a failure at the end of the text gets worded.
  if (!kinds[UnExpect_con - 1].empty())
    out += U"\nunexpected " + or_list(kinds[UnExpect_con - 1]);
  else if (sys_unexpect)
    out += U"\nunexpected " + (first_sys.empty() ? std::u32string(U"end of input") : first_sys);
  if (!kinds[Expect_con - 1].empty()) out += U"\nexpecting " + or_list(kinds[Expect_con - 1]);
  if (!kinds[Message_con - 1].empty()) out += U"\n" + or_list(kinds[Message_con - 1]);
  return out;
}

}  // namespace

Ref Show_ParseError_show(Ref error) { return text_of(render_error(error)); }
// The precedence is ignored here too.
Ref Show_ParseError_showsPrec(Ref, Ref error, Ref s) {
  return ::Kiv::Internal::List::op_plus_plus(Show_ParseError_show(error), s);
}
namespace {
Ref shows_error(Ref e, Ref s) { return Show_ParseError_showsPrec(KT::I_h(0), e, s); }
}  // namespace
Ref Show_ParseError_showList(Ref xs, Ref s) {
  return Show::showList__(RTS_FUN(shows_error), xs, s);
}

Ref parserStateSince(Ref user) { return rts::eval(ParserState_field<0>(rts::eval(user))); }

namespace {
// The initial user state is a compile-time ParserState whose one field is the static Nothing, so
// no heap object is needed. It is tagged with its constructor below.
constinit const rts::StaticObj<1> initial_user{
    &ParserState_info.info, {RTS_TAGGED(KB::Nothing_closure, KB::Nothing_con).bits}};
}  // namespace
constinit const Ref initialParserState = RTS_TAGGED(initial_user, ParserState_con);

Ref Eq_ParserState_op_eq_eq(Ref a, Ref b) {
  // Two Nothing values are equal and Nothing and Just differ; two Just values are compared with
  // the MetaSince equality.
  Ref x = parserStateSince(a), y = parserStateSince(b);
  bool jx = x.tag() == KB::Just_con, jy = y.tag() == KB::Just_con;
  if (jx != jy) return KT::False;
  if (!jx) return KT::True;
  return rts::apply(::Kiv::Classes::op_eq_eq(Types::Eq_MetaSince), KB::Just_field<0>(x),
                    KB::Just_field<0>(y));
}
Ref Eq_ParserState_op_slash_eq(Ref a, Ref b) {
  return KT::box_bool(!KT::unbox_bool(Eq_ParserState_op_eq_eq(a, b)));
}

Ref Show_ParserState_showsPrec(Ref d, Ref user, Ref s) {
  Ref since = parserStateSince(user);
  // At precedence 11 or more the record form is parenthesised. The closing brace and optional
  // parenthesis are put into the tail first, and the Maybe is shown in front of them.
  bool paren = KT::unbox_int(d) >= 11;
  Ref close = paren ? KT::op_colon(Show::char_box(')'), s) : s;
  Ref body = ::Kiv::Internal::List::op_plus_plus(
      lit("ParserState {parserStateSince = "),
      Show::shows(Show::Show_Maybe(Types::Show_MetaSince), since,
                  KT::op_colon(Show::char_box('}'), close)));
  return paren ? KT::op_colon(Show::char_box('('), body) : body;
}
Ref Show_ParserState_show(Ref user) {
  return Show_ParserState_showsPrec(KT::I_h(0), user, KT::Nil);
}
namespace {
Ref shows_user(Ref u, Ref s) { return Show_ParserState_showsPrec(KT::I_h(0), u, s); }
}  // namespace
Ref Show_ParserState_showList(Ref xs, Ref s) {
  return Show::showList__(RTS_FUN(shows_user), xs, s);
}

Ref stateInput(Ref state) { return rts::eval(State_field<0>(rts::eval(state))); }
Ref statePos(Ref state) { return rts::eval(State_field<1>(rts::eval(state))); }
Ref stateUser(Ref state) { return rts::eval(State_field<2>(rts::eval(state))); }

// ---- Outcomes and states ------------------------------------------------------------------------

Result Result::read(Ref outcome) {
  // The outcome and its reply are evaluated, and Consumed and Empty keep the reply in the same
  // slot, as the assert checks. For an Error reply only error is filled, and value and state keep
  // their default.
  Result r;
  Ref o = rts::eval(outcome);
  r.consumed = rts::con_number(o) == Consumed_con;
  static_assert(Consumed_slot[0] == Empty_slot[0]);
  Ref reply = rts::eval(rts::field(o.obj(), Consumed_slot[0]));
  r.ok = rts::con_number(reply) == Ok_con;
  if (r.ok) {
    r.value = rts::field(reply.obj(), Ok_slot[0]);
    r.state = rts::field(reply.obj(), Ok_slot[1]);
    r.error = rts::field(reply.obj(), Ok_slot[2]);
  } else {
    r.error = rts::field(reply.obj(), Error_slot[0]);
  }
  return r;
}

// A fresh outcome is rebuilt from the fields, so callers can read an outcome, change consumed or
// error, and make the new one.
Ref Result::make() const {
  Ref reply = ok ? Ok(value, state, error) : Error(error);
  return consumed ? Consumed(reply) : Empty(reply);
}

// This gives a position with an empty message list, which mergeError lets any error with messages
// win over.
Ref unknown_error(Ref state) { return ParseError(State_field<1>(rts::eval(state)), KT::Nil); }
Ref error_at(Ref state, Ref message) {
  return ParseError(State_field<1>(rts::eval(state)), KT::op_colon(message, KT::Nil));
}

Ref initial_state(Ref text) { return State(text, initialPos, initialParserState); }

// The character pointer, the size and the raw line and column are cached. Scanners can then index
// the text directly and advance positions without unboxing again.
Input::Input(Ref state) {
  Ref s = rts::eval(state);
  text = rts::field(s.obj(), State_slot[0]);
  pos = rts::eval(rts::field(s.obj(), State_slot[1]));
  user = rts::field(s.obj(), State_slot[2]);
  InternalText::Chars cs = InternalText::chars(text);
  chars = cs.data;
  size = cs.size;
  at.line = int64_t(rts::raw_field(pos.obj(), SourcePos_slot[1]));
  at.column = int64_t(rts::raw_field(pos.obj(), SourcePos_slot[2]));
}

Ref Input::after(int64_t n) const {
  // Zero characters still build a new State from the same parts.
  if (n == 0) return State(text, pos, user);
  Pos p = at;
  // The position is advanced over the first n characters and the text is sliced from n, keeping
  // the source name and user state.
  p.advance(chars, n);
  return State(InternalText::slice(text, n, size),
               SourcePos(rts::field(pos.obj(), SourcePos_slot[0]), p.line, p.column), user);
}

Ref Input::prefix(int64_t n) const { return InternalText::slice(text, 0, n); }

// ---- Running ------------------------------------------------------------------------------------

Ref runParser(Ref p, Ref s) {
  // Every nested parser run goes through here, so deep nesting recurses through bind_run and
  // plus_run. When the stack runs low, the run continues on a fresh stack.
  if (__builtin_expect(rts::stack_low(), 0)) {
    Ref out{0};
    rts::run_on_fresh_stack([&] { out = rts::eval(rts::apply(p, s)); });
    return out;
  }
  return rts::eval(rts::apply(p, s));
}

Ref parseOnly(Ref p, Ref text) {
  // The whole text need not be consumed. Any success gives Right (user state, value), and a
  // failure gives Left with the rendered error.
  Result r = Result::read(runParser(p, initial_state(text)));
  if (!r.ok) return KB::Left(Show_ParseError_show(r.error));
  return KB::Right(::Kiv::Tuple::Tuple2(stateUser(r.state), r.value));
}

// ---- Combinators --------------------------------------------------------------------------------

namespace {

// return consumes nothing and carries an unknown error, so merging with it leaves any other error
// as it was.
Ref return_run(Ref x, Ref s) { return Empty(Ok(x, s, unknown_error(s))); }

}  // namespace

Ref sequence_outcomes(const Result& a, Ref second) {
  // The outcome of a first step a is combined with the outcome of the step run after it. A
  // consuming second step stands alone, its error replacing a's. Otherwise a's unknown error adds
  // nothing and only a's consumed flag carries over, while a known error is merged in and a's flag
  // kept. Example: a consumed with Expect "c" at (1, 3), then an empty failure expecting "d"
  // there, gives a consumed failure expecting both.
  Result b = Result::read(second);
  if (b.consumed) return second;
  if (!known(a.error)) {
    if (!a.consumed) return second;
    b.consumed = true;
    return b.make();
  }
  b.error = mergeError(a.error, b.error);
  b.consumed = a.consumed;
  return b.make();
}

namespace {

Ref bind_run(Ref p, Ref k, Ref s) {
  Ref first = runParser(p, s);
  Result a = Result::read(first);
  // A failure of p is passed on unchanged; k only runs on success, from p's state.
  if (!a.ok) return first;
  return sequence_outcomes(a, runParser(rts::apply(k, a.value), a.state));
}

Ref plus_run(Ref p, Ref q, Ref s) {
  Ref first = runParser(p, s);
  Result a = Result::read(first);
  // q is only tried when p failed without consuming, and an empty success of p is returned without
  // trying q.
  if (a.ok || a.consumed) return first;
  Ref second = runParser(q, s);
  Result b = Result::read(second);
  if (b.consumed) return second;
  // q consumed nothing, so its outcome, success or failure, stays empty with both errors merged.
  b.error = mergeError(a.error, b.error);
  return b.make();
}

Ref try_run(Ref p, Ref s) {
  Ref out = runParser(p, s);
  Result a = Result::read(out);
  // Only a consumed failure is changed. It becomes an empty failure with the same error, so an
  // enclosing parserPlus tries its next branch.
  if (a.ok || !a.consumed) return out;
  a.consumed = false;
  return a.make();
}

// The error with every Expect message dropped and Expect label put first.
Ref relabel(Ref error, Ref label) {
  kiv::RefVector kept;
  for (Ref c = errorMessages(error); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    Ref m = KT::op_colon_field<0>(c);
    if (rts::con_number(rts::eval(m)) != Expect_con) kept.push_back(m);
  }
  Ref msgs = KT::Nil;
  // The kept messages are rebuilt in their original order behind the new Expect.
  for (size_t i = kept.size(); i-- > 0;) msgs = KT::op_colon(kept[i], msgs);
  return ParseError(errorPos(error), KT::op_colon(Expect(label), msgs));
}

Ref label_run(Ref p, Ref label, Ref s) {
  Ref out = runParser(p, s);
  Result a = Result::read(out);
  // The label applies only when p consumed nothing. An empty success with no messages is returned
  // as it is, so no expectation is added after it.
  if (a.consumed || (a.ok && !known(a.error))) return out;
  a.error = relabel(a.error, label);
  return a.make();
}

Ref zero_run(Ref s) { return Empty(Error(unknown_error(s))); }
Ref fail_run(Ref m, Ref s) { return Empty(Error(error_at(s, Message(m)))); }
Ref unexpected_run(Ref m, Ref s) { return Empty(Error(error_at(s, UnExpect(m)))); }

// This is the length of the input left in the state, used to tell whether a step moved.
int64_t remaining(Ref s) { return InternalText::chars(State_field<0>(rts::eval(s))).size; }

// many and skipMany: one loop; `keep` says whether the values are collected.
Ref repeat_run(bool keep, Ref p, Ref s) {
  // Values are collected in order. A consumed failure ends the loop with that failure, and the
  // values are lost. An empty failure ends it with success at the state before the failed try,
  // carrying the failure's error, marked consumed if any earlier step consumed.
  kiv::ListBuilder values;
  bool consumed = false;
  Ref state = s;
  for (;;) {
    Ref out = runParser(p, state);
    Result a = Result::read(out);
    if (!a.ok) {
      if (a.consumed) return out;
      return (consumed ? Consumed
                       : Empty)(Ok(keep ? values.finish() : ::Kiv::Tuple::Unit, state, a.error));
    }
    consumed |= a.consumed;
    if (keep) values.push(a.value);
    // A success that neither consumed nor shortened the input would repeat forever, so the loop
    // stops after keeping its value once: many (parserReturn x) gives [x]. A success reported
    // empty that still moves, like parseValid's, keeps the loop going.
    if (!a.consumed && remaining(a.state) == remaining(state)) {
      return (consumed ? Consumed
                       : Empty)(Ok(keep ? values.finish() : ::Kiv::Tuple::Unit, a.state, a.error));
    }
    state = a.state;
  }
}
Ref many_run(Ref p, Ref s) { return repeat_run(true, p, s); }
Ref skip_many_run(Ref p, Ref s) { return repeat_run(false, p, s); }

// The user state is returned as the value, and nothing is consumed.
Ref get_state_run(Ref s) { return Empty(Ok(State_field<2>(rts::eval(s)), s, unknown_error(s))); }
// The user state is replaced with ParserState (Just since), keeping the text and position.
Ref set_since_run(Ref since, Ref s) {
  Ref t = rts::eval(s);
  Ref next = State(rts::field(t.obj(), State_slot[0]), rts::field(t.obj(), State_slot[1]),
                   ParserState(KB::Just(since)));
  return Empty(Ok(::Kiv::Tuple::Unit, next, unknown_error(s)));
}

// notFollowedBy: p with a consumed failure taken as empty.
Ref not_followed_run(Ref show, Ref p, Ref s) {
  // Any failure of p, consumed or not, gives an empty success at the original state, so p's input
  // is never kept. If p succeeds, the failure is an UnExpect of p's shown value, placed where p
  // stopped.
  Result a = Result::read(runParser(p, s));
  if (!a.ok) return Empty(Ok(::Kiv::Tuple::Unit, s, a.error));
  Ref text = Show::shows(show, a.value, KT::Nil);
  return Empty(Error(error_at(a.state, UnExpect(text))));
}

// ---- Combinators built from the ones above ----

Ref cons_k(Ref x, Ref xs) { return parserReturn(KT::op_colon(x, xs)); }
// After p's first value x, many p collects the rest and x is put in front.
Ref many1_k(Ref p, Ref x) { return parserBind(many(p), rts::closure<cons_k>(x)); }
Ref just(Ref x) { return KB::Just(x); }
Ref const_k(Ref x, Ref) { return parserReturn(x); }
// This is the same as const_k; before_k uses it to return the first value after the second parser.
Ref keep_first_k(Ref x, Ref) { return parserReturn(x); }
Ref then_k(Ref q, Ref) { return q; }
// q is run and x returned, q's value dropped.
Ref before_k(Ref q, Ref x) { return parserBind(q, rts::closure<keep_first_k>(x)); }

Ref map_run(Ref f, Ref p, Ref s) {
  Ref out = runParser(p, s);
  Result a = Result::read(out);
  if (!a.ok) return out;
  // f is applied lazily: the value is a suspended application, forced only when used.
  a.value = rts::suspend_apply(f, a.value);
  return a.make();
}
// For <*>: once pf yields f, px is run and f is mapped over its value.
Ref apply_k(Ref px, Ref f) { return Functor_Parser_fmap(f, px); }
Ref lift2_k2(Ref f, Ref a, Ref b) { return parserReturn(rts::suspend_apply(f, a, b)); }
// liftA2 runs pa, then pb, then returns the suspended f a b.
Ref lift2_k1(Ref f, Ref pb, Ref a) { return parserBind(pb, rts::closure<lift2_k2>(f, a)); }

}  // namespace

// Each constructor here only captures its arguments in a closure; nothing runs until the result is
// applied to a state.
Ref parserReturn(Ref x) { return rts::closure<return_run>(x); }
Ref parserBind(Ref p, Ref k) { return rts::closure<bind_run>(p, k); }
Ref parserPlus(Ref p, Ref q) { return rts::closure<plus_run>(p, q); }
Ref try_(Ref p) { return rts::closure<try_run>(p); }
Ref op_lt_query_gt(Ref p, Ref label) { return rts::closure<label_run>(p, label); }
constinit const Ref parserZero = RTS_FUN(zero_run);
Ref parserFail(Ref message) { return rts::closure<fail_run>(message); }
Ref unexpected(Ref message) { return rts::closure<unexpected_run>(message); }
Ref many(Ref p) { return rts::closure<many_run>(p); }
Ref skipMany(Ref p) { return rts::closure<skip_many_run>(p); }
Ref many1(Ref p) { return parserBind(p, rts::closure<many1_k>(p)); }
Ref optionMaybe(Ref p) {
  // An empty failure of p gives Nothing, while a consumed failure of p stays a failure.
  return parserPlus(Functor_Parser_fmap(RTS_FUN(just), p), parserReturn(KB::Nothing));
}
Ref sepBy1(Ref p, Ref sep) {
  // sepBy1 is p followed by many (sep *> p), with the first value consed in front.
  Ref sep_then_p = parserBind(sep, rts::closure<then_k>(p));
  return parserBind(p, rts::closure<many1_k>(sep_then_p));
}
// Each item is p followed by sep, keeping p's value, and at least one item is required.
Ref endBy1(Ref p, Ref sep) { return many1(parserBind(p, rts::closure<before_k>(sep))); }
Ref notFollowedBy(Ref show, Ref p) { return rts::closure<not_followed_run>(show, p); }
constinit const Ref getState = RTS_FUN(get_state_run);
Ref setSince(Ref since) { return rts::closure<set_since_run>(since); }

Ref Functor_Parser_fmap(Ref f, Ref p) { return rts::closure<map_run>(f, p); }
// p is run and x is returned in place of its value.
Ref Functor_Parser_op_lt_dollar(Ref x, Ref p) { return parserBind(p, rts::closure<const_k>(x)); }
Ref Applicative_Parser_op_lt_star_gt(Ref pf, Ref px) {
  return parserBind(pf, rts::closure<apply_k>(px));
}
Ref Applicative_Parser_liftA2(Ref f, Ref pa, Ref pb) {
  return parserBind(pa, rts::closure<lift2_k1>(f, pb));
}
Ref Applicative_Parser_op_star_gt(Ref pa, Ref pb) {
  return parserBind(pa, rts::closure<then_k>(pb));
}
Ref Applicative_Parser_op_lt_star(Ref pa, Ref pb) {
  return parserBind(pa, rts::closure<before_k>(pb));
}

}  // namespace Documentation::Scrib::Parser::Monad

// ---- Static records and function values ---------------------------------------------------------

namespace Documentation::Scrib::Parser::Monad {

namespace {
Ref fail_value(Ref message) { return parserFail(message); }
}  // namespace

KIV_STATIC_RECORD(Functor_Parser, KB::C_Functor, 2, KIV_F(Functor_Parser_fmap),
                  KIV_F(Functor_Parser_op_lt_dollar));
// Applicative_Parser refers to the Functor_Parser record it builds on; the Monad, Alternative,
// MonadPlus and MonadFail records below refer to theirs the same way.
KIV_STATIC_RECORD(Applicative_Parser, KB::C_Applicative, 6, KIV_R(Functor_Parser),
                  KIV_F(parserReturn), KIV_F(Applicative_Parser_op_lt_star_gt),
                  KIV_F(Applicative_Parser_liftA2), KIV_F(Applicative_Parser_op_star_gt),
                  KIV_F(Applicative_Parser_op_lt_star));
KIV_STATIC_RECORD(Monad_Parser, KB::C_Monad, 4, KIV_R(Applicative_Parser), KIV_F(parserBind),
                  KIV_F(Applicative_Parser_op_star_gt), KIV_F(parserReturn));
// The empty slot holds zero_run itself, the same function as parserZero.
KIV_STATIC_RECORD(Alternative_Parser, KB::C_Alternative, 5, KIV_R(Applicative_Parser),
                  KIV_F(zero_run), KIV_F(parserPlus), KIV_F(many1), KIV_F(many));
KIV_STATIC_RECORD(MonadPlus_Parser, KB::C_MonadPlus, 4, KIV_R(Alternative_Parser),
                  KIV_R(Monad_Parser), KIV_F(zero_run), KIV_F(parserPlus));
KIV_STATIC_RECORD(MonadFail_Parser, KB::C_MonadFail, 2, KIV_R(Monad_Parser), KIV_F(fail_value));

KIV_STATIC_RECORD(Show_SourcePos, Show::C_Show, 3, KIV_F(Show_SourcePos_showsPrec),
                  KIV_F(Show_SourcePos_show), KIV_F(Show_SourcePos_showList));
KIV_STATIC_RECORD(Show_ParseError, Show::C_Show, 3, KIV_F(Show_ParseError_showsPrec),
                  KIV_F(Show_ParseError_show), KIV_F(Show_ParseError_showList));
KIV_STATIC_RECORD(Show_ParserState, Show::C_Show, 3, KIV_F(Show_ParserState_showsPrec),
                  KIV_F(Show_ParserState_show), KIV_F(Show_ParserState_showList));
KIV_STATIC_RECORD(Eq_ParserState, ::Kiv::Classes::C_Eq, 2, KIV_F(Eq_ParserState_op_eq_eq),
                  KIV_F(Eq_ParserState_op_slash_eq));

KIV_FUN_VALUE(S_WSourcePos);
KIV_FUN_VALUE(sourceName);
KIV_FUN_VALUE(sourceLine);
KIV_FUN_VALUE(sourceColumn);
KIV_FUN_VALUE(Show_SourcePos_show);
KIV_FUN_VALUE(errorPos);
KIV_FUN_VALUE(errorMessages);
KIV_FUN_VALUE(messageString);
KIV_FUN_VALUE(mergeError);
KIV_FUN_VALUE(Show_ParseError_show);
KIV_FUN_VALUE(parserStateSince);
KIV_FUN_VALUE(Eq_ParserState_op_eq_eq);
KIV_FUN_VALUE(Eq_ParserState_op_slash_eq);
KIV_FUN_VALUE(Show_ParserState_showsPrec);
KIV_FUN_VALUE(Show_ParserState_show);
KIV_FUN_VALUE(stateInput);
KIV_FUN_VALUE(statePos);
KIV_FUN_VALUE(stateUser);
KIV_FUN_VALUE(runParser);
KIV_FUN_VALUE(parseOnly);
KIV_FUN_VALUE(parserReturn);
KIV_FUN_VALUE(parserBind);
KIV_FUN_VALUE(parserPlus);
constinit const Ref try_closure = RTS_FUN(try_);
KIV_FUN_VALUE(op_lt_query_gt);
KIV_FUN_VALUE(parserFail);
KIV_FUN_VALUE(unexpected);
KIV_FUN_VALUE(many);
KIV_FUN_VALUE(skipMany);
KIV_FUN_VALUE(many1);
KIV_FUN_VALUE(optionMaybe);
KIV_FUN_VALUE(sepBy1);
KIV_FUN_VALUE(endBy1);
KIV_FUN_VALUE(notFollowedBy);
KIV_FUN_VALUE(setSince);
KIV_FUN_VALUE(Functor_Parser_fmap);
KIV_FUN_VALUE(Functor_Parser_op_lt_dollar);
KIV_FUN_VALUE(Applicative_Parser_op_lt_star_gt);
KIV_FUN_VALUE(Applicative_Parser_liftA2);
KIV_FUN_VALUE(Applicative_Parser_op_star_gt);
KIV_FUN_VALUE(Applicative_Parser_op_lt_star);

}  // namespace Documentation::Scrib::Parser::Monad
