// Module Kiv.Exts.Heap.Utils: a constructor's description text split into package, module and
// name.
#pragma once

#include <string_view>

#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::Utils {

/*
 * A constructor's info table keeps, at 8 bytes below the start of its standard record, the signed
 * 32-bit distance from the record's end (start + 16) to its description, a NUL-terminated UTF-8
 * text "package:Dotted.Module.Name".  The text is split at its first ':'; the rest is taken apart
 * by parseModOcc into module words and the name.  When package, module or name would be empty, the
 * result is two empty strings and the whole text as the name:
 *
 *   "main:Main.Foo"   -> ("main", "Main", "Foo")      "X.:->.+" after a package -> ("X", ":->.+")
 *   ":Foo", "pkg:foo", "pkg:A.B."                      -> ("", "", the whole text)
 */

/// dataConNames: the action that reads the description's distance (when it runs) and gives the
/// triple (package, module, name); the text is read and split when the triple is demanded.
rts::Ref dataConNames(rts::Ref ptr, rts::World);

/// parseModOcc acc str: module words are taken from the front of str while it starts with an
/// upper-case letter (categories Lu and Lt) and holds a '.', each pushed in front of acc; gives
/// (the words, newest first, and the rest of str): (acc, "") for an empty str, (acc, str) when str
/// starts otherwise or holds no more '.'.
rts::Ref parseModOcc(rts::Ref acc, rts::Ref str);
extern const rts::Ref dataConNames_closure, parseModOcc_closure;

namespace detail {
// The triple of a description text, as dataConNames gives it when it is demanded.
rts::Ref con_names(rts::Addr description);
// dataConNames of the record at `record`, whose end (where the offset to the description counts
// from) is `record_size` bytes further: 16 in the plain layout, 32 in the profiling layout of the
// run-time layer's own tables.  The suspended triple.
rts::Ref names_of(rts::Addr record, size_t record_size = 16);
}  // namespace detail

}  // namespace Kiv::Exts::Heap::Utils
