// What the tests of the generic array operations share: Int lists, small functions, and the two
// immutable array types (boxed Array and unboxed UArray Int) as a table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Data/Array/Base/Generic.hpp"
#include "Data/Array/Base/Mutable.hpp"
#include "Data/Array/Base/Unboxed.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "array_fixtures.hpp"
#include "kiv/kiv.hpp"

namespace generic_test {

using rts::Ref;
namespace A = Data::Array::Base;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
inline const Ref& IxInt = Kiv::Internal::Ix::Ix_Int;

inline Ref int_(int64_t v) { return kiv::make_int(v); }
inline Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
inline Ref bounds(int64_t l, int64_t u) { return pair(int_(l), int_(u)); }
inline Ref ints(const std::vector<int64_t>& v) { return kiv::make_list(v, kiv::make_int); }
inline std::vector<int64_t> to_ints(Ref xs) { return kiv::to_vector(xs, kiv::to_int); }

/// The elements given, then a list cell that raises the Int `tag` when demanded.
inline Ref ints_then_failing(const std::vector<int64_t>& v, int64_t tag) {
  Ref xs = kiv::raising(int_(tag));
  for (size_t k = v.size(); k-- > 0;) xs = KT::op_colon(int_(v[k]), xs);
  return xs;
}

/// A list of (index, element) pairs.
inline Ref assocs(std::initializer_list<std::pair<int64_t, Ref>> ies) {
  rts::RefVector keep;
  for (auto& [k, e] : ies) keep.push_back(pair(int_(k), e));
  return kiv::make_list(keep);
}

/// The Int tag a body raised (0: nothing raised; -1: something else).
template <class Body>
int64_t raised_tag(Body&& body) {
  try {
    body();
  } catch (const rts::LangException& e) {
    Ref v = rts::eval(e.value());
    if (v.obj()->info_relaxed() != &KT::I_h_info.info) return -1;
    return kiv::to_int(v);
  }
  return 0;
}
/// The first line of what a body raised ("" when nothing).
template <class Body>
std::string raised_message(Body&& body) {
  auto text = kiv::raised_text(body);
  if (!text) return "";
  return text->substr(0, text->find('\n'));
}

inline Ref plus_(Ref a, Ref b) { return int_(kiv::to_int(a) + kiv::to_int(b)); }
inline Ref minus_(Ref a, Ref b) { return int_(kiv::to_int(a) - kiv::to_int(b)); }
inline Ref times10_(Ref a) { return int_(kiv::to_int(a) * 10); }
inline Ref cons_(Ref x, Ref xs) { return KT::op_colon(x, xs); }
inline Ref snoc_(Ref xs, Ref x) { return KT::op_colon(x, xs); }
inline Ref const_(Ref x, Ref) { return x; }
inline Ref ignore_first_(Ref, Ref x) { return x; }
inline Ref id_(Ref x) { return x; }
inline Ref plus() { return kiv::fun<plus_>(); }

inline Ref run(Ref action) { return KB::run_action(action); }

/// An immutable array type with its IArray record, taken with its direct entries or the general
/// way (the record and the Ix record of Int without their entries).
struct ArrayType {
  const char* name;
  const Ref* iarray;
  bool unboxed;
  bool general;
};
inline const ArrayType kArrayTypes[] = {
    {"Array", &A::IArray_Array, false, false},
    {"UArrayInt", &A::IArray_UArray_Int, true, false},
    {"ArrayGeneral", &A::IArray_Array, false, true},
    {"UArrayIntGeneral", &A::IArray_UArray_Int, true, true},
};
inline Ref record_of(const ArrayType& t) {
  return t.general ? fixtures::general_iarray(*t.iarray) : *t.iarray;
}
inline Ref ix_int_of(bool general) { return general ? fixtures::general_ix(IxInt) : IxInt; }
inline std::string type_name(const testing::TestParamInfo<int>& info) {
  return kArrayTypes[info.param].name;
}

}  // namespace generic_test
