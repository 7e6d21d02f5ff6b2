// Module Kiv.Magic.Dict: the function value of withDict.
#include "Kiv/Magic/Dict.hpp"

namespace Kiv::Magic::Dict {

constinit const rts::Ref withDict_closure = RTS_FUN(withDict);

}  // namespace Kiv::Magic::Dict
