// The operations the typed facades System.OsPath.Posix and System.OsPath.Windows offer.
#pragma once

#include "System/FilePath/Internal/Operations.hpp"

/*
 * KIV_FACADE_OPERATIONS(X): X(name) for every path operation of a typed facade, each the
 * operation of the same name of the facade's path module (the module's splitFileName_ is not
 * offered).  A facade brings each in with KIV_FACADE_USING, so that the facade's function and
 * function value are the module's own.
 */
#define KIV_FACADE_OPERATIONS(X) \
  X(isPathSeparator)             \
  X(isSearchPathSeparator)       \
  X(isExtSeparator)              \
  X(splitSearchPath)             \
  X(splitExtension)              \
  X(takeExtension)               \
  X(replaceExtension)            \
  X(dropExtension)               \
  X(addExtension)                \
  X(hasExtension)                \
  X(isExtensionOf)               \
  X(stripExtension)              \
  X(splitExtensions)             \
  X(dropExtensions)              \
  X(takeExtensions)              \
  X(replaceExtensions)           \
  X(splitDrive)                  \
  X(joinDrive)                   \
  X(takeDrive)                   \
  X(hasDrive)                    \
  X(dropDrive)                   \
  X(isDrive)                     \
  X(isRelative)                  \
  X(isAbsolute)                  \
  X(splitFileName)               \
  X(replaceFileName)             \
  X(dropFileName)                \
  X(takeFileName)                \
  X(takeBaseName)                \
  X(replaceBaseName)             \
  X(takeDirectory)               \
  X(replaceDirectory)            \
  X(hasTrailingPathSeparator)    \
  X(addTrailingPathSeparator)    \
  X(dropTrailingPathSeparator)   \
  X(combine)                     \
  X(joinPath)                    \
  X(splitPath)                   \
  X(splitDirectories)            \
  X(normalise)                   \
  X(equalFilePath)               \
  X(makeRelative)                \
  X(isValid)                     \
  X(makeValid)

#define KIV_FACADE_USING(name) \
  using Module::name;          \
  using Module::name##_closure;

/*
 * KIV_PATH_FACADE(module, encode, decode), in a typed facade's namespace: the operations,
 * operators and unit constants of `module` (its own functions and function values), and encodeFS
 * and decodeFS as the conversions `encode` and `decode` of System.OsPath.Strings.
 */
#define KIV_PATH_FACADE(module, encode, decode)                                          \
  namespace Module = module;                                                             \
  using Module::extSeparator;                                                            \
  using Module::pathSeparator;                                                           \
  using Module::pathSeparators;                                                          \
  using Module::searchPathSeparator;                                                     \
  KIV_FACADE_OPERATIONS(KIV_FACADE_USING)                                                \
  using Module::op_lt_dot_gt;                                                            \
  using Module::op_lt_dot_gt_closure;                                                    \
  using Module::op_lt_slash_gt;                                                          \
  using Module::op_lt_slash_gt_closure;                                                  \
  using Module::op_minus_lt_dot_gt;                                                      \
  using Module::op_minus_lt_dot_gt_closure;                                              \
  inline constexpr auto& encodeFS = ::System::OsPath::Strings::encode;                   \
  inline constexpr auto& decodeFS = ::System::OsPath::Strings::decode;                   \
  inline const rts::Ref& encodeFS_closure = ::System::OsPath::Strings::encode##_closure; \
  inline const rts::Ref& decodeFS_closure = ::System::OsPath::Strings::decode##_closure;
