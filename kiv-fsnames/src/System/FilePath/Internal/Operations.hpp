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
/// constructor is `box`, and its reference.
#define KIV_PATH_UNIT_CONSTANT(name, box, unit)                               \
  constinit const rts::StaticObj<1> name##_closure{&box##_info.info, {unit}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, box##_tag);

#define KIV_PATH_DEFINE_OPERATORS                                                  \
  constinit const rts::Ref op_minus_lt_dot_gt_closure = RTS_FUN(replaceExtension); \
  constinit const rts::Ref op_lt_dot_gt_closure = RTS_FUN(addExtension);           \
  constinit const rts::Ref op_lt_slash_gt_closure = RTS_FUN(combine);

/*
 * Note [One definition per module kind]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The modules of one rule set differ only in their family (CharPaths for character lists,
 * ArrayPaths<U> or a subclass of it for strings of U units) and in the box of one unit (C#, W8#,
 * W16#).  What they share is declared once (KIV_POSIX_PATH_DECLARATIONS,
 * KIV_WINDOWS_PATH_DECLARATIONS, in the module's header) and defined once (KIV_POSIX_PATH_MODULE,
 * KIV_WINDOWS_PATH_MODULE, in its source, inside the module's namespace); a module file names its
 * family and box and adds what is its own.  The two typed facades are KIV_PATH_FACADE
 * (System/OsPath/Internal/Facade.hpp).
 */

// Under the POSIX rules: the units '/', ':', '.', NUL and '_' as static boxes, the list ['/'],
// every operation, the operators, and isRelativeDrive d (a letter, ':' and no separator after
// them: false on every drive these rules make).
#define KIV_POSIX_PATH_DECLARATIONS                                                             \
  extern const rts::StaticObj<1> pathSeparator_closure, searchPathSeparator_closure,            \
      extSeparator_closure, _nul_closure, _underscore_closure;                                  \
  extern const rts::StaticObj<2> pathSeparators_closure;                                        \
  extern const rts::Ref pathSeparator, pathSeparators, searchPathSeparator, extSeparator, _nul, \
      _underscore;                                                                              \
  KIV_PATH_OPERATIONS(KIV_PATH_DECLARE1, KIV_PATH_DECLARE2)                                     \
  KIV_PATH_DECLARE_OPERATORS                                                                    \
  rts::Ref isRelativeDrive(rts::Ref d);                                                         \
  extern const rts::Ref isRelativeDrive_closure;

#define KIV_POSIX_PATH_MODULE(family, box)                                  \
  namespace {                                                               \
  using Rules = ::System::FilePath::Internal::PosixRules;                   \
  using Family = family;                                                    \
  }                                                                         \
  KIV_PATH_UNIT_CONSTANT(pathSeparator, box, '/')                           \
  KIV_PATH_UNIT_CONSTANT(searchPathSeparator, box, ':')                     \
  KIV_PATH_UNIT_CONSTANT(extSeparator, box, '.')                            \
  KIV_PATH_UNIT_CONSTANT(_nul, box, 0)                                      \
  KIV_PATH_UNIT_CONSTANT(_underscore, box, '_')                             \
  constinit const rts::StaticObj<2> pathSeparators_closure{                 \
      &::Kiv::Types::op_colon_info.info,                                    \
      {RTS_TAGGED(pathSeparator_closure, box##_tag).bits,                   \
       RTS_TAGGED(::Kiv::Types::Nil_closure, ::Kiv::Types::Nil_tag).bits}}; \
  constinit const rts::Ref pathSeparators =                                 \
      RTS_TAGGED(pathSeparators_closure, ::Kiv::Types::op_colon_tag);       \
  KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)                   \
  KIV_PATH_DEFINE_OPERATORS                                                 \
  KIV_PATH_DEFINE1(isRelativeDrive)

// Under the Windows rules: the units '\', ';', '.', '/' and ':' as static boxes, the list
// ['\', '/'], every operation, the operators, and the drive readers: Just (drive, rest) when x
// starts with that kind of drive, else Nothing (readDriveLetter "c:\\x" is Just ("c:\\", "x");
// readDriveUNC reads "\\\\?\\UNC\\server\\" and "\\\\?\\C:\\"; readDriveShare "\\\\server\\").
#define KIV_WINDOWS_PATH_DECLARATIONS                                                             \
  extern const rts::StaticObj<1> pathSeparator_closure, searchPathSeparator_closure,              \
      extSeparator_closure, _slash_closure, _colon_closure;                                       \
  extern const rts::StaticObj<2> pathSeparators_closure, pathSeparators_tail_closure;             \
  extern const rts::Ref pathSeparator, pathSeparators, searchPathSeparator, extSeparator, _slash, \
      _colon;                                                                                     \
  KIV_PATH_OPERATIONS(KIV_PATH_DECLARE1, KIV_PATH_DECLARE2)                                       \
  KIV_PATH_DECLARE_OPERATORS                                                                      \
  rts::Ref readDriveLetter(rts::Ref x);                                                           \
  rts::Ref readDriveUNC(rts::Ref x);                                                              \
  rts::Ref readDriveShare(rts::Ref x);                                                            \
  extern const rts::Ref readDriveLetter_closure, readDriveUNC_closure, readDriveShare_closure;

#define KIV_WINDOWS_PATH_MODULE(family, box, unit)                                                 \
  namespace {                                                                                      \
  using Rules = ::System::FilePath::Internal::WindowsRules;                                        \
  using Family = family;                                                                           \
  namespace InternalWindows = ::System::FilePath::Internal::Windows;                               \
  }                                                                                                \
  KIV_PATH_UNIT_CONSTANT(pathSeparator, box, '\\')                                                 \
  KIV_PATH_UNIT_CONSTANT(searchPathSeparator, box, ';')                                            \
  KIV_PATH_UNIT_CONSTANT(extSeparator, box, '.')                                                   \
  KIV_PATH_UNIT_CONSTANT(_slash, box, '/')                                                         \
  KIV_PATH_UNIT_CONSTANT(_colon, box, ':')                                                         \
  constinit const rts::StaticObj<2> pathSeparators_tail_closure{                                   \
      &::Kiv::Types::op_colon_info.info,                                                           \
      {RTS_TAGGED(_slash_closure, box##_tag).bits,                                                 \
       RTS_TAGGED(::Kiv::Types::Nil_closure, ::Kiv::Types::Nil_tag).bits}};                        \
  constinit const rts::StaticObj<2> pathSeparators_closure{                                        \
      &::Kiv::Types::op_colon_info.info,                                                           \
      {RTS_TAGGED(pathSeparator_closure, box##_tag).bits,                                          \
       RTS_TAGGED(pathSeparators_tail_closure, ::Kiv::Types::op_colon_tag).bits}};                 \
  constinit const rts::Ref pathSeparators =                                                        \
      RTS_TAGGED(pathSeparators_closure, ::Kiv::Types::op_colon_tag);                              \
  KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)                                          \
  KIV_PATH_DEFINE_OPERATORS                                                                        \
  rts::Ref readDriveLetter(rts::Ref x) {                                                           \
    return ::System::FilePath::Internal::read_drive<Family,                                        \
                                                    &InternalWindows::read_drive_letter<unit>>(x); \
  }                                                                                                \
  rts::Ref readDriveUNC(rts::Ref x) {                                                              \
    return ::System::FilePath::Internal::read_drive<Family,                                        \
                                                    &InternalWindows::read_drive_unc<unit>>(x);    \
  }                                                                                                \
  rts::Ref readDriveShare(rts::Ref x) {                                                            \
    return ::System::FilePath::Internal::read_drive<Family,                                        \
                                                    &InternalWindows::read_drive_share<unit>>(x);  \
  }                                                                                                \
  constinit const rts::Ref readDriveLetter_closure = RTS_FUN(readDriveLetter);                     \
  constinit const rts::Ref readDriveUNC_closure = RTS_FUN(readDriveUNC);                           \
  constinit const rts::Ref readDriveShare_closure = RTS_FUN(readDriveShare);

// getSearchPath of a module on character lists: splitSearchPath of the variable "PATH", split
// when the list is examined; an unset variable raises getEnv's IOException.
#define KIV_PATH_SEARCH_PATH_DECLARATION \
  rts::Ref getSearchPath(rts::World);    \
  extern const rts::Ref getSearchPath_closure;
#define KIV_PATH_DEFINE_SEARCH_PATH                                                      \
  rts::Ref getSearchPath(rts::World w) {                                                 \
    return rts::thunk<&splitSearchPath>(::System::FilePath::Internal::path_variable(w)); \
  }                                                                                      \
  constinit const rts::Ref getSearchPath_closure = RTS_FUN(getSearchPath);
