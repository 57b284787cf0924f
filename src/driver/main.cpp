// Entry point of kavro: the run sequence on the POSIX host.
#include "driver/critical_error.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Before anything else, so that every disk access of the run reaches it.
  kavro::driver::install_critical_error_prompt();
  int status = kavro::driver::run_program(argc, argv);
  kavro::platform::exit_process(status);
}
