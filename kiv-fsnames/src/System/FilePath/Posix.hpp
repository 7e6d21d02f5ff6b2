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

// The units of the rules ('/', ':', '.', NUL, '_') as static characters, and ['/']; every
// operation; isRelativeDrive ("c:", "c:foo"); getSearchPath.
KIV_POSIX_PATH_DECLARATIONS
KIV_PATH_SEARCH_PATH_DECLARATION

}  // namespace System::FilePath::Posix
