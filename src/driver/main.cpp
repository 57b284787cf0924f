// Entry point of kavro: the run sequence on the POSIX host.
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  int status = kavro::driver::run_program(argc, argv);
  kavro::platform::exit_process(status);
}
