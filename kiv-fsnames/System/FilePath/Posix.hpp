// Module System.FilePath.Posix: paths as character lists under the POSIX rules.
#pragma once

#include "System/FilePath/Internal/Operations.hpp"
#include "rts/rts.hpp"

namespace System::FilePath::Posix {

/*
 * '/' separates, ':' separates the directories of a search path, and a drive is the leading run
 * of '/' (Note [Rules and families] in System/FilePath/Internal/Core.hpp).  An operation reads
 * the characters of its path arguments when its result is demanded; the halves of a pair and the
 * elements of splitPath, splitDirectories and splitSearchPath are made as they are examined.
 */

// The units of the rules: '/', the list ['/'], ':', '.', NUL and '_' (static characters).
extern const rts::StaticObj<1> pathSeparator_closure, searchPathSeparator_closure,
    extSeparator_closure, _nul_closure, _underscore_closure;
extern const rts::StaticObj<2> pathSeparators_closure;
extern const rts::Ref pathSeparator, pathSeparators, searchPathSeparator, extSeparator, _nul,
    _underscore;

KIV_PATH_OPERATIONS(KIV_PATH_DECLARE1, KIV_PATH_DECLARE2)
KIV_PATH_DECLARE_OPERATORS

/// isRelativeDrive d: a letter, ':' and no separator after them ("c:", "c:foo"); false for every
/// drive these rules make.
rts::Ref isRelativeDrive(rts::Ref d);
extern const rts::Ref isRelativeDrive_closure;

/// getSearchPath: splitSearchPath of the variable "PATH", split when the list is examined; an
/// unset variable raises getEnv's IOException.
rts::Ref getSearchPath(rts::World);
extern const rts::Ref getSearchPath_closure;

}  // namespace System::FilePath::Posix
