/*
 * Turns an error value into display text: three kinds return fixed sentences, and a dimension
 * mismatch is assembled from its stored label and counts.
 */
#include "fk/trel_error.hpp"

namespace trelkit {

std::string TrelError::message() const {
  switch (kind_) {
    case TrelErrorKind::NoSolution:
      return "no TREL solution found";
    case TrelErrorKind::NoStableSolution:
      return "no stable TREL solution found";
    case TrelErrorKind::InfeasibleFormation:
      return "robot formation is infeasible for the sheet shape";
    case TrelErrorKind::DimensionMismatch:
      // Leaves the switch for the assembly below, so every path returns a string, even for a kind
      // outside the enumerators.
      break;
  }
  std::string text = "dimension mismatch for ";
  text += what_;
  text += ": expected ";
  text += std::to_string(expected_);
  text += ", got ";
  text += std::to_string(got_);
  return text;
}

}  // namespace trelkit
