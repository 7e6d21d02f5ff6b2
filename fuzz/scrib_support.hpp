// What the targets of the markup parsers share: a parsed document's text, and the shape every
// parsed document has.
#pragma once

#include <string>

#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "fuzz_support.hpp"

namespace fuzz {

namespace ST = Documentation::Scrib::Types;

/// The textual form of a parsed document (identifiers as Identifier records).
inline std::u32string shown_doc(Ref doc) {
  return kiv::to_u32string(
      ST::Show_DocH_show(Kiv::Internal::Show::Show_List_Char,
                         Documentation::Scrib::Parser::Identifier::Show_Identifier, doc));
}

/// Every node of a parsed document, walked with a stack of our own: no append of an empty
/// document or of two texts (the parser joins neighbouring texts and drops empty ones), and no
/// table cell spanning fewer than one column or row.
inline void check_parsed_tree(Ref doc) {
  namespace KT = Kiv::Types;
  rts::RefVector todo{doc};
  auto each = [&](Ref list, auto&& f) {
    for (Ref l = rts::eval(list); rts::con_number(l) == KT::op_colon_con;
         l = rts::eval(rts::field(l.obj(), 1)))
      f(rts::eval(rts::field(l.obj(), 0)));
  };
  auto maybe = [&](Ref m) {
    m = rts::eval(m);
    if (rts::con_number(m) != Kiv::Internal::Base::Nothing_con)
      todo.push_back(rts::field(m.obj(), 0));
  };
  while (!todo.empty()) {
    Ref d = rts::eval(todo.back());
    todo.pop_back();
    const rts::Obj* o = d.obj();
    switch (rts::con_number(d)) {
      case ST::DocAppend_con: {
        unsigned a = rts::con_number(rts::eval(rts::field(o, 0)));
        unsigned b = rts::con_number(rts::eval(rts::field(o, 1)));
        // The node's text only on failure: shown at every append, it made the walk quadratic.
        if (a == ST::DocEmpty_con || b == ST::DocEmpty_con)
          fail("an append with an empty operand", printable(shown_doc(d)));
        if (a == ST::DocString_con && b == ST::DocString_con)
          fail("an append of two texts", printable(shown_doc(d)));
        todo.push_back(rts::field(o, 0));
        todo.push_back(rts::field(o, 1));
        break;
      }
      case ST::DocParagraph_con:
      case ST::DocWarning_con:
      case ST::DocEmphasis_con:
      case ST::DocMonospaced_con:
      case ST::DocBold_con:
      case ST::DocCodeBlock_con:
        todo.push_back(rts::field(o, 0));
        break;
      case ST::DocHeader_con:
        todo.push_back(rts::field(o, ST::DocHeader_slot[1]));
        break;
      case ST::DocModule_con:
        maybe(rts::field(o, ST::DocModule_slot[1]));
        break;
      case ST::DocHyperlink_con:
        maybe(rts::field(o, ST::DocHyperlink_slot[1]));
        break;
      case ST::DocUnorderedList_con:
        each(rts::field(o, 0), [&](Ref x) { todo.push_back(x); });
        break;
      case ST::DocOrderedList_con:
        each(rts::field(o, 0), [&](Ref pair) { todo.push_back(rts::field(pair.obj(), 1)); });
        break;
      case ST::DocDefList_con:
        each(rts::field(o, 0), [&](Ref pair) {
          todo.push_back(rts::field(pair.obj(), 0));
          todo.push_back(rts::field(pair.obj(), 1));
        });
        break;
      case ST::DocTable_con:
        for (unsigned part : ST::DocTable_slot)
          each(rts::field(o, part), [&](Ref row) {
            each(row, [&](Ref cell) {
              auto colspan = int64_t(rts::raw_field(cell.obj(), ST::TableCell_slot[0]));
              auto rowspan = int64_t(rts::raw_field(cell.obj(), ST::TableCell_slot[1]));
              check(colspan >= 1 && rowspan >= 1, "a table cell spanning less than one");
              todo.push_back(rts::field(cell.obj(), ST::TableCell_slot[2]));
            });
          });
        break;
      default:
        break;
    }
  }
}

}  // namespace fuzz
