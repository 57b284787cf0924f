// KAVRO_ASSUMED: a condition that the code around it already makes true
// for every input, stated where a mask or a bound keeps a table index in
// range only as insurance. The sanitizer and fuzz builds define
// KAVRO_CHECK_ASSUMPTIONS and stop at once on a false one, so that a logic
// error shows instead of turning into wrong bytes; other builds compile the
// check away. Repairs of bad input are not assumptions: they stay in every
// build and say so where they stand.
#pragma once

#ifdef KAVRO_CHECK_ASSUMPTIONS
#define KAVRO_ASSUMED(condition) \
  do {                           \
    if (!(condition)) __builtin_trap(); \
  } while (0)
#else
#define KAVRO_ASSUMED(condition) \
  do {                           \
  } while (0)
#endif
