// kiv-scrib, internal: the field that the nodes of one shape keep in one place.
#pragma once

#include "Documentation/Scrib/Types.hpp"

namespace Documentation::Scrib::Internal {

/// The single field of an evaluated node that has one: the document a DocParagraph, DocWarning,
/// DocEmphasis, DocMonospaced, DocBold or DocCodeBlock wraps, the text of a DocString, the items
/// of a DocUnorderedList, DocOrderedList or DocDefList.  Every one of them keeps it in the same
/// slot, so a walk that treats them alike reads it without asking which node it has.
inline rts::Ref only_field(const rts::Obj* node) {
  namespace ScribTypes = ::Documentation::Scrib::Types;
  constexpr unsigned slot = ScribTypes::DocParagraph_slot[0];
  static_assert(ScribTypes::DocWarning_slot[0] == slot && ScribTypes::DocEmphasis_slot[0] == slot &&
                ScribTypes::DocMonospaced_slot[0] == slot && ScribTypes::DocBold_slot[0] == slot &&
                ScribTypes::DocCodeBlock_slot[0] == slot && ScribTypes::DocString_slot[0] == slot &&
                ScribTypes::DocUnorderedList_slot[0] == slot &&
                ScribTypes::DocOrderedList_slot[0] == slot &&
                ScribTypes::DocDefList_slot[0] == slot);
  return rts::field(node, slot);
}
inline rts::Ref only_field(rts::Ref node) { return only_field(node.obj()); }

}  // namespace Documentation::Scrib::Internal
