// Module System.Console.Terminfo.Base, the output half: parameterised strings, TermOutput and its
// records, the output classes, and writing output through a handle with the library's padding.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kiv/CString.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Console/Terminfo/Base.hpp"
#include "System/Console/Terminfo/Base/Lock.hpp"
#include "rts/prim.hpp"

namespace System::Console::Terminfo::Base {

using rts::Ref;
using rts::World;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace IOH = Kiv::Internal::IO::Handle;

// ---- Padding and parameterised strings ----------------------------------------------------------

bool has_padding(Ref s) {
  bool after_dollar = false;
  for (Ref cell = rts::eval(s); cell.tag() != KT::Nil_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    char32_t c = KT::unbox_char(KT::op_colon_field<0>(cell));
    if (c == '<' && after_dollar) return true;
    after_dollar = c == '$';
  }
  return false;
}

Ref strHasPadding(Ref s) { return KT::box_bool(has_padding(s)); }

// The same test on bytes: "$<" anywhere ("$$<" holds it too).
bool bytes_padded(Ref bytes) {
  return std::strstr(reinterpret_cast<const char*>(rts::byte_array_contents(bytes)), "$<");
}

namespace {

/*
 * Whether a capability string pops a parameter as a string: %s, or %l (the length of a string),
 * after the printf-style flags, width and precision that may stand between ("%:-10s").  The
 * library would take the number it was given for the address of a string, so such a string is
 * not expanded at all.  "%%" is a plain '%'; "%-" and "%+" are arithmetic, not flags, unless a
 * ':' comes first.
 */
bool pops_a_string(std::string_view s) {
  size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    if (s[i] != '%') continue;
    if (++i == n) break;
    if (s[i] == '%') continue;
    size_t j = i;
    const char* flags = "# ";
    if (s[j] == ':') ++j, flags = "-+# ";
    while (j < n && std::strchr(flags, s[j]) && s[j] != '\0') ++j;
    while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
    if (j < n && s[j] == '.')
      for (++j; j < n && s[j] >= '0' && s[j] <= '9';) ++j;
    if (j < n && (s[j] == 's' || s[j] == 'l')) return true;
  }
  return false;
}

Ref formatter(Ref bytes, Ref t, Ref params) { return rts::thunk<expand>(bytes, t, params); }

// A String as a NUL-terminated byte array in the foreign encoding.
Ref encoded(Ref s) { return bytes_of(lock::c_string(s, "tParm").c_str()); }

}  // namespace

Ref expand(Ref s, Ref t, Ref params) {
  kiv_terminal* d = lock::description(t);
  long p[9] = {};
  Ref cell = params;
  for (long& v : p) {
    cell = rts::eval(cell);
    if (cell.tag() == KT::Nil_con) break;
    v = long(KT::unbox_int(KT::op_colon_field<0>(cell)));
    cell = KT::op_colon_field<1>(cell);
  }
  Ref bytes = rts::eval(s);
  const char* text = reinterpret_cast<const char*>(rts::byte_array_contents(bytes));
  if (pops_a_string(text)) return KT::Nil;
  Ref result = KT::Nil;
  {
    lock::Current current(d);
    // Decoded at once: the library's buffer is reused by its next call.
    const char* r = kiv_ttycaps_tparm(text, p);
    if (r != nullptr) result = lock::from_c_string(r);
  }
  Kiv::Internal::Foreign::keep_alive(t);
  Kiv::Internal::Foreign::keep_alive(bytes);
  return result;
}

Ref expander(Ref s, Ref t) { return rts::closure<formatter>(rts::thunk<encoded>(s), t); }
Ref expander_of_bytes(Ref bytes, Ref t) { return rts::closure<formatter>(bytes, t); }

Ref tParm(Ref s, Ref t, World) { return KB::Just(expander(s, t)); }

// ---- TermOutput ---------------------------------------------------------------------------------

namespace {

Ref prepend(Ref item, Ref items) { return KT::op_colon(item, items); }
Ref one_item(Ref item) { return rts::closure<prepend>(item); }
Ref identity(Ref items) { return items; }

/*
 * a <> b is this function applied to a and b: its items are a's, then b's.  Applied to items, it
 * follows a chain of left-nested compositions in a loop, so ((a <> b) <> c) <> ... of any depth
 * costs no native stack; each right operand's items are a suspended application.
 */
Ref compose(Ref a, Ref b, Ref items);
constinit const Ref compose_closure = RTS_FUN(compose);

Ref compose(Ref a, Ref b, Ref items) {
  const rts::Obj* self = compose_closure.obj();
  for (;;) {
    items = rts::suspend_apply(b, items);
    a = rts::eval(a);
    const rts::Obj* o = a.obj();
    const rts::Word* pap = o->words() + rts::kHeaderWords;  // [counts][function][arguments]
    if (o->info_relaxed() == rts::pap_info && (pap[0] >> 32) == 2 && Ref{pap[1]}.obj() == self) {
      b = Ref{pap[3]};
      a = Ref{pap[2]};
      continue;
    }
    return rts::apply(a, items);
  }
}

Ref composed(Ref a, Ref b) { return rts::apply(compose_closure, a, b); }

Ref sconcat_from(Ref x, Ref rest);
Ref sconcat_(Ref nonempty) {
  Ref ne = rts::eval(nonempty);
  return sconcat_from(KB::op_colon_bar_field<0>(ne), KB::op_colon_bar_field<1>(ne));
}
// x composed with the sconcat of the rest, which is made when it is first applied.
Ref sconcat_from(Ref x, Ref rest) {
  Ref r = rts::eval(rest);
  if (r.tag() == KT::Nil_con) return x;
  return composed(x, rts::thunk<sconcat_from>(KT::op_colon_field<0>(r), KT::op_colon_field<1>(r)));
}

Ref mconcat_(Ref xs) {
  Ref r = rts::eval(xs);
  if (r.tag() == KT::Nil_con) return RTS_FUN(identity);
  return composed(KT::op_colon_field<0>(r), rts::thunk<mconcat_>(KT::op_colon_field<1>(r)));
}

// The literals of stimes, converted with the count's fromInteger.
constinit const rts::StaticObj<1> integer_0{&Kiv::Num::Integer::IS_info.info, {0}};
constinit const rts::StaticObj<1> integer_1{&Kiv::Num::Integer::IS_info.info, {1}};
constinit const rts::StaticObj<1> integer_2{&Kiv::Num::Integer::IS_info.info, {2}};

// n copies of x by doubling: the odd copies are joined on at the end, about 2 log2 n compositions.
Ref stimes_(Ref integral, Ref n, Ref x) {
  using Kiv::Internal::select;
  Ref real = select(integral, 0);
  Ref from_integer = select(select(real, 0), 6);
  Ref ord = select(real, 1);
  Ref quot = select(integral, 2), rem = select(integral, 3);
  Ref le = Kiv::Classes::op_lt_eq(ord);
  Ref eq = Kiv::Classes::op_eq_eq(Kiv::Classes::S_p1Ord(ord));
  Ref zero = rts::apply(from_integer, RTS_TAGGED(integer_0, Kiv::Num::Integer::IS_con));
  Ref one = rts::apply(from_integer, RTS_TAGGED(integer_1, Kiv::Num::Integer::IS_con));
  Ref two = rts::apply(from_integer, RTS_TAGGED(integer_2, Kiv::Num::Integer::IS_con));
  if (KT::unbox_bool(rts::apply(le, n, zero)))
    Kiv::Internal::Exception::raise_error_without_stack(
        Kiv::Internal::Messages::kStimesNotPositive);
  auto even = [&](Ref y) { return KT::unbox_bool(rts::apply(eq, rts::apply(rem, y, two), zero)); };
  auto half = [&](Ref y) { return rts::apply(quot, y, two); };
  Ref y = n;
  while (even(y)) {
    x = composed(x, x);
    y = half(y);
  }
  if (KT::unbox_bool(rts::apply(eq, y, one))) return x;
  Ref odd = x;
  x = composed(x, x);
  y = half(y);
  for (;;) {
    if (even(y)) {
      x = composed(x, x);
      y = half(y);
    } else if (KT::unbox_bool(rts::apply(eq, y, one))) {
      return composed(x, odd);
    } else {
      odd = composed(x, odd);
      x = composed(x, x);
      y = half(y);
    }
  }
}

}  // namespace

Ref termText(Ref s) { return one_item(TOStr(s)); }

Ref op_lt_hash_gt(Ref monoid, Ref a, Ref b) { return rts::apply(KB::mappend(monoid), a, b); }

KIV_STATIC_RECORD(Semigroup_TermOutput, KB::C_Semigroup, 3, KIV_F(compose), KIV_F(sconcat_),
                  KIV_F(stimes_));
KIV_STATIC_RECORD(Monoid_TermOutput, KB::C_Monoid, 4, KIV_R(Semigroup_TermOutput), KIV_F(identity),
                  KIV_F(compose), KIV_F(mconcat_));

// ---- The output classes -------------------------------------------------------------------------

KIV_SELECTOR(hasOkPadding, 0);
KIV_SELECTOR(outputCap, 1);
KIV_SELECTOR(S_p1TermStr, 0);
KIV_SELECTOR(S_p2TermStr, 1);

namespace {

Ref reversed(Ref xs) {
  Ref out = KT::Nil;
  for (Ref cell = rts::eval(xs); cell.tag() != KT::Nil_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    out = KT::op_colon(KT::op_colon_field<0>(cell), out);
  return out;
}

}  // namespace

Ref one_line_command(Ref text) { return one_item(TOCmd(KT::I_h(1), text)); }

namespace {

Ref string_ok(Ref, Ref s) { return has_padding(s) ? KT::False : KT::True; }
// The collected parameters are a list this library or the record's caller built: reversed at once.
Ref string_output(Ref g, Ref params) { return rts::apply(g, reversed(params)); }
Ref always_ok(Ref, Ref) { return KT::True; }
Ref command_output(Ref g, Ref params) {
  return one_line_command(rts::suspend_apply(g, reversed(params)));
}

// OutputCap (p -> f): f's answer; each argument's fromEnum goes in front of the parameters.
Ref fun_ok(Ref output_cap_f, Ref witness, Ref s) {
  return rts::apply(hasOkPadding(output_cap_f), witness, s);
}
// The payload word of a closure of fun_ok that holds its captured output_cap_f.
constexpr unsigned kFunOkRecord = 0;
Ref fun_output(Ref enum_p, Ref output_cap_f, Ref g, Ref params, Ref x) {
  Ref number = rts::suspend_apply(Kiv::Internal::Enum::fromEnum(enum_p), x);
  return rts::apply(outputCap(output_cap_f), g, KT::op_colon(number, params));
}

Ref make_term_str_list_char() { return C_TermStr(KB::Monoid_List, OutputCap_List_Char); }

}  // namespace

KIV_STATIC_RECORD(OutputCap_List_Char, C_OutputCap, 2, KIV_F(string_ok), KIV_F(string_output));
KIV_STATIC_RECORD(OutputCap_TermOutput, C_OutputCap, 2, KIV_F(always_ok), KIV_F(command_output));
KIV_STATIC_RECORD(TermStr_TermOutput, C_TermStr, 2, KIV_R(Monoid_TermOutput),
                  KIV_R(OutputCap_TermOutput));
constinit rts::StaticThunk TermStr_List_Char_closure = rts::static_thunk<make_term_str_list_char>();
constinit const Ref TermStr_List_Char = RTS_UNTAGGED(TermStr_List_Char_closure);

Ref OutputCap_Fun(Ref enum_p, Ref output_cap_f) {
  return C_OutputCap(rts::closure<fun_ok>(output_cap_f),
                     rts::closure<fun_output>(enum_p, output_cap_f));
}

Ref detail::int_parameter(Ref term_str) {
  return OutputCap_Fun(Kiv::Internal::Enum::Enum_Int, S_p2TermStr(term_str));
}

// ---- Capabilities of output ---------------------------------------------------------------------

namespace {

Ref command(Ref bytes, Ref t, Ref params, Ref lines) {
  return one_item(TOCmd(lines, rts::thunk<expand>(bytes, t, params)));
}

}  // namespace

bool padding_ok(Ref output_cap, Ref bytes) {
  for (Ref oc = rts::eval(output_cap);;) {
    if (oc.obj() == OutputCap_List_Char.obj()) return !bytes_padded(bytes);
    if (oc.obj() == OutputCap_TermOutput.obj()) return true;
    // OutputCap (p -> f) made here answers as f's record.
    Ref ok = rts::eval(C_OutputCap_field<0>(oc));
    if (ok.obj()->info_relaxed() == &rts::FunOf<fun_ok, 1>::table.info) {
      oc = rts::eval(rts::field(ok.obj(), kFunOkRecord));
      continue;
    }
    // The witness stands for a value of the type, which the record must not look at.
    return KT::unbox_bool(rts::apply(ok, Kiv::Tuple::Unit, string_of_bytes(bytes)));
  }
}

Ref get_output(const char* name, Ref t) {
  Ref bytes = get_bytes(name, t);
  if (bytes.null()) return KB::Nothing;
  return KB::Just(rts::closure<command>(bytes, t));
}

Ref get_output1(const char* name, Ref output_cap, Ref t) {
  Ref bytes = get_bytes(name, t);
  if (bytes.null() || !padding_ok(output_cap, bytes)) return KB::Nothing;
  return KB::Just(rts::suspend_apply(outputCap(output_cap), expander_of_bytes(bytes, t), KT::Nil));
}

Ref tiGetOutput(Ref name, Ref t, World) {
  return get_output(lock::c_name(name, "tiGetOutput").c_str(), t);
}

Ref tiGetOutput1(Ref name, Ref output_cap, Ref t, World) {
  return get_output1(lock::c_name(name, "tiGetOutput1").c_str(), output_cap, t);
}

// ---- Writing output -----------------------------------------------------------------------------

namespace {

/*
 * Note [Padded output]
 * ~~~~~~~~~~~~~~~~~~~~
 * A padded command is written in two steps.  First, under the terminal lock with its terminal
 * current, its bytes and its pauses are collected: nothing is written to the handle there and
 * nothing sleeps, so a long pause or a handle that blocks holds up no other terminal of the
 * process.  Then, with the lock let go, the bytes go through the handle as they are, and before
 * each pause the handle is flushed and the pause waited out with the run-time layer's delay, which
 * a kill interrupts.  A failure of the handle, or the kill, reaches the caller there; no C frame
 * stands in between.
 *
 * A terminal that pads with characters (no "npc" flag) gets the bytes of the library's tputs,
 * padding characters included, gathered by collect_byte; tputs never sleeps for such a terminal.
 * For one that cannot ("npc"), tputs would sleep at each padding mark, so the marks are read here
 * as tputs reads them (without_pad_characters), and each becomes a pause between the bytes.
 */
struct Padded {
  std::string bytes;
  std::vector<std::pair<size_t, int64_t>> pauses;  // (bytes before it, milliseconds), in order
};

struct Collecting {
  std::string* bytes;
  std::exception_ptr failure;  // nothing may unwind through the library
};
thread_local Collecting* collecting = nullptr;

int collect_byte(int c) {
  Collecting* into = collecting;
  if (into != nullptr && !into->failure) {
    try {
      into->bytes->push_back(char(c));
    } catch (...) {
      into->failure = std::current_exception();
    }
  }
  return c;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/*
 * The bytes and pauses of a command for a terminal without padding characters, its marks read as
 * tputs reads them: "$<", digits of milliseconds with at most one decimal counted (the tenths),
 * then any run of '*' (times the lines affected) and '/', then one character skipped, the '>' where
 * the mark is well formed.  A "$<" followed by neither a digit nor a '.', or with no '>' anywhere
 * after it, is text; so is a '$' not followed by '<', together with the character after it.  The
 * tenths are counted in 32-bit integers, wrapping as the library's do; a mark whose count is not
 * positive is no pause, and a pause is its tenths over ten, in whole milliseconds.  The text ends
 * at a NUL, as the library's C string would.
 */
Padded without_pad_characters(const std::string& text, int lines) {
  Padded p;
  const char* s = text.c_str();
  while (*s != '\0') {
    if (*s != '$') {
      p.bytes += *s++;
      continue;
    }
    ++s;
    if (*s != '<') {
      p.bytes += '$';
      if (*s != '\0') p.bytes += *s++;
      continue;
    }
    ++s;
    if ((!is_digit(*s) && *s != '.') || std::strchr(s, '>') == nullptr) {
      p.bytes += "$<";
      continue;
    }
    uint32_t tenths = 0;
    while (is_digit(*s)) tenths = tenths * 10 + uint32_t(*s++ - '0');
    tenths *= 10;
    if (*s == '.') {
      ++s;
      if (is_digit(*s)) tenths += uint32_t(*s++ - '0');
      while (is_digit(*s)) ++s;
    }
    for (; *s == '*' || *s == '/'; ++s)
      if (*s == '*') tenths *= uint32_t(lines);
    if (int32_t(tenths) > 0) p.pauses.emplace_back(p.bytes.size(), int32_t(tenths) / 10);
    if (*s != '\0') ++s;
  }
  return p;
}

// The bytes and pauses of a padded command on the terminal d (Note [Padded output]).
Padded padded_command(kiv_terminal* d, const std::string& text, int lines) {
  Padded p;
  Collecting into{&p.bytes, nullptr};
  bool pads_with_characters;
  {
    lock::Current current(d);
    pads_with_characters = kiv_ttycaps_tigetflag("npc") <= 0;
    if (pads_with_characters) {
      collecting = &into;
      kiv_ttycaps_tputs(text.c_str(), lines, collect_byte);
      collecting = nullptr;
    }
  }
  if (into.failure) std::rethrow_exception(into.failure);
  return pads_with_characters ? p : without_pad_characters(text, lines);
}

void put_bytes(Ref h, const std::string& bytes, size_t from, size_t to, World w) {
  if (to > from)
    IOH::hPutBuf(h, Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(bytes.data() + from)),
                 KT::I_h(int64_t(to - from)), w);
}

// Writes a padded command's bytes through h and waits out its pauses, the lock not held.
void put_padded(Ref h, const Padded& p, World w) {
  size_t from = 0;
  for (auto [at, milliseconds] : p.pauses) {
    put_bytes(h, p.bytes, from, at, w);
    IOH::hFlush(h, w);
    rts::prim::delay_h(milliseconds * 1000, w);
    from = at;
  }
  put_bytes(h, p.bytes, from, p.bytes.size(), w);
  IOH::hFlush(h, w);
}

// A count as a C int, or the range error of 32-bit integers.
int c_int(Ref n) {
  int64_t v = KT::unbox_int(n);
  if (v < INT32_MIN || v > INT32_MAX) {
    using namespace Kiv::Internal::Messages;
    Ref text = Kiv::CString::lit_append(
        kInt32RangeBefore,
        Kiv::Internal::Show::show_int_append(v, Kiv::CString::lit(kInt32RangeAfter)));
    Kiv::Internal::Exception::errorWithoutStackTrace(text);
  }
  return int(v);
}

}  // namespace

Ref hRunTermOutput(Ref h, Ref t, Ref o, World w) {
  kiv_terminal* d = lock::description(t);
  try {
    Ref items = rts::apply(o, KT::Nil);
    for (;;) {
      items = rts::eval(items);
      if (items.tag() == KT::Nil_con) break;
      Ref item = rts::eval(KT::op_colon_field<0>(items));
      items = KT::op_colon_field<1>(items);
      if (rts::con_number(item) == TOStr_con) {
        IOH::hPutStr(h, TOStr_field<0>(item), w);
        continue;
      }
      Ref text = TOCmd_field<1>(item);
      if (!has_padding(text)) {
        IOH::hPutStr(h, text, w);
        continue;
      }
      std::string bytes = lock::c_string(text, "hRunTermOutput");
      put_padded(h, padded_command(d, bytes, c_int(TOCmd_field<0>(item))), w);
    }
  } catch (...) {
    // What was written reaches the handle's file before the exception reaches the caller; a
    // closed handle has nothing to flush.
    if (IOH::handle_fd(h) >= 0) IOH::hFlush(h, w);
    throw;
  }
  Kiv::Internal::Foreign::keep_alive(t);
  return IOH::hFlush(h, w);
}

Ref runTermOutput(Ref t, Ref o, World w) { return hRunTermOutput(IOH::stdout_, t, o, w); }

constinit const Ref termText_closure = RTS_FUN(termText);
constinit const Ref op_lt_hash_gt_closure = RTS_FUN(op_lt_hash_gt);
constinit const Ref strHasPadding_closure = RTS_FUN(strHasPadding);
constinit const Ref tParm_closure = RTS_FUN(tParm);
constinit const Ref tiGetOutput_closure = RTS_FUN(tiGetOutput);
constinit const Ref tiGetOutput1_closure = RTS_FUN(tiGetOutput1);
constinit const Ref hRunTermOutput_closure = RTS_FUN(hRunTermOutput);
constinit const Ref runTermOutput_closure = RTS_FUN(runTermOutput);
constinit const Ref OutputCap_Fun_closure = RTS_FUN(OutputCap_Fun);

}  // namespace System::Console::Terminfo::Base
