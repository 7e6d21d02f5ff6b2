// Module Documentation.Scrib.Parser.Util.
#include "Documentation/Scrib/Parser/Util.hpp"

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser::Util {

using rts::Ref;
using namespace Monad;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace InternalText = ::Kiv::Internal::Text;

// Boxes the horizontal-space test for the character so it can be used as a parser predicate.
Ref horizontalSpace(Ref c) { return KT::box_bool(is_horizontal_space(KT::unbox_char(c))); }

namespace {
// Skips horizontal space and returns no text.
Ref make_skip() { return skipMany(satisfy(RTS_FUN(horizontalSpace))); }
// Returns the horizontal space it took as text, possibly empty.
Ref make_take() { return takeWhile(RTS_FUN(horizontalSpace)); }
constinit rts::StaticThunk skip_closure = rts::static_thunk<make_skip>();
constinit rts::StaticThunk take_closure = rts::static_thunk<make_take>();
}  // namespace
constinit const Ref skipHorizontalSpace = RTS_UNTAGGED(skip_closure);
constinit const Ref takeHorizontalSpace = RTS_UNTAGGED(take_closure);

// Returns the index just past the first unescaped end marker, or the input length if there is
// none. Example: with end ">>" on ab>>c it returns 4.
int64_t take_until_stop(std::u32string_view chars, std::u32string_view end) {
  bool escaped = false;
  size_t matched = 0;
  int64_t i = 0, n = int64_t(chars.size());
  for (; i < n; ++i) {
    char32_t c = chars[size_t(i)];
    // The character after a backslash is skipped and also breaks any partial match of the marker.
    if (escaped) {
      escaped = false;
      matched = 0;
    } else if (matched == end.size()) {
      break;
    } else if (c == end[matched]) {
      ++matched;
    } else {
      // A backslash marks the next character as escaped. Any other mismatch only resets the match.
      escaped = c == U'\\';
      matched = 0;
    }
  }
  return i;
}

namespace {
Ref take_until_run(Ref end, Ref s) {
  Input in(s);
  std::u32string_view m = InternalText::chars(end).view();
  std::u32string_view text(in.chars, size_t(in.size));
  int64_t stop = take_until_stop(text, m);
  Ref next = in.after(stop);
  // The marker was not found, so this fails Empty at end of input.
  if (!text.substr(0, size_t(stop)).ends_with(m)) return Empty(Error(unknown_error(next)));
  // The length of the content before the marker.
  int64_t content = stop - int64_t(m.size());
  // A marker right at the start gives no content and fails with a message.
  if (content == 0)
    return Empty(Error(error_at(next, Message(kiv::make_string("didn't get any content")))));
  // The marker is taken but left out of the value. The result is Empty, even though the state
  // moves.
  return Empty(Ok(in.prefix(content), next, unknown_error(next)));
}
}  // namespace

Ref takeUntil(Ref end) { return rts::closure<take_until_run>(end); }

std::u32string remove_escapes(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash is dropped and the character after it is kept. A final lone backslash is dropped
    // too.
    if (text[i] == U'\\') {
      if (++i < text.size()) out.push_back(text[i]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Ref removeEscapes(Ref text) {
  std::u32string_view t = InternalText::chars(text).view();
  // Text without any backslash is returned unchanged.
  if (t.find(U'\\') == std::u32string_view::npos) return text;
  return InternalText::from_u32(remove_escapes(t));
}

Labeled make_labeled(std::u32string_view text) {
  size_t from = 0, to = text.size();
  while (from < to && is_white(text[from])) ++from;
  while (to > from && is_white(text[to - 1])) --to;
  // Escapes are removed after trimming but before the split, so an escaped space can split the
  // target from the label.
  std::u32string plain = remove_escapes(text.substr(from, to - from));
  Labeled out;
  size_t split = 0;
  while (split < plain.size() && !is_white(plain[split])) ++split;
  out.target = plain.substr(0, split);
  if (split < plain.size()) {
    size_t label = split;
    while (label < plain.size() && is_white(plain[label])) ++label;
    out.label = plain.substr(label);
    out.has_label = true;
  }
  return out;
}

Ref makeLabeled(Ref f, Ref text) {
  Labeled l = make_labeled(InternalText::chars(text).view());
  // The label is Just only when anything followed the target, and the result is f applied to the
  // target and that Maybe label.
  Ref label = l.has_label ? KB::Just(kiv::make_string(l.label)) : KB::Nothing;
  return rts::apply(f, kiv::make_string(l.target), label);
}

KIV_FUN_VALUE(horizontalSpace);
KIV_FUN_VALUE(takeUntil);
KIV_FUN_VALUE(removeEscapes);
KIV_FUN_VALUE(makeLabeled);

}  // namespace Documentation::Scrib::Parser::Util
