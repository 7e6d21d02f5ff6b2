// Module Kiv.Classes: equality of the type-metadata names, TrName and Module.
#include "Kiv/CString.hpp"
#include "Kiv/ClassesInternal.hpp"

namespace Kiv::Classes {

using namespace detail;

namespace {

enum : unsigned { kTrNameS = 1, kTrNameD = 2 };

// The text of an evaluated name as a character list; a literal is decoded on demand.
Ref text(Ref name) {
  const rts::Obj* o = name.obj();
  if (name.tag() == kTrNameD) return rts::field(o, 0);
  return CString::unpackCString_h(reinterpret_cast<rts::Addr>(rts::raw_field(o, 0)));
}

bool same_name(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // Two literals are one name only at one address: a library keeps each text once.
  if (x.tag() == kTrNameS && y.tag() == kTrNameS)
    return rts::raw_field(x.obj(), 0) == rts::raw_field(y.obj(), 0);
  return truth(Eq_List_Char_op_eq_eq(text(x), text(y)));
}

// Modules: the package names first; the module names only when those agree.
bool same_module(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  const rts::Obj* a = x.obj();
  const rts::Obj* b = y.obj();
  return same_name(rts::field(a, Types::Module_slot[0]), rts::field(b, Types::Module_slot[0])) &&
         same_name(rts::field(a, Types::Module_slot[1]), rts::field(b, Types::Module_slot[1]));
}

}  // namespace

Ref Eq_TrName_op_eq_eq(Ref x, Ref y) { return bool_of(same_name(x, y)); }
Ref Eq_TrName_op_slash_eq(Ref x, Ref y) { return bool_of(!same_name(x, y)); }
Ref Eq_Module_op_eq_eq(Ref x, Ref y) { return bool_of(same_module(x, y)); }
Ref Eq_Module_op_slash_eq(Ref x, Ref y) { return bool_of(!same_module(x, y)); }

KIV_FUN_VALUE(Eq_TrName_op_eq_eq);
KIV_FUN_VALUE(Eq_TrName_op_slash_eq);
KIV_FUN_VALUE(Eq_Module_op_eq_eq);
KIV_FUN_VALUE(Eq_Module_op_slash_eq);

KIV_EQ_RECORD(Eq_TrName, Eq_TrName_op_eq_eq, Eq_TrName_op_slash_eq);
KIV_EQ_RECORD(Eq_Module, Eq_Module_op_eq_eq, Eq_Module_op_slash_eq);

}  // namespace Kiv::Classes
