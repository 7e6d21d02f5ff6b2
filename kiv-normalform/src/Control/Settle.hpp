// Module Control.Settle: evaluating values completely, not only to their outermost constructor;
// the classes that say how, the operations over them and the instances of the standard types.
#pragma once

#include "Control/Settle.data.hpp"
#include "Control/SettleArity.data.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Typeable.hpp"
#include "Kiv/Internal/Void.hpp"
#include "rts/rts.hpp"

namespace Control::Settle {

/*
 * Note [Normal-form records]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~
 * An NFData record is the operation a -> () itself, with no box; so is a GNFData record (witness,
 * representation) -> ().  The other two are boxed:
 *
 *   C:NFData1  [NFData a -> NFData (f a)][liftRnf r x]
 *   C:NFData2  [NFData a -> NFData1 (p a)][liftRnf2 r1 r2 x]
 *
 * An instance with context takes the context records first, in the order of the type's
 * parameters, then the operation's own arguments: NFData_Either(da, db, x).  Its function value
 * applied to the context records alone is the instance record.  The witness RnfArgs0 is a shared
 * constant; the witness of arity One is the element operation itself.
 *
 * Every traversal visits components left to right and finishes one before starting the next, so
 * a failure leaves what came before evaluated and what comes after untouched.  Lists, non-empty
 * lists and call stacks are walked by loops: only nesting adds native stack.
 */

// ---- Selectors ----------------------------------------------------------------------------------

/// The NFData record evaluated, which is the operation:  `rts::apply(rnf(d), x)`
rts::Ref rnf(rts::Ref record);
/// The fields of an NFData1 / NFData2 record, evaluated.
rts::Ref S_p1NFData1(rts::Ref record);
rts::Ref liftRnf(rts::Ref record);
rts::Ref S_p1NFData2(rts::Ref record);
rts::Ref liftRnf2(rts::Ref record);
/// The GNFData record evaluated, which is the operation (witness, representation) -> ().
rts::Ref grnf(rts::Ref record);
extern const rts::Ref rnf_closure, S_p1NFData1_closure, liftRnf_closure, S_p1NFData2_closure,
    liftRnf2_closure, grnf_closure;

// ---- Operations ---------------------------------------------------------------------------------

/// x in normal form, then y to head form, returned:  `settle(NFData_Int, x, y)`
rts::Ref settle(rts::Ref d, rts::Ref x, rts::Ref y);
/// x in normal form, then g x:  `op_dollar_bang_bang(d, g, x)`
rts::Ref op_dollar_bang_bang(rts::Ref d, rts::Ref g, rts::Ref x);
/// act >>= \x -> let v = g x in rnf v `seq` pure v; forming it evaluates nothing.
rts::Ref op_lt_dollar_bang_bang_gt(rts::Ref monad, rts::Ref db, rts::Ref g, rts::Ref act);
/// x in normal form, returned itself.
rts::Ref force(rts::Ref d, rts::Ref x);
/// x to head form; ().
rts::Ref rwhnf(rts::Ref x);
/// liftRnf d1 da, and liftRnf2 d2 da db: operations on f a and p a b.
rts::Ref rnf1(rts::Ref d1, rts::Ref da);
rts::Ref rnf2(rts::Ref d2, rts::Ref da, rts::Ref db);
extern const rts::Ref settle_closure, op_dollar_bang_bang_closure,
    op_lt_dollar_bang_bang_gt_closure, force_closure, rwhnf_closure, rnf1_closure, rnf2_closure;

/// The default rnf from a Generic record and the GNFData record of the representation (Zero):
/// grnf applied to RnfArgs0 is formed once and shared by every call of the returned operation.
/// The first argument, the record being defined, is not consulted.
rts::Ref NFData_default_rnf(rts::Ref self, rts::Ref generic, rts::Ref gnf);
/// The default liftRnf from a Generic1 record and the GNFData record of the representation (One).
rts::Ref NFData1_default_liftRnf(rts::Ref self, rts::Ref generic1, rts::Ref gnf, rts::Ref r);
extern const rts::Ref NFData_default_rnf_closure, NFData1_default_liftRnf_closure;

// ---- The generic traversal ----------------------------------------------------------------------
// Context records first, then the witness w, then the representation value.

rts::Ref GNFData_V1(rts::Ref w, rts::Ref x);                  // evaluates x, which fails
rts::Ref GNFData_U1(rts::Ref w, rts::Ref x);                  // head form
rts::Ref GNFData_M1(rts::Ref inner, rts::Ref w, rts::Ref x);  // inner on the wrapped value
rts::Ref GNFData_op_colon_star_colon(rts::Ref l, rts::Ref r, rts::Ref w,
                                     rts::Ref x);  // left, right
rts::Ref GNFData_op_colon_plus_colon(rts::Ref l, rts::Ref r, rts::Ref w,
                                     rts::Ref x);            // present one
rts::Ref GNFData_K1(rts::Ref dc, rts::Ref w, rts::Ref x);    // the field's record; w unused
rts::Ref GNFData_URec(rts::Ref w, rts::Ref x);               // head form
rts::Ref GNFData_Par1(rts::Ref w, rts::Ref x);               // the element operation w
rts::Ref GNFData_Rec1(rts::Ref d1, rts::Ref w, rts::Ref x);  // liftRnf d1 w
rts::Ref GNFData_op_colon_dot_colon(rts::Ref d1, rts::Ref gh, rts::Ref w, rts::Ref x);
extern const rts::Ref GNFData_V1_closure, GNFData_U1_closure, GNFData_M1_closure,
    GNFData_op_colon_star_colon_closure, GNFData_op_colon_plus_colon_closure, GNFData_K1_closure,
    GNFData_URec_closure, GNFData_Par1_closure, GNFData_Rec1_closure,
    GNFData_op_colon_dot_colon_closure;

// ---- Instances: head form only ------------------------------------------------------------------

// Every type of this family shares one operation, rwhnf: the value to head form, nothing inside.
// clang-format off
#define KIV_NF_HEAD_FORM_TYPES(X)                                                                 \
  X(Int)                                                                                          \
  X(Int8)                                                                                         \
  X(Int16)                                                                                        \
  X(Int32)                                                                                        \
  X(Int64)                                                                                        \
  X(Word)                                                                                         \
  X(Word8) X(Word16) X(Word32) X(Word64) X(Float) X(Double) X(Char) X(Integer) X(Natural) X(Bool) \
      X(Ordering) X(Unit) X(IORef) X(STRef) X(MVar) X(TVar) X(Ptr) X(FunPtr) X(ThreadId) X(Fun)
// clang-format on
#define X(T) extern const rts::Ref NFData_##T;
KIV_NF_HEAD_FORM_TYPES(X)
#undef X

/// NFData1 of the references and pointers: the element operation is ignored.  NFData2 of STRef.
extern const rts::StaticObj<2> NFData1_HeadForm_closure, NFData2_HeadForm_closure;
extern const rts::Ref NFData1_HeadForm, NFData2_HeadForm;
extern const rts::Ref NFData1_IORef, NFData1_STRef, NFData1_MVar, NFData1_Ptr, NFData1_FunPtr,
    NFData2_STRef;

// ---- Instances: alternatives, products, sequences -----------------------------------------------

/// Maybe: Nothing gives (), Just x gets da.
rts::Ref NFData_Maybe(rts::Ref da, rts::Ref x);
extern const rts::Ref NFData_Maybe_closure, NFData1_Maybe;
/// Either: Left gets da, Right db.
rts::Ref NFData_Either(rts::Ref da, rts::Ref db, rts::Ref x);
rts::Ref NFData1_Either(rts::Ref da);
extern const rts::Ref NFData_Either_closure, NFData1_Either_closure, NFData2_Either;

/// Solo and the tuples of 2 to 9 components: head form, then the components left to right.
/// NFData_TupleN takes N records and the tuple; NFData1_TupleN the first N-1 records and gives
/// the record (element operation on the last component); NFData2_TupleN the first N-2 (for
/// N = 2 it is the record itself).
#define KIV_NF_TUPLE_SIZES(X) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9)
extern const rts::Ref NFData_Solo, NFData1_Solo;
#define X(N) extern const rts::Ref NFData_Tuple##N, NFData1_Tuple##N, NFData2_Tuple##N;
KIV_NF_TUPLE_SIZES(X)
#undef X

/// Lists: cell by cell, each element in normal form before the next cell.  Constant stack.
rts::Ref NFData_List(rts::Ref da, rts::Ref xs);
extern const rts::Ref NFData_List_closure, NFData1_List;
/// NonEmpty: the first element, then the rest as a list.
rts::Ref NFData_NonEmpty(rts::Ref da, rts::Ref xs);
extern const rts::Ref NFData_NonEmpty_closure, NFData1_NonEmpty;

/// SrcLoc: head form, the four numbers (start line, start column, end line, end column), then
/// package, module and file character by character.  CallStack: frame by frame, constant stack.
rts::Ref NFData_SrcLoc(rts::Ref loc);
rts::Ref NFData_CallStack(rts::Ref cs);
extern const rts::Ref NFData_SrcLoc_closure, NFData_CallStack_closure;

// ---- Instances of the standard library's types --------------------------------------------------
// Where two standard types share a name, the instance names the type with the last part of its
// module: NFData_Functor_Sum (InL | InR), NFData_Monoid_Sum (a number wrapper).

// More types evaluated to head form only: the function value rwhnf itself.  Fixed, All, Any and
// Unique have no box of their own; nor do the C types, aliases of the machine numbers.
// clang-format off
#define KIV_NF_HEAD_FORM_MORE(X)                                                                  \
  X(Fixed) X(All) X(Any) X(Unique) X(MaskingState) X(StableName) X(Proxy) X(Fingerprint)           \
  X(ByteArray) X(MutableByteArray) X(op_colon_tilde_colon) X(op_colon_tilde_tilde_colon)
#define KIV_NF_C_TYPES(X)                                                                         \
  X(CChar) X(CSChar) X(CUChar) X(CShort) X(CUShort) X(CInt) X(CUInt) X(CLong) X(CULong)           \
  X(CPtrdiff) X(CSize) X(CWchar) X(CSigAtomic) X(CLLong) X(CULLong) X(CBool) X(CIntPtr)           \
  X(CUIntPtr) X(CIntMax) X(CUIntMax) X(CClock) X(CTime) X(CUSeconds) X(CSUSeconds) X(CFloat)      \
  X(CDouble) X(CFile) X(CFpos) X(CJmpBuf)
// clang-format on
#define X(T) inline const rts::Ref& NFData_##T = rwhnf_closure;
KIV_NF_HEAD_FORM_MORE(X)
KIV_NF_C_TYPES(X)
#undef X
// The element operation ignored; NFData2 of the equality witnesses ignores both.
// clang-format off
#define KIV_NF_HEAD_FORM_LIFTED(X)                                                                \
  X(StableName) X(Fixed) X(Proxy) X(op_colon_tilde_colon) X(op_colon_tilde_tilde_colon)
// clang-format on
#define X(T) inline const rts::Ref& NFData1_##T = NFData1_HeadForm;
KIV_NF_HEAD_FORM_LIFTED(X)
#undef X
inline const rts::Ref& NFData2_op_colon_tilde_colon = NFData2_HeadForm;
inline const rts::Ref& NFData2_op_colon_tilde_tilde_colon = NFData2_HeadForm;

/// The operations of the standard library: absurd, rnfTypeRep, rnfSomeTypeRep, rnfTyCon and
/// rnfModule.
inline const rts::Ref& NFData_Void = Kiv::Internal::Void::absurd_closure;
inline const rts::Ref& NFData_TypeRep = Kiv::Internal::Typeable::rnfTypeRep_closure;
inline const rts::Ref& NFData_SomeTypeRep = Kiv::Internal::Typeable::rnfSomeTypeRep_closure;
inline const rts::Ref& NFData_TyCon = Kiv::Internal::Typeable::rnfTyCon_closure;
inline const rts::Ref& NFData_Module = Kiv::Internal::Typeable::rnfModule_closure;

/// The wrappers without a box of their own: the record (for NFData, whose context it is) or the
/// element operation (for liftRnf) applied straight to the wrapped value; nothing is evaluated
/// first.  One function and one NFData1 record serve them all, and Const and Compose's NFData.
rts::Ref NFData_Wrapper(rts::Ref da, rts::Ref x);
extern const rts::Ref NFData_Wrapper_closure, NFData1_Wrapper;
// clang-format off
#define KIV_NF_WRAPPER_TYPES(X)                                                                   \
  X(Identity) X(Down) X(Dual) X(Monoid_Sum) X(Monoid_Product) X(Min) X(Max) X(Semigroup_First)    \
  X(Semigroup_Last) X(WrappedMonoid)
// clang-format on
#define X(T)                                                                        \
  inline rts::Ref NFData_##T(rts::Ref da, rts::Ref x) { return rts::apply(da, x); } \
  inline const rts::Ref& NFData_##T##_closure = NFData_Wrapper_closure;             \
  inline const rts::Ref& NFData1_##T = NFData1_Wrapper;
KIV_NF_WRAPPER_TYPES(X)
#undef X

/// Const a b: the record of a on the wrapped value.  NFData1 of Const a ignores the element record
/// and operation and uses the record of a; NFData2's liftRnf2 uses its first operation.
inline const rts::Ref& NFData_Const_closure = NFData_Wrapper_closure;
rts::Ref NFData1_Const(rts::Ref da);
extern const rts::Ref NFData1_Const_closure, NFData2_Const;

/// Compose f g a: the record of f (g a) on the wrapped value.  NFData1 from the NFData1 records of
/// f and g: liftRnf of f with liftRnf of g with r (formed once per call).
inline const rts::Ref& NFData_Compose_closure = NFData_Wrapper_closure;
rts::Ref NFData1_Compose(rts::Ref d1f, rts::Ref d1g);
extern const rts::Ref NFData1_Compose_closure;

/// The first and the last present value of the monoid wrappers: an optional value, as Maybe.
inline const rts::Ref& NFData_Monoid_First_closure = NFData_Maybe_closure;
inline const rts::Ref& NFData_Monoid_Last_closure = NFData_Maybe_closure;
inline const rts::Ref& NFData1_Monoid_First = NFData1_Maybe;
inline const rts::Ref& NFData1_Monoid_Last = NFData1_Maybe;

/// The sum of two functors, InL or InR: NFData from the records of f a and g a (as Either);
/// NFData1 from the NFData1 records of f and g.
inline const rts::Ref& NFData_Functor_Sum_closure = NFData_Either_closure;
rts::Ref NFData1_Functor_Sum(rts::Ref d1f, rts::Ref d1g);
extern const rts::Ref NFData1_Functor_Sum_closure;

/// The product of two functors, Pair: NFData from the records of f a and g a (as a pair); NFData1
/// from the NFData1 records of f and g, the first component, then the second.
inline const rts::Ref& NFData_Functor_Product = NFData_Tuple2;
rts::Ref NFData1_Functor_Product(rts::Ref d1f, rts::Ref d1g);
extern const rts::Ref NFData1_Functor_Product_closure;

/// Arg: its two fields, as a pair.
inline const rts::Ref& NFData_Arg = NFData_Tuple2;
inline const rts::Ref& NFData1_Arg = NFData1_Tuple2;
inline const rts::Ref& NFData2_Arg = NFData2_Tuple2;

/// Complex: head form, the real part, then the imaginary part, both with the record of the parts.
rts::Ref NFData_Complex(rts::Ref da, rts::Ref z);
extern const rts::Ref NFData_Complex_closure;

/// ZipList: as the list it is.
inline const rts::Ref& NFData_ZipList_closure = NFData_List_closure;
inline const rts::Ref& NFData1_ZipList = NFData1_List;

/// Ratio: the operation on the numerator, then on the denominator, each a suspended selection
/// from the ratio; the ratio is evaluated only when the operation evaluates its argument.
rts::Ref NFData_Ratio(rts::Ref da, rts::Ref r);
extern const rts::Ref NFData_Ratio_closure, NFData1_Ratio;

/// Array i e: head form, the index record on the lower bound, then on the upper bound, then the
/// element record on each stored element, positions 0 to n-1, read by position.  Constant stack.
/// NFData1 of Array i (the record of i); NFData2's liftRnf2 takes r1 for the bounds.
rts::Ref NFData_Array(rts::Ref di, rts::Ref de, rts::Ref arr);
rts::Ref NFData1_Array(rts::Ref di);
extern const rts::Ref NFData_Array_closure, NFData1_Array_closure, NFData2_Array;

/// ExitCode: ExitFailure's code to head form.  Version: the branch, every number to head form,
/// then every tag completely.  Constant stack.
rts::Ref NFData_ExitCode(rts::Ref code);
rts::Ref NFData_Version(rts::Ref version);
extern const rts::Ref NFData_ExitCode_closure, NFData_Version_closure;

}  // namespace Control::Settle

namespace Control::Settle {

// ---- The unit monoid ----------------------------------------------------------------------------
// Control.Settle.Unit has no box: a Unit is the unit value it wraps.

/// <>: the left operand to head form, then the right one, returned.
rts::Ref Semigroup_Unit_op_lt_gt(rts::Ref a, rts::Ref b);
/// sconcat: the non-empty list, its first element, then every further element to head form.
rts::Ref Semigroup_Unit_sconcat(rts::Ref xs);
/// stimes with the multiplier's Integral record: x to head form, then "stimes: positive
/// multiplier expected" for n <= 0; the halving loop runs on n alone.
rts::Ref Semigroup_Unit_stimes(rts::Ref integral, rts::Ref n, rts::Ref x);
/// mconcat: the list cell by cell, every element to head form.
rts::Ref Monoid_Unit_mconcat(rts::Ref xs);
extern const rts::Ref Semigroup_Unit, Monoid_Unit;

}  // namespace Control::Settle
