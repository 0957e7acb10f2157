#pragma once

#include "fk/rounding_model.hpp"
#include "fk/screening_bounds.hpp"
#include "fk/vec4.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// The stationary point at plane coordinates (th1, th2) of a set whose ||K^-1|| is at most
// `inverse`, s the bound on ||R^-1|| of its taut rows: both paths' double solves err by at
// most kDirectSolveErrorFactor u_double ||K^-1|| ||K|| (2 |x| + |mu| + 1), |mu| <= 2 s
// |x - x_ref|_1, and the reference rounds its point to float (2 u |x|).
inline DirectPoint direct_point(const PlaneLevel& plane, const ReferenceLevel& ref, double th1,
                                double th2, double s, double inverse) {
  DirectPoint p;
  p.known = true;
  p.th1 = th1;
  p.th2 = th2;
  p.x = point_on_plane(plane, th1, th2);
  p.x_norm = inf_norm(p.x);
  const double mu_bound = 2.0 * s * one_norm(sub(p.x, ref.x));
  p.solve_error = screening::kDirectSolveErrorFactor * kDoubleUnit * inverse * ref.kkt_norm *
                  (2.0 * p.x_norm + mu_bound + 1.0);
  p.delta = 2.0 * kFloatUnit * p.x_norm + p.solve_error;
  return p;
}

}  // namespace trelkit::fast
