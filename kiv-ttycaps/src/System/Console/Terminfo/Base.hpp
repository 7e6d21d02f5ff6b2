// Module System.Console.Terminfo.Base: opening a terminal's description, capability lookups and
// their combinations, parameterised capability strings, and output with padding.
#pragma once

#include "Kiv/Internal/Exception.hpp"
#include "System/Console/Terminfo/Base.data.hpp"
#include "rts/rts.hpp"

namespace System::Console::Terminfo::Base {

/*
 * Values at run time (Base.data):
 *
 *   Terminal         a foreign pointer to the library's description; the description is released
 *                    once, after the last reference is gone (Note [The terminal lock])
 *   Capability a     a function of the terminal and the world token giving Maybe a: a lookup
 *                    `c` runs as rts::apply(c, t, rts::World{})
 *   TermOutput       a function from a list of items to that list with its own items in front
 *   C:OutputCap      [hasOkPadding][outputCap]
 *   C:TermStr        [Monoid record][OutputCap record]
 *
 * Capability names, terminal names and capability strings cross to the library in the foreign
 * encoding; a name it cannot encode raises the encoding error before any call, and a name whose
 * bytes hold a NUL (which the library would take for the end of a shorter name) raises an
 * IOException of kind InvalidArgument naming it, before any call too.  Every function
 * below that ends in rts::World is an action; the others are pure.
 */

// ---- Terminals ----------------------------------------------------------------------------------

/// setupTerm: opens the description of the named terminal; SetupTermError when the database has
/// none ("setupTerm: Couldn't look up terminfo entry \"vt999\"").  The terminal that was current
/// before is current again afterwards, except after that failure.
rts::Ref setupTerm(rts::Ref name, rts::World);
/// setupTermFromEnv: setupTerm of $TERM, or of "dumb" when TERM is unset or empty.
rts::Ref setupTermFromEnv(rts::World);
/// getCapability t c: the result of c against t, looked up once, when it is first examined.
rts::Ref getCapability(rts::Ref t, rts::Ref c);
/// withCurTerm t action: makes t the library's current terminal, runs the action, and puts back
/// the terminal that was current however the action ends.  The terminal lock is held only while
/// the terminal is set and put back, not while the action runs (Note [The terminal lock]).
rts::Ref withCurTerm(rts::Ref t, rts::Ref action, rts::World);
extern const rts::Ref setupTerm_closure, setupTermFromEnv_closure, getCapability_closure,
    withCurTerm_closure;

/// The failure of setupTerm: text "setupTerm: " and the message; its records.
extern const rts::Ref Show_SetupTermError, Exception_SetupTermError;

// ---- Lookups (capabilities of a name) -----------------------------------------------------------

/// tiGetNum name: the number, Nothing when missing or cancelled.
rts::Ref tiGetNum(rts::Ref name, rts::Ref t, rts::World);
/// tiGetFlag name: Just the flag, False when missing (never Nothing).
rts::Ref tiGetFlag(rts::Ref name, rts::Ref t, rts::World);
/// tiGuardFlag name: Just () when the flag is set, else Nothing.
rts::Ref tiGuardFlag(rts::Ref name, rts::Ref t, rts::World);
/// tiGetStr name: the string as stored, padding marks and parameter escapes included.
rts::Ref tiGetStr(rts::Ref name, rts::Ref t, rts::World);
extern const rts::Ref tiGetNum_closure, tiGetFlag_closure, tiGuardFlag_closure, tiGetStr_closure;

/*
 * The combinations of lookups (Functor to MonadPlus).  Every part of a combination runs against
 * the same terminal; a part whose result decides nothing more is not run (Nothing <*> c does not
 * look c up; a <|> b looks b up only when a gives Nothing).  Values computed from results
 * (fmap f c, g <*> x) are suspended.
 */
extern const rts::Ref Functor_Capability, Applicative_Capability, Monad_Capability,
    Alternative_Capability, MonadPlus_Capability;

// ---- Output -------------------------------------------------------------------------------------

/// termText s: the output of the text s.
rts::Ref termText(rts::Ref s);
/// <#>: mappend of the Monoid record (for TermOutput: the first's items, then the second's).
rts::Ref op_lt_hash_gt(rts::Ref monoid, rts::Ref a, rts::Ref b);
/// strHasPadding s: whether s holds the padding mark "$<" (so "$$<" counts, "$" alone not).
rts::Ref strHasPadding(rts::Ref s);
/// tParm s: Just the function from a parameter list to s expanded with its first nine values
/// (missing ones 0), each string computed once when first demanded.  A string that would take a
/// parameter as a string (%s, %l) expands to "": the parameters are numbers.
rts::Ref tParm(rts::Ref s, rts::Ref t, rts::World);
/// tiGetOutput name: Just the function from parameters and lines affected to the output of the
/// expanded string (padded strings too).
rts::Ref tiGetOutput(rts::Ref name, rts::Ref t, rts::World);
/// tiGetOutput1 name record: the string as a value of the record's type, Nothing when missing or
/// when its padding cannot be honoured by that type (a padded string at String).
rts::Ref tiGetOutput1(rts::Ref name, rts::Ref output_cap, rts::Ref t, rts::World);
/// hRunTermOutput h t o: writes o's items to h in order, commands with padding through the
/// library's tputs (the bytes it gives written raw), then flushes h.  An exception, of the handle
/// or of the items, reaches the caller after the current terminal is put back and h flushed.
rts::Ref hRunTermOutput(rts::Ref h, rts::Ref t, rts::Ref o, rts::World);
/// runTermOutput t o: hRunTermOutput on standard output.
rts::Ref runTermOutput(rts::Ref t, rts::Ref o, rts::World);
extern const rts::Ref termText_closure, op_lt_hash_gt_closure, strHasPadding_closure, tParm_closure,
    tiGetOutput_closure, tiGetOutput1_closure, hRunTermOutput_closure, runTermOutput_closure;

/// The output records.  stimes of TermOutput takes the multiplier's Integral record, raises
/// "stimes: positive multiplier expected" below 1 and joins about 2 log2 n copies.
extern const rts::Ref Semigroup_TermOutput, Monoid_TermOutput;
/// OutputCap [Char]: refuses padded strings; gives the expanded text.  OutputCap TermOutput: takes
/// every string; gives one command affecting 1 line.
extern const rts::Ref OutputCap_List_Char, OutputCap_TermOutput;
/// OutputCap (p -> f) from the Enum record of p and the OutputCap record of f: collects
/// fromEnum of each argument, most recent first, and hands them to f's record.
rts::Ref OutputCap_Fun(rts::Ref enum_p, rts::Ref output_cap_f);
extern const rts::Ref OutputCap_Fun_closure;
extern const rts::Ref TermStr_List_Char, TermStr_TermOutput;

/// The class selectors.
rts::Ref hasOkPadding(rts::Ref output_cap);
rts::Ref outputCap(rts::Ref output_cap);
rts::Ref S_p1TermStr(rts::Ref term_str);
rts::Ref S_p2TermStr(rts::Ref term_str);
extern const rts::Ref hasOkPadding_closure, outputCap_closure, S_p1TermStr_closure,
    S_p2TermStr_closure;

// ---- For the capability modules
// ------------------------------------------------------------------

/// A lookup run against a terminal: Maybe of its value.
rts::Ref run(rts::Ref capability, rts::Ref t);
/// The lookups of a name given as a C string (no encoding needed for the tables' ASCII names).
rts::Ref get_num(const char* name, rts::Ref t);
rts::Ref get_flag(const char* name, rts::Ref t);
rts::Ref get_str(const char* name, rts::Ref t);
rts::Ref get_output(const char* name, rts::Ref t);
rts::Ref get_output1(const char* name, rts::Ref output_cap, rts::Ref t);

/*
 * Capability strings inside the library are kept as the bytes the library gave (a byte array
 * holding them and a NUL): the modules' capabilities never need them as characters, and the
 * padding mark and the expansion read them as bytes.  The foreign encoding round-trips every
 * byte, so a String made of them (string_of_bytes) encodes back to the same bytes.
 */
/// The string capability `name` of t, or a null reference when t lacks it.
rts::Ref get_bytes(const char* name, rts::Ref t);
/// A NUL-terminated C string as such a byte array.
rts::Ref bytes_of(const char* s);
rts::Ref string_of_bytes(rts::Ref bytes);
/// Whether a capability string (a byte array) holds the padding mark.
bool bytes_padded(rts::Ref bytes);
/// The OutputCap record's hasOkPadding of the string: the records of this library answer from
/// the bytes, any other record is asked with the String (its type witness never looked at).
bool padding_ok(rts::Ref output_cap, rts::Ref bytes);
/// The formatter of tParm: the function from a parameter list to the string expanded against t,
/// each result computed once when first demanded.  Of a String, which is encoded when the first
/// expansion is demanded (once for all of them), or of capability bytes.
rts::Ref expander(rts::Ref s, rts::Ref t);
rts::Ref expander_of_bytes(rts::Ref bytes, rts::Ref t);
/// The bytes (or a suspension of them) expanded against t with the parameters (a list of Int).
rts::Ref expand(rts::Ref bytes, rts::Ref t, rts::Ref params);
/// Whether a String holds the padding mark.
bool has_padding(rts::Ref s);
/// The output of one expanded string, a command affecting one line (OutputCap TermOutput's).
rts::Ref one_line_command(rts::Ref text);
/// The Monoid and OutputCap records of a TermStr record.
inline rts::Ref monoid_of(rts::Ref term_str) { return S_p1TermStr(term_str); }
inline rts::Ref output_cap_of(rts::Ref term_str) { return S_p2TermStr(term_str); }
/// Whether a Maybe is Just (evaluates it), and its value.
inline bool is_just(rts::Ref m) {
  return rts::con_number(rts::eval(m)) == Kiv::Internal::Base::Just_con;
}
inline rts::Ref from_just(rts::Ref m) { return Kiv::Internal::Base::Just_field<0>(rts::eval(m)); }

namespace detail {
// The capability rows of the modules: each row X(name, "capname") becomes a function of the
// documented name over the template of its kind.
template <const char* Cap>
rts::Ref number_row(rts::Ref t, rts::World) {
  return get_num(Cap, t);
}
template <const char* Cap>
rts::Ref flag_row(rts::Ref t, rts::World) {
  return get_flag(Cap, t);
}
// A string of any output type: the TermStr record's OutputCap.
template <const char* Cap>
rts::Ref output_row(rts::Ref term_str, rts::Ref t, rts::World) {
  return get_output1(Cap, S_p2TermStr(term_str), t);
}
// A string of one Int parameter at any output type.
rts::Ref int_parameter(rts::Ref term_str);
template <const char* Cap>
rts::Ref parameter_row(rts::Ref term_str, rts::Ref t, rts::World) {
  return get_output1(Cap, int_parameter(term_str), t);
}
// A string as a String, expanded with no parameters.
template <const char* Cap>
rts::Ref text_row(rts::Ref t, rts::World) {
  return get_output1(Cap, OutputCap_List_Char, t);
}
}  // namespace detail

}  // namespace System::Console::Terminfo::Base

/*
 * The capability rows of a module: a table X(name, "capname", ...) declared in its header with one
 * of the DECLARE macros and defined in its source with the macro of the row's kind (number, flag,
 * output, parameter, text; see detail above), or with DEFINE_CONSTANT or DEFINE_GENERIC over a
 * row template of its own.  A number, flag or text row is a Capability of
 * its own (t, world); an output or parameter row takes the TermStr record first.
 */
#define KIV_TERMINFO_DECLARE_CONSTANT(name, ...) \
  rts::Ref name(rts::Ref t, rts::World);         \
  extern const rts::Ref name##_closure;
#define KIV_TERMINFO_DECLARE_GENERIC(name, ...)               \
  rts::Ref name(rts::Ref term_str, rts::Ref t, rts::World w); \
  extern const rts::Ref name##_closure;

#define KIV_TERMINFO_CAPNAME(name, cap) \
  namespace capname {                   \
  inline constexpr char name[] = cap;   \
  }
#define KIV_TERMINFO_DEFINE_CONSTANT(row, name, cap)                           \
  KIV_TERMINFO_CAPNAME(name, cap)                                              \
  rts::Ref name(rts::Ref t, rts::World w) { return row<capname::name>(t, w); } \
  constinit const rts::Ref name##_closure = RTS_FUN(name);
#define KIV_TERMINFO_DEFINE_GENERIC(row, name, cap)            \
  KIV_TERMINFO_CAPNAME(name, cap)                              \
  rts::Ref name(rts::Ref term_str, rts::Ref t, rts::World w) { \
    return row<capname::name>(term_str, t, w);                 \
  }                                                            \
  constinit const rts::Ref name##_closure = RTS_FUN(name);
#define KIV_TERMINFO_ROW(kind) ::System::Console::Terminfo::Base::detail::kind##_row
#define KIV_TERMINFO_NUMBER(name, cap) \
  KIV_TERMINFO_DEFINE_CONSTANT(KIV_TERMINFO_ROW(number), name, cap)
#define KIV_TERMINFO_FLAG(name, cap) KIV_TERMINFO_DEFINE_CONSTANT(KIV_TERMINFO_ROW(flag), name, cap)
#define KIV_TERMINFO_TEXT(name, cap) KIV_TERMINFO_DEFINE_CONSTANT(KIV_TERMINFO_ROW(text), name, cap)
#define KIV_TERMINFO_OUTPUT(name, cap) \
  KIV_TERMINFO_DEFINE_GENERIC(KIV_TERMINFO_ROW(output), name, cap)
#define KIV_TERMINFO_PARAMETER(name, cap) \
  KIV_TERMINFO_DEFINE_GENERIC(KIV_TERMINFO_ROW(parameter), name, cap)
