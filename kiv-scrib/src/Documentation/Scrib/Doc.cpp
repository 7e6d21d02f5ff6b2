// Module Documentation.Scrib.Doc: combining documents and documented comments.
#include "Documentation/Scrib/Doc.hpp"

#include "Documentation/Scrib/Internal/Text.hpp"
#include "Kiv/Internal/Unicode.hpp"

namespace Documentation::Scrib::Doc {

using rts::Ref;
using namespace Types;
using Internal::char_of;
using Internal::known;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;

namespace {

inline unsigned con(Ref d) { return rts::con_number(d); }
inline Ref field(Ref d, unsigned slot) { return rts::field(d.obj(), slot); }
inline Ref evaluated_field(Ref d, unsigned slot) { return rts::eval(rts::field(d.obj(), slot)); }

bool is_list(unsigned k) {
  return k == DocUnorderedList_con || k == DocOrderedList_con || k == DocDefList_con;
}
// The list node of kind k around `items`.
Ref list_of(unsigned k, Ref items) {
  switch (k) {
    case DocUnorderedList_con:
      return DocUnorderedList(items);
    case DocOrderedList_con:
      return DocOrderedList(items);
    default:
      return DocDefList(items);
  }
}

// The lists joined in order (each evaluated), lazily; a single list is itself.
Ref join(const Ref* pieces, size_t n) {
  if (n == 1) return pieces[0];
  Ref array = rts::new_small_array(int64_t(n), KT::Nil);
  for (size_t i = 0; i < n; ++i) rts::write_small_array(array, int64_t(i), pieces[i]);
  return Internal::concat_lists(rts::unsafe_freeze_small_array(array));
}
Ref join2(Ref a, Ref b) {
  const Ref pieces[] = {a, b};
  return join(pieces, 2);
}

/*
 * Note [Joining from the right]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * docConcat combines its documents from the last one, as docAppend folded from the right would.
 * What it has built so far is kept as a view: either a finished document, or a front run (the
 * texts, or the items of lists of one kind, that will be joined into the first node) followed,
 * or not, by a finished rest.  Rules 2, 3, 6 and 7 only add a piece in front of the run; rule 5
 * closes it; rule 8 makes the rest.  A run is joined once, when it is closed, so n neighbouring
 * texts cost one lazy join instead of n nested appends.  A view that no rule has changed gives
 * back the very node it came from.
 */
class RightFold {
 public:
  // The view of `d` alone.
  explicit RightFold(Ref d) { view(d); }

  // docAppend d (what is built so far); d evaluated.
  void prepend(Ref d) {
    unsigned k = con(d);
    if (k == DocEmpty_con) return;                                  // 1
    if (kind_ == 0 && con(whole_) == DocEmpty_con) return view(d);  // 4
    if (is_list(k) && k == kind_) return add_piece(field(d, 0));    // 2, 3
    if (kind_ == DocString_con && !has_rest_) {
      if (k == DocAppend_con) {  // 5
        Ref x = field(d, DocAppend_slot[0]), last = field(d, DocAppend_slot[1]);
        if (con(last) == DocString_con) {
          add_piece(field(last, 0));
          Ref text = DocString(joined());
          return start_before(x, text);
        }
      }
    }
    if (k == DocString_con && kind_ == DocString_con) return add_piece(field(d, 0));  // 6, 7
    start_before(d, result());                                                        // 8
  }

  Ref result() {
    if (kind_ == 0) return whole_;
    if (!has_rest_ && !front_.null()) return front_;
    if (!original_.null()) return original_;
    Ref front = front_.null() ? make_front() : front_;
    return has_rest_ ? DocAppend(front, rest_) : front;
  }

 private:
  void view(Ref d) {
    pieces_.clear();
    original_ = d;
    unsigned k = con(d);
    Ref first = d;
    has_rest_ = false;
    if (k == DocAppend_con) {
      first = field(d, DocAppend_slot[0]);
      rest_ = field(d, DocAppend_slot[1]);
      has_rest_ = true;
    }
    unsigned f = con(first);
    if (f == DocString_con || is_list(f)) {
      kind_ = f;
      front_ = first;
      pieces_.push_back(field(first, 0));
    } else {
      kind_ = 0;
      whole_ = d;
    }
  }
  // What is built so far becomes the rest after d (rule 8), or after x (rule 5).
  void start_before(Ref d, Ref rest) {
    unsigned k = con(d);
    pieces_.clear();
    original_ = Ref{0};
    if (k == DocString_con || is_list(k)) {
      kind_ = k;
      front_ = d;
      pieces_.push_back(field(d, 0));
      rest_ = rest;
      has_rest_ = true;
    } else {
      kind_ = 0;
      whole_ = DocAppend(d, rest);
    }
  }
  void add_piece(Ref piece) {
    pieces_.push_back(piece);
    front_ = original_ = Ref{0};
  }
  // The run's pieces in order (they were added last first), joined.
  Ref joined() {
    size_t n = pieces_.size();
    if (n == 1) return pieces_[0];
    Ref array = rts::new_small_array(int64_t(n), KT::Nil);
    for (size_t i = 0; i < n; ++i) rts::write_small_array(array, int64_t(n - 1 - i), pieces_[i]);
    return Internal::concat_lists(rts::unsafe_freeze_small_array(array));
  }
  Ref make_front() {
    return kind_ == DocString_con ? DocString(joined()) : list_of(kind_, joined());
  }

  unsigned kind_ = 0;      // DocString_con or a list's number when there is a front run
  rts::RefVector pieces_;  // the run's texts or item lists, the last first
  Ref front_{0};           // the node the run came from, while it is one unchanged piece
  Ref original_{0};        // the node the whole view came from, while nothing has changed it
  Ref rest_{0};            // after the run, when has_rest_
  bool has_rest_ = false;
  Ref whole_{0};  // the finished document, when there is no run
};

Ref concat_vector(const rts::RefVector& docs) {
  if (docs.empty()) return DocEmpty;
  RightFold fold(docs.back());
  for (size_t i = docs.size() - 1; i-- > 0;) fold.prepend(docs[i]);
  return fold.result();
}

// ---- Paragraphs and code blocks --------------------------------------------------------------

bool blank(Ref text) {
  for (Ref cell = rts::eval(text); cell.tag() != KT::Nil_con; cell = rts::eval(field(cell, 1)))
    if (!Kiv::Internal::Unicode::is_space(char_of(rts::eval(field(cell, 0))))) return false;
  return true;
}
inline bool is_space_or_tab(char32_t c) { return c == ' ' || c == '\t'; }

/*
 * The text from `cell` without its trailing spaces and tabs, made a chunk at a time (Note
 * [Chunks of lazy lists]); the first `run` characters, spaces or tabs known to come before some
 * other character, are kept.  At a space or tab the rest of its run is looked at, up to the end
 * (the run goes) or another character (it stays): that much is what the next cell depends on.
 */
Ref trim_from(Ref cell, int64_t run) {
  Internal::ListChunk out;
  auto get = [&out](Ref r, Ref& value) {
    if (known(r, value)) return true;
    if (!out.empty()) return false;
    value = rts::eval(r);
    return true;
  };
  for (;;) {
    if (out.full()) return out.finish(rts::thunk<trim_from>(cell, run));
    if (run > 0) {
      Ref c = rts::eval(cell);
      out.put(field(c, 0));
      cell = field(c, 1);
      --run;
      continue;
    }
    Ref c, ch;
    if (!get(cell, c)) return out.finish(rts::thunk<trim_from>(cell, int64_t{0}));
    if (c.tag() == KT::Nil_con) return out.finish(KT::Nil);
    if (!get(field(c, 0), ch)) return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
    if (!is_space_or_tab(char_of(ch))) {
      out.put(ch);
      cell = field(c, 1);
      continue;
    }
    int64_t n = 0;
    for (Ref probe = c;;) {
      ++n;
      Ref next, head;
      if (!get(field(probe, 1), next)) return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
      if (next.tag() == KT::Nil_con) return out.finish(KT::Nil);
      if (!get(field(next, 0), head)) return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
      if (!is_space_or_tab(char_of(head))) break;
      probe = next;
    }
    cell = c;
    run = n;
  }
}

}  // namespace

Ref docAppend(Ref d1, Ref d2) {
  d1 = rts::eval(d1);
  unsigned k1 = con(d1);
  if (k1 == DocEmpty_con) return d2;
  d2 = rts::eval(d2);
  unsigned k2 = con(d2);
  if (is_list(k1)) {
    if (k2 == k1) return list_of(k1, join2(field(d1, 0), field(d2, 0)));
    if (k2 == DocAppend_con) {
      Ref first = evaluated_field(d2, DocAppend_slot[0]);
      if (con(first) == k1)
        return DocAppend(list_of(k1, join2(field(d1, 0), field(first, 0))),
                         field(d2, DocAppend_slot[1]));
    }
  }
  if (k2 == DocEmpty_con) return d1;
  if (k1 == DocAppend_con && k2 == DocString_con) {
    Ref last = evaluated_field(d1, DocAppend_slot[1]);
    if (con(last) == DocString_con)
      return DocAppend(field(d1, DocAppend_slot[0]),
                       DocString(join2(field(last, 0), field(d2, 0))));
  }
  if (k1 == DocString_con) {
    if (k2 == DocString_con) return DocString(join2(field(d1, 0), field(d2, 0)));
    if (k2 == DocAppend_con) {
      Ref first = evaluated_field(d2, DocAppend_slot[0]);
      if (con(first) == DocString_con)
        return DocAppend(DocString(join2(field(d1, 0), field(first, 0))),
                         field(d2, DocAppend_slot[1]));
    }
  }
  return DocAppend(d1, d2);
}

Ref docConcat(Ref docs) {
  rts::RefVector all;
  for (Ref cell = rts::eval(docs); cell.tag() != KT::Nil_con; cell = rts::eval(field(cell, 1)))
    all.push_back(rts::eval(field(cell, 0)));
  return concat_vector(all);
}

Ref docParagraph(Ref p) {
  p = rts::eval(p);
  auto code = [](Ref mono) { return DocCodeBlock(docCodeBlock(field(mono, 0))); };
  unsigned k = con(p);
  if (k == DocMonospaced_con) return code(p);
  if (k == DocAppend_con) {
    Ref a = evaluated_field(p, 0), b = evaluated_field(p, 1);
    unsigned ka = con(a), kb = con(b);
    if (ka == DocString_con && kb == DocMonospaced_con && blank(field(a, 0))) return code(b);
    if (ka == DocMonospaced_con && kb == DocString_con && blank(field(b, 0))) return code(a);
    if (ka == DocString_con && kb == DocAppend_con) {
      Ref m = evaluated_field(b, 0), s2 = evaluated_field(b, 1);
      if (con(m) == DocMonospaced_con && con(s2) == DocString_con && blank(field(a, 0)) &&
          blank(field(s2, 0)))
        return code(m);
    }
  }
  return DocParagraph(p);
}

Ref docCodeBlock(Ref d) {
  // Down the right spine, then the rebuilt spine from its end.
  rts::RefVector firsts;
  d = rts::eval(d);
  while (con(d) == DocAppend_con) {
    firsts.push_back(field(d, DocAppend_slot[0]));
    d = evaluated_field(d, DocAppend_slot[1]);
  }
  Ref last = con(d) == DocString_con ? DocString(trim_from(field(d, 0), 0)) : d;
  for (size_t i = firsts.size(); i-- > 0;) last = DocAppend(firsts[i], last);
  return last;
}

// ---- Metadata
// ------------------------------------------------------------------------------------

namespace {
inline bool has_since(Ref meta_like, unsigned slot) {
  return rts::eval(field(meta_like, slot)).tag() != KB::Nothing_con;
}
}  // namespace

Ref metaAppend(Ref m1, Ref m2) {
  m1 = rts::eval(m1);
  return has_since(m1, Meta_slot[0]) ? m1 : m2;
}

Ref metaConcat(Ref metas) {
  for (Ref cell = rts::eval(metas); cell.tag() != KT::Nil_con; cell = rts::eval(field(cell, 1))) {
    Ref m = rts::eval(field(cell, 0));
    if (has_since(m, Meta_slot[0])) return Meta(field(m, Meta_slot[0]));
  }
  return Meta(KB::Nothing);
}

Ref metaDocAppend(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  Ref since = has_since(b, MetaDoc_slot[0]) ? field(b, MetaDoc_slot[0]) : field(a, MetaDoc_slot[0]);
  return MetaDoc(since, docAppend(field(a, MetaDoc_slot[1]), field(b, MetaDoc_slot[1])));
}

Ref metaDocConcat(Ref meta_docs) {
  Ref cell = rts::eval(meta_docs);
  if (cell.tag() == KT::Nil_con) return emptyMetaDoc;
  rts::RefVector docs;
  Ref since = KB::Nothing;
  for (; cell.tag() != KT::Nil_con; cell = rts::eval(field(cell, 1))) {
    Ref md = rts::eval(field(cell, 0));
    if (has_since(md, MetaDoc_slot[0])) since = field(md, MetaDoc_slot[0]);
    docs.push_back(rts::eval(field(md, MetaDoc_slot[1])));
  }
  return MetaDoc(since, concat_vector(docs));
}

constinit const rts::StaticObj<2> emptyMetaDoc_closure{
    &MetaDoc_info.info,
    {RTS_TAGGED(KB::Nothing_closure, KB::Nothing_con).bits,
     RTS_TAGGED(DocEmpty_closure, DocEmpty_con).bits}};
constinit const Ref emptyMetaDoc = RTS_TAGGED(emptyMetaDoc_closure, MetaDoc_con);

constinit const Ref docAppend_closure = RTS_FUN(docAppend);
constinit const Ref docConcat_closure = RTS_FUN(docConcat);
constinit const Ref docParagraph_closure = RTS_FUN(docParagraph);
constinit const Ref docCodeBlock_closure = RTS_FUN(docCodeBlock);
constinit const Ref metaAppend_closure = RTS_FUN(metaAppend);
constinit const Ref metaConcat_closure = RTS_FUN(metaConcat);
constinit const Ref metaDocAppend_closure = RTS_FUN(metaDocAppend);
constinit const Ref metaDocConcat_closure = RTS_FUN(metaDocConcat);

}  // namespace Documentation::Scrib::Doc
