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
