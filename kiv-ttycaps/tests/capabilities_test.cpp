// The named capabilities of the editing, key, cursor, colour and attribute modules on the test
// entries and Debian's, each against the C reference's bytes for the strings it should choose:
// expanded for String, written through tputs for TermOutput.
#include <vector>

#include "ttycaps_support.hpp"

namespace {

using namespace ttycaps_support;
namespace Terminfo = System::Console::Terminfo;
namespace KT = Kiv::Types;

// A piece of what a case writes: a capability of the case's terminal with its parameters, or a
// literal body (cap nullptr).
struct Piece {
  // The capability name given to the reference; nullptr marks a literal piece.
  const char* cap;
  // Numeric parameters, passed after the name in this order.
  std::vector<long> params = {};
  // Written verbatim; read only when cap is nullptr.
  const char* body = nullptr;
};
// A literal piece, such as the body a wrapper surrounds.
Piece body(const char* s) { return {nullptr, {}, s}; }

struct Case {
  // Label for the failure trace; several cases share one and differ only by their output type.
  const char* what;
  const char* term;
  bool as_text;  // at String, else at TermOutput
  // Usually pinned to an output type with out or str; key strings, the clears and visualBell are
  // used as they are.
  Ref capability;
  // A null Ref means no argument: check applies arg0, then arg1, only when set.
  Ref arg0 = Ref{0}, arg1 = Ref{0};  // applied to the capability's value
  // When true only Nothing is expected, and expected is ignored.
  bool absent = false;
  // Concatenated in order; empty means the value must produce no bytes at all, which differs from
  // absent.
  std::vector<Piece> expected = {};
};

// The cases hold references: their vector's memory is scanned.
using Cases = std::vector<Case, rts::TracedAllocator<Case>>;

// Bodies are copied; each capability is run through the reference with the terminal, parm or puts,
// its name, a 1 for puts, then its parameters, so {"cuf", {5}} at TermOutput passes the term,
// puts, cuf, 1 and 5.
std::string expected_bytes(const Case& c) {
  std::string out;
  for (const Piece& p : c.expected) {
    if (!p.cap) {
      out += p.body;
      continue;
    }
    std::vector<std::string> args{c.term, c.as_text ? "parm" : "puts", p.cap};
    if (!c.as_text) args.push_back("1");
    for (long x : p.params) args.push_back(std::to_string(x));
    out += reference(args);
  }
  return out;
}

// Each case either checks that the capability is Nothing or unwraps it, applies its arguments and
// compares the bytes produced with the reference's.
void check(const Cases& cases) {
  for (const Case& c : cases) {
    // For example "moveRight 3, no cuf on kivt-steps at String"; cases at TermOutput get no
    // suffix.
    SCOPED_TRACE(std::string(c.what) + " on " + c.term + (c.as_text ? " at String" : ""));
    Ref t = terminal(c.term);
    Ref m = capability(t, c.capability);
    if (c.absent) {
      EXPECT_FALSE(is_just(m));
      continue;
    }
    Ref v = just(m);
    // With neither argument the capability's own value is compared, as for cursorDown1 or
    // restoreDefaultColors.
    if (!c.arg0.null()) v = rts::apply(v, c.arg0);
    if (!c.arg1.null()) v = rts::apply(v, c.arg1);
    // String values are compared as their characters, TermOutput ones as the bytes written for t.
    EXPECT_EQ(c.as_text ? bytes(v) : written(t, v), expected_bytes(c));
  }
}

// An Int at the program's type, for counts, colour numbers and line counts.
Ref I(long n) { return kiv::make_int(n); }
// The same text at either type, matching the case's as_text: a plain String, or wrapped by
// termText for TermOutput.
Ref text_at(bool as_text, const char* s) {
  return as_text ? kiv::make_string(s) : TerminfoBase::termText(kiv::make_string(s));
}
// Pins a generic capability to the TermOutput record; str pins it to String.
Ref out(Ref c) { return at(TerminfoBase::TermStr_TermOutput, c); }
Ref str(Ref c) { return at(TerminfoBase::TermStr_List_Char, c); }

// Runs on the test entries and on xterm and vt100; vt100's cup is Nothing at String but written at
// TermOutput, as its padding is refused only at String.
TEST(Capabilities, Cursor) {
  namespace Cursor = Terminfo::Cursor;
  // Both are pinned to TermOutput; String variants are built inline with str.
  Ref right = out(Cursor::moveRight_closure), down = out(Cursor::moveDown_closure);
  // With both strings only 0 and 1 are special: 0 writes nothing and -2 goes to cuf. Without cuf1
  // the counted string serves every n, 0 included; without cuf, n copies of cuf1 are written and
  // -1 gives none. moveDown passes over a cud1 that is a newline or padded, at either type, while
  // cursorDown1 still gives it; with neither usable string moveDown is Nothing.
  check({
      {"moveRight 0", "kivt-full", false, right, I(0), {}, false, {}},
      {"moveRight 1", "kivt-full", false, right, I(1), {}, false, {{"cuf1"}}},
      {"moveRight 5", "kivt-full", false, right, I(5), {}, false, {{"cuf", {5}}}},
      {"moveRight -2", "kivt-full", false, right, I(-2), {}, false, {{"cuf", {-2}}}},
      {"moveRight 0, no cuf1", "kivt-padded", false, right, I(0), {}, false, {{"cuf", {0}}}},
      {"moveRight 1, no cuf1", "kivt-padded", false, right, I(1), {}, false, {{"cuf", {1}}}},
      {"moveRight 3, no cuf",
       "kivt-steps",
       false,
       right,
       I(3),
       {},
       false,
       {{"cuf1"}, {"cuf1"}, {"cuf1"}}},
      {"moveRight 3, no cuf",
       "kivt-steps",
       true,
       str(Cursor::moveRight_closure),
       I(3),
       {},
       false,
       {{"cuf1"}, {"cuf1"}, {"cuf1"}}},
      {"moveRight -1, no cuf", "kivt-steps", false, right, I(-1), {}, false, {}},
      {"moveLeft 2, no cub",
       "kivt-steps",
       false,
       out(Cursor::moveLeft_closure),
       I(2),
       {},
       false,
       {{"cub1"}, {"cub1"}}},
      {"moveUp, neither", "kivt-steps", false, out(Cursor::moveUp_closure), {}, {}, true},
      {"moveDown 1, cud1 a newline", "kivt-steps", false, down, I(1), {}, false, {{"cud", {1}}}},
      {"cursorDown1, a newline",
       "kivt-steps",
       false,
       out(Cursor::cursorDown1_closure),
       {},
       {},
       false,
       {{"cud1"}}},
      {"moveDown, cud1 a newline, no cud", "kivt-nocr", false, down, {}, {}, true},
      {"moveDown 1, cud1 padded", "kivt-padded", false, down, I(1), {}, false, {{"cud", {1}}}},
      {"moveDown 1, cud1 padded",
       "kivt-padded",
       true,
       str(Cursor::moveDown_closure),
       I(1),
       {},
       false,
       {{"cud", {1}}}},
      {"cursorDown1, padded",
       "kivt-padded",
       false,
       out(Cursor::cursorDown1_closure),
       {},
       {},
       false,
       {{"cud1"}}},
      {"moveDown 1", "xterm", false, down, I(1), {}, false, {{"cud", {1}}}},
      {"newline, nel", "kivt-full", false, out(Cursor::newline_closure), {}, {}, false, {{"nel"}}},
      {"newline, cr and ind",
       "kivt-steps",
       true,
       str(Cursor::newline_closure),
       {},
       {},
       false,
       {{"cr"}, {"ind"}}},
      {"newline, cr and cud1",
       "kivt-padded",
       false,
       out(Cursor::newline_closure),
       {},
       {},
       false,
       {{"cr"}, {"cud1"}}},
      {"newline, cud1 padded", "kivt-padded", true, str(Cursor::newline_closure), {}, {}, true},
      {"newline, no cr", "kivt-nocr", false, out(Cursor::newline_closure), {}, {}, true},
      {"cursorAddress (5, 10)",
       "kivt-full",
       false,
       out(Cursor::cursorAddress_closure),
       Cursor::Point(I(5), I(10)),
       {},
       false,
       {{"cup", {5, 10}}}},
      {"cursorAddress (5, 10)",
       "vt100",
       true,
       str(Cursor::cursorAddress_closure),
       Cursor::Point(I(5), I(10)),
       {},
       true},
      {"cursorAddress (5, 10)",
       "vt100",
       false,
       out(Cursor::cursorAddress_closure),
       Cursor::Point(I(5), I(10)),
       {},
       false,
       {{"cup", {5, 10}}}},
      {"cursorHome, padded", "kivt-padded", true, str(Cursor::cursorHome_closure), {}, {}, true},
      {"cursorHome, padded",
       "kivt-padded",
       false,
       out(Cursor::cursorHome_closure),
       {},
       {},
       false,
       {{"home"}}},
      {"columnAddress 7",
       "kivt-full",
       true,
       str(Cursor::columnAddress_closure),
       I(7),
       {},
       false,
       {{"hpa", {7}}}},
      {"rowAddress 3",
       "kivt-full",
       false,
       out(Cursor::rowAddress_closure),
       I(3),
       {},
       false,
       {{"vpa", {3}}}},
      {"scrollReverse",
       "kivt-full",
       true,
       str(Cursor::scrollReverse_closure),
       {},
       {},
       false,
       {{"ri"}}},
      {"cursorToLL", "kivt-steps", true, str(Cursor::cursorToLL_closure), {}, {}, true},
  });
  // Flags come back Just even when false; numbers are compared with the test entries' values.
  Ref steps = terminal("kivt-steps"), full = terminal("kivt-full");
  EXPECT_FALSE(kiv::to_bool(just(capability(steps, Cursor::autoRightMargin_closure))));
  EXPECT_TRUE(kiv::to_bool(just(capability(full, Cursor::wraparoundGlitch_closure))));
  EXPECT_EQ(kiv::to_int(just(capability(full, Cursor::termLines_closure))), 24);
  EXPECT_EQ(kiv::to_int(just(capability(steps, Cursor::termColumns_closure))), 40);
}

// Colour setting on entries with setaf and setab, with only setf and setb, and with a padded
// setaf.
TEST(Capabilities, Color) {
  namespace Color = Terminfo::Color;
  // setaf and setf take different numbers for the same named colour, as Red gives setaf 1 but setf
  // 4 below, while ColorNumber passes unchanged to either. A padded setaf is used at TermOutput,
  // while at String setf replaces it; without op, withBackgroundColor is Nothing.
  Ref fg = out(Color::setForegroundColor_closure);
  check({
      {"Red", "kivt-full", false, fg, Color::Red, {}, false, {{"setaf", {1}}}},
      {"Blue", "kivt-full", false, fg, Color::Blue, {}, false, {{"setaf", {4}}}},
      {"ColorNumber 200",
       "kivt-full",
       false,
       fg,
       Color::ColorNumber(I(200)),
       {},
       false,
       {{"setaf", {200}}}},
      {"Red, setf only", "kivt-steps", false, fg, Color::Red, {}, false, {{"setf", {4}}}},
      {"Blue, setf only", "kivt-steps", false, fg, Color::Blue, {}, false, {{"setf", {1}}}},
      {"Yellow, setf only", "kivt-steps", false, fg, Color::Yellow, {}, false, {{"setf", {6}}}},
      {"Cyan, setf only", "kivt-steps", false, fg, Color::Cyan, {}, false, {{"setf", {3}}}},
      {"Magenta, setf only", "kivt-steps", false, fg, Color::Magenta, {}, false, {{"setf", {5}}}},
      {"ColorNumber 200, setf only",
       "kivt-steps",
       false,
       fg,
       Color::ColorNumber(I(200)),
       {},
       false,
       {{"setf", {200}}}},
      {"Red, setaf padded",
       "kivt-padded",
       true,
       str(Color::setForegroundColor_closure),
       Color::Red,
       {},
       false,
       {{"setf", {4}}}},
      {"Red, setaf padded", "kivt-padded", false, fg, Color::Red, {}, false, {{"setaf", {1}}}},
      {"background Green, setb only",
       "kivt-steps",
       false,
       out(Color::setBackgroundColor_closure),
       Color::Green,
       {},
       false,
       {{"setb", {2}}}},
      {"withBackgroundColor, no op",
       "kivt-steps",
       false,
       out(Color::withBackgroundColor_closure),
       {},
       {},
       true},
      {"withForegroundColor Green",
       "kivt-full",
       false,
       out(Color::withForegroundColor_closure),
       Color::Green,
       text_at(false, "body"),
       false,
       {{"setaf", {2}}, body("body"), {"op"}}},
      {"withBackgroundColor White",
       "kivt-full",
       true,
       str(Color::withBackgroundColor_closure),
       Color::White,
       text_at(true, "body"),
       false,
       {{"setab", {7}}, body("body"), {"op"}}},
      {"restoreDefaultColors",
       "kivt-full",
       true,
       str(Color::restoreDefaultColors_closure),
       {},
       {},
       false,
       {{"op"}}},
      {"setaf",
       "xterm",
       true,
       str(Color::setForegroundColor_closure),
       Color::ColorNumber(I(5)),
       {},
       false,
       {{"setaf", {5}}}},
  });
  // Unlike flags, a number absent from the entry gives Nothing.
  EXPECT_EQ(kiv::to_int(just(capability(terminal("kivt-full"), Color::termColors_closure))), 8);
  EXPECT_FALSE(is_just(capability(terminal("kivt-steps"), Color::termColors_closure)));
}

// Names follow the field order, dim before bold, so names[i] sets the i-th constructor argument; a
// misspelt name silently sets nothing.
Ref attributes(std::initializer_list<const char*> set) {
  const char* names[] = {"standout", "underline", "reverse",   "blink",
                         "dim",      "bold",      "invisible", "protected"};
  Ref f[8];
  for (int i = 0; i < 8; ++i) {
    bool on = false;
    for (const char* s : set) on = on || std::string(s) == names[i];
    f[i] = on ? KT::True : KT::False;
  }
  return Terminfo::Effects::Attributes(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
}

TEST(Capabilities, Effects) {
  namespace Effects = Terminfo::Effects;
  // Pinned to TermOutput; the String cases use str.
  Ref set = out(Effects::setAttributes_closure);
  // sgr's nine parameters are listed in field order with the trailing 0. Without sgr the single
  // strings come in table order, smul before bold and bold before dim; kivt-bare has none of them
  // and writes nothing, though withAttributes still writes the body and sgr0. allAttributesOff
  // without sgr0 is Just and writes nothing; withBold then ends with the body.
  check({
      {"defaultAttributes",
       "kivt-full",
       false,
       set,
       Effects::defaultAttributes,
       {},
       false,
       {{"sgr", {0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
      {"bold and underline",
       "kivt-full",
       false,
       set,
       attributes({"bold", "underline"}),
       {},
       false,
       {{"sgr", {0, 1, 0, 0, 0, 1, 0, 0, 0}}}},
      {"every attribute",
       "kivt-full",
       true,
       str(Effects::setAttributes_closure),
       attributes(
           {"standout", "underline", "reverse", "blink", "dim", "bold", "invisible", "protected"}),
       {},
       false,
       {{"sgr", {1, 1, 1, 1, 1, 1, 1, 1, 0}}}},
      {"sgr padded",
       "kivt-padded",
       true,
       str(Effects::setAttributes_closure),
       attributes({"bold", "underline"}),
       {},
       false,
       {{"smul"}, {"bold"}}},
      {"sgr padded",
       "kivt-padded",
       false,
       set,
       attributes({"bold", "underline"}),
       {},
       false,
       {{"sgr", {0, 1, 0, 0, 0, 1, 0, 0, 0}}}},
      {"dim and bold, no sgr",
       "kivt-steps",
       false,
       set,
       attributes({"dim", "bold"}),
       {},
       false,
       {{"bold"}, {"dim"}}},
      {"none, no sgr", "kivt-steps", false, set, Effects::defaultAttributes, {}, false, {}},
      {"none of the strings",
       "kivt-bare",
       false,
       set,
       attributes({"bold", "standout"}),
       {},
       false,
       {}},
      {"withAttributes, none of the strings",
       "kivt-bare",
       false,
       out(Effects::withAttributes_closure),
       attributes({"bold"}),
       text_at(false, "body"),
       false,
       {body("body"), {"sgr0"}}},
      {"withAttributes",
       "kivt-full",
       true,
       str(Effects::withAttributes_closure),
       attributes({"blink"}),
       text_at(true, "body"),
       false,
       {{"sgr", {0, 0, 0, 1, 0, 0, 0, 0, 0}}, body("body"), {"sgr0"}}},
      {"allAttributesOff, no sgr0",
       "kivt-steps",
       false,
       out(Effects::allAttributesOff_closure),
       {},
       {},
       false,
       {}},
      {"withBold, no sgr0",
       "kivt-steps",
       false,
       out(Effects::withBold_closure),
       text_at(false, "body"),
       {},
       false,
       {{"bold"}, body("body")}},
      {"withBold",
       "kivt-full",
       false,
       out(Effects::withBold_closure),
       text_at(false, "body"),
       {},
       false,
       {{"bold"}, body("body"), {"sgr0"}}},
      {"withStandout, no rmso",
       "kivt-steps",
       false,
       out(Effects::withStandout_closure),
       {},
       {},
       true},
      {"enterStandoutMode, no rmso",
       "kivt-steps",
       false,
       out(Effects::enterStandoutMode_closure),
       {},
       {},
       false,
       {{"smso"}}},
      {"withUnderline",
       "kivt-full",
       true,
       str(Effects::withUnderline_closure),
       text_at(true, "body"),
       {},
       false,
       {{"smul"}, body("body"), {"rmul"}}},
      {"reverseOn, padded above 0x7F",
       "kivt-padded",
       false,
       out(Effects::reverseOn_closure),
       {},
       {},
       false,
       {{"rev"}}},
      {"bell", "kivt-full", true, str(Effects::bell_closure), {}, {}, false, {{"bel"}}},
      {"visualBell, padded",
       "kivt-padded",
       false,
       Effects::visualBell_closure,
       {},
       {},
       false,
       {{"flash"}}},
      {"visualBell", "kivt-steps", false, Effects::visualBell_closure, {}, {}, true},
      {"setAttributes",
       "vt100",
       false,
       set,
       attributes({"bold", "reverse"}),
       {},
       false,
       {{"sgr", {0, 0, 1, 0, 0, 1, 0, 0, 0}}}},
  });
}

// Edit and key capabilities, then the clears with their line counts, then function keys.
TEST(Capabilities, EditAndKeys) {
  namespace Edit = Terminfo::Edit;
  namespace Keys = Terminfo::Keys;
  // Parallel to key_names: key_names[i] must be the capability behind key_cases[i].
  Ref key_cases[] = {Keys::keyUp_closure,         Keys::keyDown_closure,     Keys::keyLeft_closure,
                     Keys::keyRight_closure,      Keys::keyHome_closure,     Keys::keyEnd_closure,
                     Keys::keyPageUp_closure,     Keys::keyPageDown_closure, Keys::keyEnter_closure,
                     Keys::keyDeleteChar_closure, Keys::keyBackspace_closure};
  const char* key_names[] = {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend",
                             "kpp",   "knp",   "kent",  "kdch1", "kbs"};
  // Key strings and clearEOS are constants, so they need no out or str.
  Cases cases = {
      {"clearEOS", "kivt-steps", false, Edit::clearEOS_closure, {}, {}, true},
      {"clearEOL, padded", "kivt-padded", true, str(Edit::clearEOL_closure), {}, {}, true},
      {"clearEOL, padded",
       "kivt-padded",
       false,
       out(Edit::clearEOL_closure),
       {},
       {},
       false,
       {{"el"}}},
      {"clearBOL", "kivt-full", true, str(Edit::clearBOL_closure), {}, {}, false, {{"el1"}}},
      {"keypadOn", "kivt-full", true, str(Keys::keypadOn_closure), {}, {}, false, {{"smkx"}}},
      {"keypadOff", "xterm", false, out(Keys::keypadOff_closure), {}, {}, false, {{"rmkx"}}},
      {"keyBackspace, one control character",
       "kivt-steps",
       true,
       Keys::keyBackspace_closure,
       {},
       {},
       false,
       {{"kbs"}}},
      {"keyBackspace, padded", "kivt-padded", true, Keys::keyBackspace_closure, {}, {}, true},
  };
  // The clears take the lines they affect, which scale proportional padding.
  struct Lines {
    const char* term;
    Ref capability;
    const char* cap;
    // Lines affected, passed both to the command and to padded, which scales proportional padding
    // by it.
    long lines;
  } clears[] = {{"kivt-full", Edit::clearEOS_closure, "ed", 7},
                {"kivt-full", Edit::clearScreen_closure, "clear", 24},
                {"vt100", Edit::clearScreen_closure, "clear", 3}};
  // Each clear is applied to its line count and the bytes written compared with the reference's
  // padded output.
  for (const Lines& c : clears) {
    Ref t = terminal(c.term);
    Ref clear = rts::apply(just(capability(t, c.capability)), I(c.lines));
    EXPECT_EQ(written(t, clear), padded(c.term, c.cap, int(c.lines))) << c.term << " " << c.cap;
  }
  // Adds one String case per key and terminal, 22 in all, to the traced vector before check runs
  // them.
  for (const char* term : {"kivt-full", "xterm"})
    for (size_t i = 0; i < std::size(key_cases); ++i)
      cases.push_back({key_names[i], term, true, key_cases[i], {}, {}, false, {{key_names[i]}}});
  check(cases);
  // functionKey n asks for "kf" and n in decimal.
  Ref full = terminal("kivt-full");
  // Each is expected present and equal to the reference's expansion of the same name.
  for (long n : {0L, 1L, 12L}) {
    Ref k = just(capability(full, rts::apply(Keys::functionKey_closure, I(n))));
    EXPECT_EQ(bytes(k), expanded("kivt-full", "kf" + std::to_string(n))) << n;
  }
  // -1 names kf-1; each of these is expected to be Nothing on kivt-full.
  for (long n : {-1L, 2L, 63L})
    EXPECT_FALSE(is_just(capability(full, rts::apply(Keys::functionKey_closure, I(n))))) << n;
}

}  // namespace
