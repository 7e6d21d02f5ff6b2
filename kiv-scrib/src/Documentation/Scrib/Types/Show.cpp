// Module Documentation.Scrib.Types: the textual form of documents and documented comments.
#include "Documentation/Scrib/Internal/Text.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace Show = ::Kiv::Internal::Show;
namespace Tuple = ::Kiv::Tuple;
using namespace Internal;

namespace {

/*
 * Note [The text of a tree]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * The text of a document is what the standard record form gives (constructor names, fields at
 * precedence 11, records with their field names, list elements and pair components at 0), made
 * a chunk at a time (Note [Chunks of lazy lists]) by one loop over a work stack of steps: write a
 * document at a precedence, a literal, a string literal's characters, the elements of a list, an
 * optional label, a number.  Steps still to come are frames in the collected heap, and the rest of
 * the text is a thunk over them, so the text of a million-long DocAppend or of a tree nested a
 * hundred thousand deep is made in constant native stack.  Closing parentheses in a row share one
 * frame that counts them, so a right-nested DocAppend keeps a constant number of frames too.
 *
 * The values of the type parameters are written by their own Show records, and the examples of
 * DocExamples by Show Example: the chunk then ends in the record's text, whose own end is the
 * rest of ours.  The record is reached only when the text gets there.
 */
enum Kind : uint64_t {
  kDoc,          // a document; n: its precedence (0 or 11), and kSpace / kComma to write first
  kLit,          // the literal whose address is n
  kClose,        // n closing parentheses
  kString,       // a string literal's characters from a cell, then '"'; n: the pending guard
  kDocs,         // the documents of a list from a cell, then ']'; n: kFirst before the first
  kOrdered,      // the items of an ordered list
  kOrderedItem,  // one of them, a pair, as "(k,doc)"
  kDefs,         // the items of a definition list
  kDefItem,      // one of them, a pair, as "(term,definition)"
  kRows,         // table rows from a cell, then ']'
  kCells,        // table cells from a cell, then ']'
  kCell,         // one cell, as its record
  kLabel,        // an optional document: "Nothing", or "Just " and the document at 11
  kTitle,        // an optional string
  kEnd,          // the text that follows it all
};
constexpr uint64_t kSpace = 0x100, kComma = 0x200, kFirst = 1;
// The guard an escape leaves: "\&" goes in front of a digit after a numeric escape, and in front
// of an 'H' after "\SO".
constexpr uint64_t kGuardDigit = 1, kGuardH = 2;

constinit const rts::StaticObj<1> prec_11{&KT::I_h_info.info, {11}};
constinit const rts::StaticObj<1> prec_0{&KT::I_h_info.info, {0}};

constexpr const char* kControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                         "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

inline uint64_t text_word(const char* text) { return uint64_t(reinterpret_cast<uintptr_t>(text)); }

Ref resume(Ref show_mod, Ref show_id, Ref frames);

class TextMachine {
 public:
  TextMachine(Ref show_mod, Ref show_id, Step cur, Ref frames)
      : show_mod_(show_mod), show_id_(show_id), cur_(cur), frames_(frames) {}

  Ref run();

 private:
  // v itself when it is evaluated; evaluated here only while the chunk is still empty (Note
  // [Chunks of lazy lists]).  False: the chunk must end before v.
  bool ready(Ref& v) {
    Ref known_value;
    if (known(v, known_value)) {
      v = known_value;
      return true;
    }
    if (!out_.empty()) return false;
    v = rts::eval(v);
    return true;
  }
  void push(uint64_t kind, uint64_t n, Ref value) {
    frames_ = Internal::push(frames_, kind, n, value);
  }
  void push_lit(const char* text) { push(kLit, text_word(text), KT::Nil); }
  // One more closing parenthesis, counted into the frame on top when it is one of them.
  void push_close() {
    if (!is_bottom(frames_)) {
      Ref below;
      Step s = top(frames_, below);
      if (s.step == kClose) {
        frames_ = Internal::push(below, kClose, s.n + 1, KT::Nil);
        return;
      }
    }
    push(kClose, 1, KT::Nil);
  }
  // The chunk so far, then the rest of the text from the current step.
  Ref suspend() {
    frames_ = Internal::push(frames_, cur_.step, cur_.n, cur_.value);
    return out_.finish(rts::thunk<resume>(show_mod_, show_id_, frames_));
  }
  // The chunk so far, then `record`'s text of x at precedence 11, then the rest from the frames.
  Ref hand_off(Ref record, Ref x) {
    Ref rest = rts::thunk<resume>(show_mod_, show_id_, frames_);
    return out_.finish(rts::suspend_apply(Show::showsPrec_closure, record,
                                          RTS_TAGGED(prec_11, KT::I_h_tag), x, rest));
  }
  bool pop() {
    if (is_bottom(frames_)) return false;
    Ref below;
    cur_ = top(frames_, below);
    frames_ = below;
    return true;
  }
  // "(" and a closing parenthesis to come, at precedence 11.
  void open(uint64_t prec) {
    if (prec >= 11) {
      out_.put('(');
      push_close();
    }
  }

  // What document() leaves: a next step in cur_, nothing more, or a value for a Show record.
  enum Written { kNext, kDone, kHandOff, kHandOffList };

  bool string_chars();  // false: the chunk ends
  Written document(Ref doc, uint64_t prec);

  Ref show_mod_, show_id_;
  Step cur_;
  Ref frames_;
  TextChunk out_;
  Ref handed_{0};  // after kHandOff: the value, and the record that writes it
  Ref handed_record_{0};
};

// Writes a document's constructor and leaves its fields as the current step and frames.
TextMachine::Written TextMachine::document(Ref doc, uint64_t prec) {
  const rts::Obj* o = doc.obj();
  unsigned k = rts::con_number(doc);
  if (k == DocEmpty_con) {
    out_.put("DocEmpty");
    return kDone;
  }
  open(prec);
  auto field = [o](unsigned slot) { return rts::field(o, slot); };
  auto child = [&](const char* name, unsigned slot) {
    out_.put(name);
    cur_ = Step{kDoc, 11, field(slot)};
    return kNext;
  };
  auto string = [&](const char* name, unsigned slot) {
    out_.put(name);
    cur_ = Step{kString, 0, field(slot)};
    return kNext;
  };
  auto list = [&](const char* name, Kind kind, unsigned slot) {
    out_.put(name);
    cur_ = Step{uint64_t(kind), kFirst, field(slot)};
    return kNext;
  };
  auto hand_to = [&](const char* name, Ref record, unsigned slot, Written how) {
    out_.put(name);
    handed_record_ = record;
    handed_ = field(slot);
    return how;
  };
  switch (k) {
    case DocAppend_con:
      out_.put("DocAppend ");
      push(kDoc, 11 | kSpace, field(DocAppend_slot[1]));
      cur_ = Step{kDoc, 11, field(DocAppend_slot[0])};
      return kNext;
    case DocString_con:
      return string("DocString \"", DocString_slot[0]);
    case DocParagraph_con:
      return child("DocParagraph ", DocParagraph_slot[0]);
    case DocIdentifier_con:
      return hand_to("DocIdentifier ", show_id_, DocIdentifier_slot[0], kHandOff);
    case DocIdentifierUnchecked_con:
      return hand_to("DocIdentifierUnchecked ", show_mod_, DocIdentifierUnchecked_slot[0],
                     kHandOff);
    case DocModule_con:
      push_lit("})");
      push(kLabel, 0, field(DocModule_slot[1]));
      push_lit(", modLinkLabel = ");
      return string("DocModule (ModLink {modLinkName = \"", DocModule_slot[0]);
    case DocWarning_con:
      return child("DocWarning ", DocWarning_slot[0]);
    case DocEmphasis_con:
      return child("DocEmphasis ", DocEmphasis_slot[0]);
    case DocMonospaced_con:
      return child("DocMonospaced ", DocMonospaced_slot[0]);
    case DocBold_con:
      return child("DocBold ", DocBold_slot[0]);
    case DocUnorderedList_con:
      return list("DocUnorderedList [", kDocs, DocUnorderedList_slot[0]);
    case DocOrderedList_con:
      return list("DocOrderedList [", kOrdered, DocOrderedList_slot[0]);
    case DocDefList_con:
      return list("DocDefList [", kDefs, DocDefList_slot[0]);
    case DocCodeBlock_con:
      return child("DocCodeBlock ", DocCodeBlock_slot[0]);
    case DocHyperlink_con:
      push_lit("})");
      push(kLabel, 0, field(DocHyperlink_slot[1]));
      push_lit(", hyperlinkLabel = ");
      return string("DocHyperlink (Hyperlink {hyperlinkUrl = \"", DocHyperlink_slot[0]);
    case DocPic_con:
      push_lit("})");
      push(kTitle, 0, field(DocPic_slot[1]));
      push_lit(", pictureTitle = ");
      return string("DocPic (Picture {pictureUri = \"", DocPic_slot[0]);
    case DocMathInline_con:
      return string("DocMathInline \"", DocMathInline_slot[0]);
    case DocMathDisplay_con:
      return string("DocMathDisplay \"", DocMathDisplay_slot[0]);
    case DocAName_con:
      return string("DocAName \"", DocAName_slot[0]);
    case DocProperty_con:
      return string("DocProperty \"", DocProperty_slot[0]);
    case DocExamples_con:
      return hand_to("DocExamples ", Show_Example, DocExamples_slot[0], kHandOffList);
    case DocHeader_con:
      out_.put("DocHeader (Header {headerLevel = ");
      out_.put_int(rts::narrow_field<int64_t>(o, DocHeader_slot[0]));
      out_.put(", headerTitle = ");
      push_lit("})");
      cur_ = Step{kDoc, 0, field(DocHeader_slot[1])};
      return kNext;
    case DocTable_con:
      push_lit("})");
      push(kRows, kFirst, field(DocTable_slot[1]));
      push_lit(", tableBodyRows = [");
      return list("DocTable (Table {tableHeaderRows = [", kRows, DocTable_slot[0]);
  }
  return kDone;
}

// The characters of a string literal from the current step's cell; the closing quote at its end.
bool TextMachine::string_chars() {
  Ref cell = cur_.value;
  uint64_t guard = cur_.n;
  for (;;) {
    cur_.value = cell;
    cur_.n = guard;
    if (out_.full() || !ready(cell)) return false;
    if (cell.tag() == KT::Nil_con) {
      out_.put('"');
      return true;
    }
    cur_.value = cell;
    Ref c = KT::op_colon_field<0>(cell);
    if (!ready(c)) return false;
    char32_t ch = char32_t(KT::C_h_field<0>(c));
    if ((guard == kGuardDigit && ch >= '0' && ch <= '9') || (guard == kGuardH && ch == 'H'))
      out_.put("\\&");
    guard = 0;
    if (ch > 127) {
      out_.put('\\');
      out_.put_int(int64_t(ch));
      guard = kGuardDigit;
    } else if (ch == 127) {
      out_.put("\\DEL");
    } else if (ch == '\\') {
      out_.put("\\\\");
    } else if (ch == '"') {
      out_.put("\\\"");
    } else if (ch >= ' ') {
      out_.put(ch);
    } else if (ch == 14) {
      out_.put("\\SO");
      guard = kGuardH;
    } else {
      out_.put('\\');
      out_.put(kControlNames[ch]);
    }
    cell = KT::op_colon_field<1>(cell);
  }
}

Ref TextMachine::run() {
  for (;;) {
    if (out_.full()) return suspend();
    switch (cur_.step) {
      case kDoc: {
        Ref doc = cur_.value;
        if (!ready(doc)) return suspend();
        if (cur_.n & kSpace) out_.put(' ');
        if (cur_.n & kComma) out_.put(',');
        switch (document(doc, cur_.n & 0xff)) {
          case kNext:
            continue;
          case kDone:
            break;
          case kHandOff:
            return hand_off(handed_record_, handed_);
          case kHandOffList: {
            Ref rest = rts::thunk<resume>(show_mod_, show_id_, frames_);
            return out_.finish(
                rts::suspend_apply(Show::showList_closure, handed_record_, handed_, rest));
          }
        }
        break;
      }
      case kLit:
        out_.put(reinterpret_cast<const char*>(uintptr_t(cur_.n)));
        break;
      case kClose: {
        uint64_t n = cur_.n;
        while (n > 0 && !out_.full()) {
          out_.put(')');
          --n;
        }
        if (n > 0) {
          cur_.n = n;
          return suspend();
        }
        break;
      }
      case kString:
        if (!string_chars()) return suspend();
        break;
      case kDocs:
      case kOrdered:
      case kDefs:
      case kRows:
      case kCells: {
        Ref cell = cur_.value;
        if (!ready(cell)) return suspend();
        if (cell.tag() == KT::Nil_con) {
          out_.put(']');
          break;
        }
        uint64_t sep = cur_.n == kFirst ? 0 : kComma;
        if (sep) out_.put(',');
        Ref head = KT::op_colon_field<0>(cell);
        push(cur_.step, 0, KT::op_colon_field<1>(cell));
        switch (cur_.step) {
          case kDocs:
            cur_ = Step{kDoc, 0, head};
            break;
          case kOrdered:
            cur_ = Step{kOrderedItem, 0, head};
            break;
          case kDefs:
            cur_ = Step{kDefItem, 0, head};
            break;
          case kRows:
            push_lit("}");
            out_.put("TableRow {tableRowCells = [");
            cur_ = Step{kCells, kFirst, head};
            break;
          default:
            cur_ = Step{kCell, 0, head};
            break;
        }
        continue;
      }
      case kOrderedItem: {
        Ref pair = cur_.value;
        if (!ready(pair)) return suspend();
        cur_.value = pair;
        Ref number = Tuple::Tuple2_field<0>(pair);
        if (!ready(number)) return suspend();
        out_.put('(');
        out_.put_int(KT::I_h_field<0>(number));
        out_.put(',');
        push_lit(")");
        cur_ = Step{kDoc, 0, Tuple::Tuple2_field<1>(pair)};
        continue;
      }
      case kDefItem: {
        Ref pair = cur_.value;
        if (!ready(pair)) return suspend();
        out_.put('(');
        push_lit(")");
        push(kDoc, kComma, Tuple::Tuple2_field<1>(pair));
        cur_ = Step{kDoc, 0, Tuple::Tuple2_field<0>(pair)};
        continue;
      }
      case kCell: {
        Ref c = cur_.value;
        if (!ready(c)) return suspend();
        const rts::Obj* o = c.obj();
        out_.put("TableCell {tableCellColspan = ");
        out_.put_int(rts::narrow_field<int64_t>(o, TableCell_slot[0]));
        out_.put(", tableCellRowspan = ");
        out_.put_int(rts::narrow_field<int64_t>(o, TableCell_slot[1]));
        out_.put(", tableCellContents = ");
        push_lit("}");
        cur_ = Step{kDoc, 0, rts::field(o, TableCell_slot[2])};
        continue;
      }
      case kLabel:
      case kTitle: {
        Ref m = cur_.value;
        if (!ready(m)) return suspend();
        if (m.tag() == ::Kiv::Internal::Base::Nothing_con) {
          out_.put("Nothing");
          break;
        }
        if (cur_.step == kLabel) {
          out_.put("Just ");
          cur_ = Step{kDoc, 11, ::Kiv::Internal::Base::Just_field<0>(m)};
        } else {
          out_.put("Just \"");
          cur_ = Step{kString, 0, ::Kiv::Internal::Base::Just_field<0>(m)};
        }
        continue;
      }
      case kEnd:
        return out_.finish(cur_.value);
    }
    // The current step is done: on to the next one.
    if (!pop()) return out_.finish(KT::Nil);
  }
}

Ref resume(Ref show_mod, Ref show_id, Ref frames) {
  Ref below;
  Step cur = top(frames, below);
  return TextMachine(show_mod, show_id, cur, below).run();
}

Ref bottom_then(Ref s) { return Internal::push(Frames::Bottom, kEnd, 0, s); }
inline uint64_t prec_of(Ref d) { return ::Kiv::Internal::Derived::precedence(d) >= 11 ? 11 : 0; }

// ---- MetaDoc ---------------------------------------------------------------------------------

Ref meta_doc_text(Ref show_mod, Ref show_id, uint64_t prec, Ref x, Ref s) {
  const rts::Obj* o = rts::eval(x).obj();
  Ref frames = bottom_then(s);
  TextChunk head;
  if (prec >= 11) {
    head.put('(');
    frames = Internal::push(frames, kClose, 1, KT::Nil);
  }
  frames = Internal::push(frames, kLit, text_word("}"), KT::Nil);
  frames = Internal::push(frames, kDoc, 0, rts::field(o, MetaDoc_slot[1]));
  frames = Internal::push(frames, kLit, text_word("}, _doc = "), KT::Nil);
  head.put("MetaDoc {_meta = Meta {_metaSince = ");
  Ref since = ::Kiv::Internal::Show::Show_Maybe(Show_MetaSince);
  Ref rest = rts::thunk<resume>(show_mod, show_id, frames);
  return head.finish(rts::suspend_apply(Show::showsPrec_closure, since,
                                        RTS_TAGGED(prec_0, KT::I_h_tag),
                                        rts::field(o, MetaDoc_slot[0]), rest));
}

}  // namespace

// ---- The records -------------------------------------------------------------------------------

Ref Show_DocH_showsPrec(Ref show_mod, Ref show_id, Ref d, Ref x, Ref s) {
  return TextMachine(show_mod, show_id, Step{kDoc, prec_of(d), x}, bottom_then(s)).run();
}
Ref Show_DocH_show(Ref show_mod, Ref show_id, Ref x) {
  return TextMachine(show_mod, show_id, Step{kDoc, 0, x}, bottom_then(KT::Nil)).run();
}
Ref Show_DocH_showList(Ref show_mod, Ref show_id, Ref xs, Ref s) {
  TextChunk head;
  head.put('[');
  Ref rest = TextMachine(show_mod, show_id, Step{kDocs, kFirst, xs}, bottom_then(s)).run();
  return head.finish(rest);
}

Ref Show_MetaDoc_showsPrec(Ref show_mod, Ref show_id, Ref d, Ref x, Ref s) {
  return meta_doc_text(show_mod, show_id, prec_of(d), x, s);
}
Ref Show_MetaDoc_show(Ref show_mod, Ref show_id, Ref x) {
  return meta_doc_text(show_mod, show_id, 0, x, KT::Nil);
}
namespace {
Ref meta_doc_shows(Ref show_mod, Ref show_id, Ref x, Ref s) {
  return meta_doc_text(show_mod, show_id, 0, x, s);
}
}  // namespace
Ref Show_MetaDoc_showList(Ref show_mod, Ref show_id, Ref xs, Ref s) {
  return Show::showList__(rts::closure<meta_doc_shows>(show_mod, show_id), xs, s);
}

Ref Show_DocH(Ref show_mod, Ref show_id) {
  return Show::C_Show(rts::closure<Show_DocH_showsPrec>(show_mod, show_id),
                      rts::closure<Show_DocH_show>(show_mod, show_id),
                      rts::closure<Show_DocH_showList>(show_mod, show_id));
}
Ref Show_MetaDoc(Ref show_mod, Ref show_id) {
  return Show::C_Show(rts::closure<Show_MetaDoc_showsPrec>(show_mod, show_id),
                      rts::closure<Show_MetaDoc_show>(show_mod, show_id),
                      rts::closure<Show_MetaDoc_showList>(show_mod, show_id));
}
constinit const Ref Show_DocH_closure = RTS_FUN(Show_DocH);
constinit const Ref Show_MetaDoc_closure = RTS_FUN(Show_MetaDoc);

}  // namespace Documentation::Scrib::Types
