// The test suite runs every benchmark once as a smoke run, with
// MORVA_BENCH_SMOKE set: each count of iterations, pages or runs shrinks to
// a small one, so the program's whole path runs (and an error fails it)
// without the time a measurement takes. Nothing is timed or compared then.
#pragma once

#include <cstdlib>

namespace morva::bench {

inline bool Smoke() {
  static const bool smoke = std::getenv("MORVA_BENCH_SMOKE") != nullptr;
  return smoke;
}

// `full` when measuring, `smoke` in a smoke run.
inline int Sized(int full, int smoke = 1) { return Smoke() ? smoke : full; }

}  // namespace morva::bench
