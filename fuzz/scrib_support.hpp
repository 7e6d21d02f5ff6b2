// What the targets of the markup parsers share: a parsed document's text, and the shape every
// parsed document has.
#pragma once

#include <string>

#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "fuzz_support.hpp"

namespace fuzz {

namespace ScribTypes = Documentation::Scrib::Types;

/// The textual form of a parsed document (identifiers as Identifier records).
inline std::u32string shown_doc(Ref doc) {
  return kiv::to_u32string(
      ScribTypes::Show_DocH_show(Kiv::Internal::Show::Show_List_Char,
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
         l = rts::eval(KT::op_colon_field<1>(l)))
      f(rts::eval(KT::op_colon_field<0>(l)));
  };
  auto maybe = [&](Ref m) {
    m = rts::eval(m);
    if (rts::con_number(m) != Kiv::Internal::Base::Nothing_con)
      todo.push_back(Kiv::Internal::Base::Just_field<0>(m));
  };
  while (!todo.empty()) {
    Ref d = rts::eval(todo.back());
    todo.pop_back();
    const rts::Obj* o = d.obj();
    switch (rts::con_number(d)) {
      case ScribTypes::DocAppend_con: {
        unsigned a = rts::con_number(rts::eval(ScribTypes::DocAppend_field<0>(o)));
        unsigned b = rts::con_number(rts::eval(ScribTypes::DocAppend_field<1>(o)));
        // The node's text only on failure: shown at every append, it made the walk quadratic.
        if (a == ScribTypes::DocEmpty_con || b == ScribTypes::DocEmpty_con)
          fail("an append with an empty operand", printable(shown_doc(d)));
        if (a == ScribTypes::DocString_con && b == ScribTypes::DocString_con)
          fail("an append of two texts", printable(shown_doc(d)));
        todo.push_back(ScribTypes::DocAppend_field<0>(o));
        todo.push_back(ScribTypes::DocAppend_field<1>(o));
        break;
      }
      case ScribTypes::DocParagraph_con:
        todo.push_back(ScribTypes::DocParagraph_field<0>(o));
        break;
      case ScribTypes::DocWarning_con:
        todo.push_back(ScribTypes::DocWarning_field<0>(o));
        break;
      case ScribTypes::DocEmphasis_con:
        todo.push_back(ScribTypes::DocEmphasis_field<0>(o));
        break;
      case ScribTypes::DocMonospaced_con:
        todo.push_back(ScribTypes::DocMonospaced_field<0>(o));
        break;
      case ScribTypes::DocBold_con:
        todo.push_back(ScribTypes::DocBold_field<0>(o));
        break;
      case ScribTypes::DocCodeBlock_con:
        todo.push_back(ScribTypes::DocCodeBlock_field<0>(o));
        break;
      case ScribTypes::DocHeader_con:
        todo.push_back(rts::field(o, ScribTypes::DocHeader_slot[1]));
        break;
      case ScribTypes::DocModule_con:
        maybe(rts::field(o, ScribTypes::DocModule_slot[1]));
        break;
      case ScribTypes::DocHyperlink_con:
        maybe(rts::field(o, ScribTypes::DocHyperlink_slot[1]));
        break;
      case ScribTypes::DocUnorderedList_con:
        each(ScribTypes::DocUnorderedList_field<0>(o), [&](Ref x) { todo.push_back(x); });
        break;
      case ScribTypes::DocOrderedList_con:
        each(ScribTypes::DocOrderedList_field<0>(o),
             [&](Ref pair) { todo.push_back(Kiv::Tuple::Tuple2_field<1>(pair)); });
        break;
      case ScribTypes::DocDefList_con:
        each(ScribTypes::DocDefList_field<0>(o), [&](Ref pair) {
          todo.push_back(Kiv::Tuple::Tuple2_field<0>(pair));
          todo.push_back(Kiv::Tuple::Tuple2_field<1>(pair));
        });
        break;
      case ScribTypes::DocTable_con:
        for (unsigned part : ScribTypes::DocTable_slot)
          each(rts::field(o, part), [&](Ref row) {
            each(row, [&](Ref cell) {
              auto colspan = int64_t(rts::raw_field(cell.obj(), ScribTypes::TableCell_slot[0]));
              auto rowspan = int64_t(rts::raw_field(cell.obj(), ScribTypes::TableCell_slot[1]));
              check(colspan >= 1 && rowspan >= 1, "a table cell spanning less than one");
              todo.push_back(rts::field(cell.obj(), ScribTypes::TableCell_slot[2]));
            });
          });
        break;
      default:
        break;
    }
  }
}

}  // namespace fuzz
