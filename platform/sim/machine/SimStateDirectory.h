#pragma once

#include <string>

namespace tavrin {

// Where the simulated MacBook keeps its state, the same for the application and tavrin-sim: TAVRIN_SIM_DIR (made
// absolute), else $XDG_RUNTIME_DIR/tavrin-sim, else <home>/.local/state/tavrin-sim, where home is $HOME or, when
// that is unset or relative, the password database's entry for this user. Relative XDG and HOME values are ignored,
// as the base-directory rules ask. "" when there is no home at all.
std::string simStateDirectory();

} // namespace tavrin
