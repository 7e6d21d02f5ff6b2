// The list of path operations every path module offers, for declaring and defining them once.
#pragma once

/*
 * KIV_PATH_OPERATIONS(X1, X2): X1(name) for each operation of one path, X2(name) for each of two
 * arguments.  A path module declares and defines them all by instantiating the operation
 * templates of Core.hpp with its rules and family; a facade forwards them.  What they do:
 *
 *   isPathSeparator u, isSearchPathSeparator u, isExtSeparator u    the rules' tests of a unit
 *   splitSearchPath s          the pieces of s cut at each search separator
 *   splitExtension x           (x without its extension, the extension from the last '.')
 *   takeExtension, dropExtension, hasExtension
 *   splitExtensions x          (x without its extensions, the file name from its first '.')
 *   takeExtensions, dropExtensions
 *   replaceExtension x e, addExtension x e, replaceExtensions x e   (e with or without its '.')
 *   isExtensionOf e x, stripExtension e x
 *   splitDrive x, takeDrive, dropDrive, hasDrive, isDrive, joinDrive d p
 *   isRelative x, isAbsolute x
 *   splitFileName_ x           (x up to its last separator, the file name after it)
 *   splitFileName x            the same with "./" for an empty directory part
 *   takeFileName, dropFileName, takeBaseName, takeDirectory
 *   replaceFileName x y, replaceBaseName x n, replaceDirectory x d
 *   hasTrailingPathSeparator, addTrailingPathSeparator, dropTrailingPathSeparator
 *   combine a b                b when it is absolute, else a and b joined by one separator
 *   joinPath ps                the right fold of combine over a list
 *   splitPath x, splitDirectories x    the drive and the components, with or without their
 *                                      trailing separators
 *   normalise x, equalFilePath a b, makeRelative root x, isValid x, makeValid x
 *
 * Where a result is an argument unchanged, it is that argument itself.
 */
#define KIV_PATH_OPERATIONS(X1, X2) \
  X1(isPathSeparator)               \
  X1(isSearchPathSeparator)         \
  X1(isExtSeparator)                \
  X1(splitSearchPath)               \
  X1(splitExtension)                \
  X1(takeExtension)                 \
  X2(replaceExtension)              \
  X1(dropExtension)                 \
  X2(addExtension)                  \
  X1(hasExtension)                  \
  X2(isExtensionOf)                 \
  X2(stripExtension)                \
  X1(splitExtensions)               \
  X1(dropExtensions)                \
  X1(takeExtensions)                \
  X2(replaceExtensions)             \
  X1(splitDrive)                    \
  X2(joinDrive)                     \
  X1(takeDrive)                     \
  X1(hasDrive)                      \
  X1(dropDrive)                     \
  X1(isDrive)                       \
  X1(isRelative)                    \
  X1(isAbsolute)                    \
  X1(splitFileName_)                \
  X1(splitFileName)                 \
  X2(replaceFileName)               \
  X1(dropFileName)                  \
  X1(takeFileName)                  \
  X1(takeBaseName)                  \
  X2(replaceBaseName)               \
  X1(takeDirectory)                 \
  X2(replaceDirectory)              \
  X1(hasTrailingPathSeparator)      \
  X1(addTrailingPathSeparator)      \
  X1(dropTrailingPathSeparator)     \
  X2(combine)                       \
  X1(joinPath)                      \
  X1(splitPath)                     \
  X1(splitDirectories)              \
  X1(normalise)                     \
  X2(equalFilePath)                 \
  X2(makeRelative)                  \
  X1(isValid)                       \
  X1(makeValid)

// Declarations of the operations and their function values, in a module's namespace.
#define KIV_PATH_DECLARE1(name) \
  rts::Ref name(rts::Ref);      \
  extern const rts::Ref name##_closure;
#define KIV_PATH_DECLARE2(name)      \
  rts::Ref name(rts::Ref, rts::Ref); \
  extern const rts::Ref name##_closure;

// Definitions: each operation is the template of Core.hpp for the module's Rules and Family.
#define KIV_PATH_DEFINE1(name)                                                               \
  rts::Ref name(rts::Ref a) { return ::System::FilePath::Internal::name<Rules, Family>(a); } \
  constinit const rts::Ref name##_closure = RTS_FUN(name);
#define KIV_PATH_DEFINE2(name)                                      \
  rts::Ref name(rts::Ref a, rts::Ref b) {                           \
    return ::System::FilePath::Internal::name<Rules, Family>(a, b); \
  }                                                                 \
  constinit const rts::Ref name##_closure = RTS_FUN(name);

// The operators, the same functions as replaceExtension, addExtension and combine.
#define KIV_PATH_DECLARE_OPERATORS                                                              \
  inline rts::Ref op_minus_lt_dot_gt(rts::Ref x, rts::Ref e) { return replaceExtension(x, e); } \
  inline rts::Ref op_lt_dot_gt(rts::Ref x, rts::Ref e) { return addExtension(x, e); }           \
  inline rts::Ref op_lt_slash_gt(rts::Ref a, rts::Ref b) { return combine(a, b); }              \
  extern const rts::Ref op_minus_lt_dot_gt_closure, op_lt_dot_gt_closure, op_lt_slash_gt_closure;
/// A path module's unit constant (pathSeparator, extSeparator, ...): a static box of `unit` whose
/// info table is `box`, and its reference.
#define KIV_PATH_UNIT_CONSTANT(name, box, unit)                        \
  constinit const rts::StaticObj<1> name##_closure{&box.info, {unit}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, 1);

#define KIV_PATH_DEFINE_OPERATORS                                                  \
  constinit const rts::Ref op_minus_lt_dot_gt_closure = RTS_FUN(replaceExtension); \
  constinit const rts::Ref op_lt_dot_gt_closure = RTS_FUN(addExtension);           \
  constinit const rts::Ref op_lt_slash_gt_closure = RTS_FUN(combine);
