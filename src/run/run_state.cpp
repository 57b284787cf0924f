#include "run/run_state.h"

namespace kavro::run {

bool some_unreadable = false;

}  // namespace kavro::run
