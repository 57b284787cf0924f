// The run sequence from start to end.
#pragma once

#include <cstddef>

namespace kavro::driver {

// One whole run over the argument vector; returns the exit status. The ends
// that the run sequence does not reach (usage text, fatal messages) end the
// process through the platform.
int run_program(int argc, char** argv);

// Where the run takes its working memory at start (std::malloc unless a test
// makes it fail).
using MemorySource = void* (*)(size_t);
void set_working_memory_source(MemorySource source);

}  // namespace kavro::driver
