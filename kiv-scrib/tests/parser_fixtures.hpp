// Helpers of the parser tests: texts, documents in their textual form, and a parser's outcome on
// an input summed up in one line (kind, value, position, rest, error).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace pfx {

using rts::Ref;
namespace Parser = Documentation::Scrib::Parser;
namespace Monad = Documentation::Scrib::Parser::Monad;
namespace ParserUtil = Documentation::Scrib::Parser::Util;
namespace Identifier = Documentation::Scrib::Parser::Identifier;
namespace ScribTypes = Documentation::Scrib::Types;
namespace Doc = Documentation::Scrib::Doc;
namespace InternalText = Kiv::Internal::Text;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace Show = Kiv::Internal::Show;

inline std::string utf8(std::u32string_view s) { return kiv::to_string(kiv::make_string(s)); }
inline std::u32string u32(const std::string& s) { return kiv::to_u32string(kiv::make_string(s)); }
/// A text of UTF-8.
inline Ref txt(const std::string& s) { return InternalText::from_u32(u32(s)); }
/// The literal parser of a text.
inline Ref lit(const std::string& s) { return Monad::literal(txt(s)); }

/// The textual form of a parsed document (its identifiers are Identifier records).
inline std::string shown(Ref doc) {
  return kiv::to_string(
      ScribTypes::Show_DocH_show(Show::Show_List_Char, Identifier::Show_Identifier, doc));
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/// A value in a short form: texts «...», characters 'c', numbers, lists [a,b], pairs (a,b),
/// Maybe, (), documents and user states in their textual forms.
inline std::string value_text(Ref v) {
  v = rts::eval(v);
  std::string d = kiv::describe(v);
  if (ends_with(d, "Text.Text")) return "«" + utf8(InternalText::chars(v).view()) + "»";
  if (ends_with(d, "Types.C#")) return "'" + utf8(std::u32string(1, kiv::to_char(v))) + "'";
  if (ends_with(d, "Types.I#")) return std::to_string(kiv::to_int(v));
  if (ends_with(d, ".()")) return "()";
  if (ends_with(d, "Base.Nothing")) return "Nothing";
  if (ends_with(d, "Base.Just")) return "Just " + value_text(rts::field(v.obj(), 0));
  if (ends_with(d, "(,)"))
    return "(" + value_text(rts::field(v.obj(), 0)) + "," + value_text(rts::field(v.obj(), 1)) +
           ")";
  if (ends_with(d, "Types.[]") || ends_with(d, "Types.:")) {
    // A string in quotes, any other list in brackets.
    Ref first = v.tag() == KT::op_colon_con ? rts::eval(rts::field(v.obj(), 0)) : Ref{0};
    if (!first.null() && ends_with(kiv::describe(first), "Types.C#"))
      return "\"" + kiv::to_string(v) + "\"";
    std::string out = "[";
    for (Ref c = v; c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1))) {
      if (out.size() > 1) out += ",";
      out += value_text(rts::field(c.obj(), 0));
    }
    return out + "]";
  }
  if (d.find("Scrib.Types.") != std::string::npos) return shown(v);
  if (d.find("ParserState") != std::string::npos)
    return kiv::to_string(Monad::Show_ParserState_show(v));
  if (d.find("Identifier.Identifier") != std::string::npos)
    return kiv::to_string(Identifier::Show_Identifier_show(v));
  return d;
}

/// An error: "line:column" and its messages, each as kind:text.
inline std::string error_text(Ref e) {
  Ref pos = Monad::errorPos(e);
  std::string out = std::to_string(kiv::to_int(Monad::sourceLine(pos))) + ":" +
                    std::to_string(kiv::to_int(Monad::sourceColumn(pos)));
  static const char* const kinds[] = {"sys", "un", "exp", "msg"};
  for (Ref c = Monad::errorMessages(e); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    Ref m = rts::eval(rts::field(c.obj(), 0));
    out += std::string(" ") + kinds[rts::con_number(m) - 1] + ":" +
           kiv::to_string(rts::field(m.obj(), 0));
  }
  return out;
}

/// The outcome of p on a state: "cok «ab» 1:3 rest=«x» err=1:3" or "eerr err=1:1 msg:...".
inline std::string outcome_text(Ref outcome) {
  Monad::Result r = Monad::Result::read(outcome);
  std::string kind = std::string(r.consumed ? "c" : "e") + (r.ok ? "ok" : "err");
  if (!r.ok) return kind + " err=" + error_text(r.error);
  Ref pos = Monad::statePos(r.state);
  return kind + " " + value_text(r.value) + " " +
         std::to_string(kiv::to_int(Monad::sourceLine(pos))) + ":" +
         std::to_string(kiv::to_int(Monad::sourceColumn(pos))) + " rest=«" +
         utf8(InternalText::chars(Monad::stateInput(r.state)).view()) +
         "» err=" + error_text(r.error);
}

/// p run on an input from the start of a run.
inline std::string run(Ref p, const std::string& input) {
  return outcome_text(Monad::runParser(p, Monad::initial_state(txt(input))));
}

/// The document parseString makes of a UTF-8 text, in its textual form.
inline std::string parsed(const std::string& input) {
  return shown(Parser::parseString(kiv::make_string(input)));
}

/// Notes how deep the native stack is each time `note` runs, as kiv-base's tests measure constant
/// stack: the lowest and highest addresses of a local.
struct StackProbe {
  static inline uintptr_t lowest, highest;
  static void reset() {
    lowest = UINTPTR_MAX;
    highest = 0;
  }
  [[gnu::noinline]] static void note() {
    char here;
    auto at = reinterpret_cast<uintptr_t>(&here);
    lowest = std::min(lowest, at);
    highest = std::max(highest, at);
  }
  static uintptr_t span() { return highest - lowest; }
};

}  // namespace pfx

namespace pfx {

/// How deep below the caller's frame the native stack went while fn ran: the stack below is
/// painted first, and the deepest byte fn's calls changed is found afterwards.  (A collection
/// clears a little dead stack below where it started; that is counted too.)
inline char* volatile painted;
[[gnu::noinline]] inline void paint_below(size_t n) {
  auto* buf = static_cast<char*>(__builtin_alloca(n));
  __builtin_memset(buf, 0x5A, n);
  asm volatile("" : : "r"(buf) : "memory");
  painted = buf;
}
template <class F>
[[gnu::noinline]] size_t stack_used(F fn, size_t paint = size_t(4) << 20) {
  char here;
  asm volatile("" : : "r"(&here) : "memory");
  paint_below(paint);
  char* low = painted;
  fn();
  size_t i = 0;
  while (i < paint && low[i] == 0x5A) ++i;
  return size_t(reinterpret_cast<uintptr_t>(&here) - reinterpret_cast<uintptr_t>(low + i));
}

}  // namespace pfx
