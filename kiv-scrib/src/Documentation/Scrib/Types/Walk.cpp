// Module Documentation.Scrib.Types, internal: the walk over the positions of a tree, in order.
#include "Documentation/Scrib/Types/Walk.hpp"

#include "Documentation/Scrib/Internal/Nodes.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types::Walk {

using rts::Ref;
using namespace Internal;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Tuple = ::Kiv::Tuple;

namespace {
// A frame's step: a document, or the rest of a list of items of one kind.
enum Kind : uint64_t { kNode, kItems, kOrdered, kDefs, kRows, kCells };
}  // namespace

// Pops one frame at a time and pushes back whatever is still to come, so `frames` always holds the
// rest of the walk; when the stack reaches bottom, the walk is over and the result has found
// false.
Position next(View view, Ref& frames) {
  for (;;) {
    if (is_bottom(frames)) return Position{false, false, Ref{0}};
    Ref below;
    Step s = top(frames, below);
    frames = below;
    Ref node;
    if (s.step == kNode) {
      node = s.value;
    } else {
      Ref cell = rts::eval(s.value);
      // An empty list drops its frame, and the loop goes on to the frame below.
      if (cell.tag() == KT::Nil_con) continue;
      // The list's tail is pushed before its head is entered, so later items come after everything
      // inside this one.
      frames = push(frames, s.step, 0, KT::op_colon_field<1>(cell));
      Ref item = KT::op_colon_field<0>(cell);
      switch (s.step) {
        case kItems:
          node = item;
          break;
        case kOrdered:
          // An ordered item is a pair: only its second field, the document, holds positions.
          node = Tuple::Tuple2_field<1>(rts::eval(item));
          break;
        case kDefs: {
          Ref pair = rts::eval(item);
          // With kBifoldr the definition is walked before its term; every other view walks the
          // term first.
          bool definition_first = view == View::kBifoldr;
          Ref term = Tuple::Tuple2_field<0>(pair), definition = Tuple::Tuple2_field<1>(pair);
          frames = push(frames, kNode, 0, definition_first ? term : definition);
          node = definition_first ? definition : term;
          break;
        }
        case kRows:
          // A row is itself a list of cells, so it becomes a kCells frame and the loop pops again.
          frames = push(frames, kCells, 0, item);
          continue;
        default:  // kCells
          // Only the cell's contents are walked, not its spans.
          node = rts::field(rts::eval(item).obj(), TableCell_slot[2]);
          break;
      }
    }
    // Down the node: one-child nodes in this loop, later parts onto the frames.
    for (;;) {
      node = rts::eval(node);
      const rts::Obj* o = node.obj();
      unsigned k = rts::con_number(node);
      switch (k) {
        case DocIdentifier_con:
          return Position{true, false, rts::field(o, DocIdentifier_slot[0])};
        case DocIdentifierUnchecked_con:
          // kOne leaves unchecked identifiers out, so this node gives no position.
          if (view == View::kOne) break;
          return Position{true, true, rts::field(o, DocIdentifierUnchecked_slot[0])};
        case DocAppend_con: {
          bool second_first = view == View::kBifoldr;
          // The operand to be walked second is pushed. For a+b under kBifoldr, a is pushed and b
          // is entered.
          frames = push(frames, kNode, 0, rts::field(o, DocAppend_slot[second_first ? 0 : 1]));
          node = rts::field(o, DocAppend_slot[second_first ? 1 : 0]);
          continue;
        }
        case DocParagraph_con:
        case DocWarning_con:
        case DocEmphasis_con:
        case DocMonospaced_con:
        case DocBold_con:
        case DocCodeBlock_con:
          node = Internal::only_field(o);
          continue;
        case DocModule_con:
        case DocHyperlink_con: {
          static_assert(DocModule_slot[1] == DocHyperlink_slot[1]);
          // Labels are left out under kBifoldr, and a Nothing label holds nothing to walk.
          if (view == View::kBifoldr) break;
          Ref label = rts::eval(rts::field(o, DocModule_slot[1]));
          if (label.tag() == KB::Nothing_con) break;
          node = KB::Just_field<0>(label);
          continue;
        }
        case DocUnorderedList_con:
          frames = push(frames, kItems, 0, rts::field(o, DocUnorderedList_slot[0]));
          break;
        case DocOrderedList_con:
          frames = push(frames, kOrdered, 0, rts::field(o, DocOrderedList_slot[0]));
          break;
        case DocDefList_con:
          frames = push(frames, kDefs, 0, rts::field(o, DocDefList_slot[0]));
          break;
        case DocHeader_con:
          // Only the title is walked; the header's level holds no position.
          node = rts::field(o, DocHeader_slot[1]);
          continue;
        case DocTable_con:
          frames = push(frames, kRows, 0, rts::field(o, DocTable_slot[1]));
          // Body rows are pushed first, so header rows sit on top and are walked first.
          frames = push(frames, kRows, 0, rts::field(o, DocTable_slot[0]));
          break;
        default:  // no positions
          break;
      }
      // Each break from the switch ends this node's descent and returns to popping frames.
      break;
    }
  }
}

}  // namespace Documentation::Scrib::Types::Walk
