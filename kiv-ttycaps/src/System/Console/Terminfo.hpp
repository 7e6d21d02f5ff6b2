// Module System.Console.Terminfo: the terminal modules together; it defines nothing of its own.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "System/Console/Terminfo/Color.hpp"
#include "System/Console/Terminfo/Cursor.hpp"
#include "System/Console/Terminfo/Edit.hpp"
#include "System/Console/Terminfo/Effects.hpp"
#include "System/Console/Terminfo/Keys.hpp"
