// terminal.cpp: the terminal named by TERM ("dumb" when it is unset), its size, and a word written
// in bold where the terminal has bold, plain where it has not.  A TERM that names no terminal of
// the database is reported, not left to end the program.
// Build: g++ -std=c++20 terminal.cpp $(pkg-config --cflags --libs kiv-ttycaps)
#include <cstdio>

#include "System/Console/Terminfo.hpp"
#include "kiv/kiv.hpp"

namespace TerminfoBase = System::Console::Terminfo::Base;
namespace Terminfo = System::Console::Terminfo;

int main() {
  // setupTermFromEnv raises SetupTermError, a language exception, when the database has no entry
  // for TERM: it reaches C++ as kiv::LangException, whose what() is its text.
  rts::Ref term;
  try {
    term = TerminfoBase::setupTermFromEnv(rts::World{});
  } catch (const kiv::LangException& e) {
    std::fprintf(stderr, "terminal: %s\n", e.what());
    return 1;
  }

  // A lookup is a value; getCapability runs it against the terminal when its result is read.
  rts::Ref columns =
      rts::eval(TerminfoBase::getCapability(term, Terminfo::Cursor::termColumns_closure));
  long width = columns.tag() == Kiv::Internal::Base::Just_con
                   ? kiv::to_int(TerminfoBase::from_just(columns))
                   : 0;

  // withBold at TermOutput: Just a function from the output to wrap, or Nothing.
  rts::Ref with_bold = rts::eval(TerminfoBase::getCapability(
      term, rts::apply(Terminfo::Effects::withBold_closure, TerminfoBase::TermStr_TermOutput)));
  rts::Ref word = TerminfoBase::termText(kiv::make_string("bold"));
  if (TerminfoBase::is_just(with_bold)) word = rts::apply(TerminfoBase::from_just(with_bold), word);
  rts::Ref line = TerminfoBase::op_lt_hash_gt(TerminfoBase::Monoid_TermOutput, word,
                                              TerminfoBase::termText(kiv::make_string("\n")));
  TerminfoBase::runTermOutput(term, line, rts::World{});

  std::printf("columns: %ld\n", width);
  return 0;
}
