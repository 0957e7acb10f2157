#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fk/cable_columns.hpp"
#include "fk/candidate_branch.hpp"
#include "fk/certified_tests.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/interrupt_poll.hpp"
#include "fk/kkt_error_bounds.hpp"
#include "fk/level_columns.hpp"
#include "fk/lu_batch.hpp"
#include "fk/plane_algebra.hpp"
#include "fk/plane_face.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_model.hpp"
#include "fk/screening_bounds.hpp"
#include "fk/set_counts.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/taut_rows.hpp"
#include "fk/tied_point_group.hpp"
#include "fk/vec4.hpp"
#include "fk/walk_context.hpp"
#include "fk/walk_levels.hpp"
#include "fk/walk_prefixes.hpp"
#include "fk/walk_workspace.hpp"

namespace trelkit::fast {

// The tree walk of the fast path. Its member functions are defined by concept: the levels
// (fast_walk.cpp, walk_leaves.cpp), the face and windows (plane_face.cpp, line_window.cpp), the
// certified tests (certified_tests.cpp), the KKT error bounds (kkt_error_bounds.cpp), the tied
// point walk, the not-a-number walk and the bridge to the reference solve. A member defined
// `inline` in one of those files is called from that file only: the compiler inlines it into
// its callers there, as it would a function local to the file.

using screening::certain_singular_value_floor;
using screening::certainly_isolated;
using screening::classify_row;
using screening::kDirectSolveErrorFactor;
using screening::kkt_inverse_bound;
using screening::kLeafErrorFactor;
using screening::kMaxAnalysisKktInverse;
using screening::kMaxKktInverse;
using screening::kMaxLeafCondition;
using screening::kMaxRankBound;
using screening::plane_point_error;
using screening::RowKind;
using screening::rows_depend_on_every_plane_pair;

// How often a five-cable set that the latest leaf killers miss is tried against every cable.
constexpr std::size_t kLeafScanPeriod = 8;

// The tree walk: a set of k cables is entered from its prefix of k - 1, whose level (a value,
// walk_prefixes.hpp) it reads; from three cables on, x lives on the plane of the first two taut
// equations, a third one leaves a line on it and a fourth one point. Its members are fixed
// when it is made, but the memory of what it learns, the statistics and the interrupt latch.
class Enumeration {
 public:
  // How much of the tree a walk reports: every set, or only the extensions of three-cable
  // prefixes whose own sets an earlier walk reported (run_extensions).
  enum class Reports { EverySet, ExtensionsOnly };

  // `context.workspace` must be sized for the tables' robot count.
  explicit Enumeration(const WalkContext& context, Reports reports = Reports::EverySet)
      : t_(context.tables),
        h_(context.hold_height),
        n_(context.tables.size()),
        root_(context.workspace.root()),
        prefix_(context.workspace.prefix()),
        slack_low_(context.workspace.slack_low.data()),
        slack_high_(context.workspace.slack_high.data()),
        face_columns_(context.workspace.face()),
        face_buffer_(context.workspace.face_polygon.data()),
        clip_buffer_(context.workspace.clip_polygon.data()),
        thin_buffer_(context.workspace.thin_polygon.data()),
        touching_(context.workspace.touching.data()),
        triple_empty_(context.workspace.triple_empty.data()),
        robot_box_(RobotBox::of(context.tables)),
        box_frame_(quick_cut_frame(robot_box_, root_, prefix_.e1, prefix_.s1, t_.tolerances)),
        extensions_only_(reports == Reports::ExtensionsOnly),
        tied_group_(context.tied_group),
        by_size_(context.lists),
        stats_(context.stats),
        interrupt_(context.interrupt),
        flat_curvature_(context.tables.tolerances.flat_curvature()),
        audit_(context.audit) {
    if (linalg::lu_batch_supported()) {
      memory_.pending_leaves.capacity = linalg::LuBatch::kSize;
    }
  }

  void run();

  // The extensions of the given three-cable prefixes (in enumeration order), which the first
  // walk left for a tied group they turned out not to join: their sets are appended to the
  // lists after the rest. For a walk that reports ExtensionsOnly.
  void run_extensions(std::span<const DeferredPrefix> prefixes);

  void run_reference();

  // Only the sets that hold every cable of `required` (ascending): the cables whose pair
  // equations are not numbers, every other value being finite. A set without one of them fails
  // its slack test on it. A set whose reference cable is one of them fails its slack test on
  // any cable outside it (that cable's residual is not a number). Any other set holding them
  // has their rows as dependent rows, which change nothing in the reference's reduction: where
  // its finite rows leave an isolated equilibrium, the taut-row test fails on them; only the
  // rest goes to the reference.
  void run_not_numbers(std::span<const std::size_t> required);

  [[nodiscard]] bool interrupted() const noexcept { return interrupt_.stopped(); }

 private:
  // ---- Counting. ----

  // set_counts.hpp for the current robot count.
  std::size_t sets_under(std::size_t size, std::size_t c) const {
    return fast::sets_under(n_, size, c);
  }
  std::size_t sets_extending(std::size_t size, std::size_t c) const {
    return fast::sets_extending(n_, size, c);
  }

  std::vector<CandidateBranch>& list_for(std::size_t k) { return by_size_[k - 3]; }

  // How a set was decided: every set that the walk tries is counted once, here, in `sets` and
  // one of the outcome counts of FastSolveStats.
  enum class Outcome {
    Rejected,
    RejectedAtDependentPoint,
    Accepted,
    FinishedByReference,
    SolvedByReference
  };
  void record(Outcome outcome) {
    ++stats_.sets;
    switch (outcome) {
      case Outcome::Rejected:
        ++stats_.rejected;
        break;
      case Outcome::RejectedAtDependentPoint:
        ++stats_.rejected;
        ++stats_.rejected_at_dependent_point;
        break;
      case Outcome::Accepted:
        ++stats_.accepted;
        break;
      case Outcome::FinishedByReference:
        ++stats_.finished_by_reference;
        break;
      case Outcome::SolvedByReference:
        ++stats_.solved_by_reference;
        break;
    }
  }
  // Sets that the walk does not try, skipped with their prefix.
  enum class Skipped { Pruned, JoinedTiedPoint };
  void record_skipped(Skipped why, std::size_t count) {
    (why == Skipped::Pruned ? stats_.pruned : stats_.joined_tied_point) += count;
  }

  // `set`, badly conditioned or with dependent rows, was rejected without the reference's
  // solve (see FastEnumerator::audit_screens).
  void audit_rejection(const TautSet& set) {
    if (audit_ != nullptr) {
      audit_->push_back(set);
    }
  }

  // ---- The bridge to the reference solve (reference_bridge.cpp). ----

  // Every set that starts with `prefix` (the prefix itself included), solved the reference way.
  void reference_subtree(TautSet prefix);

  // `parent`: the reference's analysis of the prefix without its last cable, if made. A set
  // whose last row depends on its prefix's rows takes that analysis over (a drawn-in copy
  // makes every row depend on two). `prefix` is extended in place and left as it came.
  void reference_subtree(TautSet& prefix, const TautRowAnalysis* parent);

  // `set`'s rows are certainly independent, its rank test certain to pass and its equilibrium
  // isolated: the reference's stationarity system and tests do the rest.
  void finish_by_reference(const TautSet& set);

  // As finish_by_reference for a five-cable leaf, which waits for the next leaves that the
  // reference must finish, so that their systems are solved together. Candidates keep their
  // order: within a prefix's leaves, every other path that may append one flushes first.
  void finish_leaf_by_reference(const TautSet& set);

  // Finishes the leaves that wait, if any.
  void flush_leaf();

  // As finish_by_reference, but whether the equilibrium is isolated is for the reference to
  // find.
  void finish_by_reference_unless_continuum(const TautSet& set);

  // The whole reference solve of `set` (but the rank test, where certified).
  SolveOutcome solve_by_reference(const TautSet& set, bool rank_test_certified = false);

  // As solve_by_reference for a five-cable set, with the reference's analysis of its
  // four-cable prefix made once (into `quad_rows`) for all the prefix's extensions that come
  // here.
  SolveOutcome solve_extension_by_reference(const TautSet& set, QuadReference& quad_rows,
                                            bool rank_test_certified = false);

  // ---- The KKT error bounds (kkt_error_bounds.cpp). ----

  Vec4 row(std::size_t l) const { return {root_.a0[l], root_.a1[l], root_.a2[l], root_.a3[l]}; }

  // The nonzero block (size M = 3 + k) of the stationarity system of `set`, k + 1 cables.
  template <int M>
  Eigen::Matrix<double, M, M> kkt_block(const TautSet& set) const;

  // ||K^-1||_F for kkt_block, from an explicit inverse: sharper than kkt_inverse_bound where
  // that one is too coarse to tell. Infinite when the block is singular.
  template <int M>
  double kkt_inverse_norm(const TautSet& set) const;

  // The smallest singular value of kkt_block, from the eigenvalues of that symmetric block.
  template <int M>
  double kkt_smallest_singular_value(const TautSet& set) const;

  // kkt_inverse_norm<7>() of the four-cable set whose line in `triple`'s plane is `line`, from
  // the line's factors, without an explicit inverse. With A' = Q R (Q = [e1 e2 e3]), z the unit
  // null vector of A, H = 2S, G = z' H z, y = R^-1 Q' H z and W = Q' H Q, the columns of K^-1
  // for the stationarity rows have x part z z' / G and mu part R^-1 Q' (I - H z z' / G); those
  // for the taut rows x part (I - z z' H / G) Q R^-T and mu part -(R^-1 W R^-T - y y' / G).
  // Q' z = 0 removes the cross terms:
  // ||K^-1||_F^2 = 1/G^2 + 2 ||R^-1||_F^2 + 2 |y|^2 / G^2 + ||R^-1 W R^-T - y y'/G||_F^2.
  double line_kkt_inverse_norm(const TriplePrefix& triple, const LineLevel& line) const;

  // ---- The upper levels (fast_walk.cpp): reference cable, pair, plane. ----

  void enter_root(std::size_t t0);

  // The reference cable's columns (into the workspace) and level.
  RootPrefix load_root(std::size_t t0);

  // Two cables: one taut equation; its base point is the nearest point to x_ref on it.
  void enter_pair(const RootPrefix& root, std::size_t t1);

  // False when the pair's row is not certainly independent: its subtree went to the reference.
  bool pair_row_independent(const RootPrefix& root, std::size_t t1);

  // The pair (t0, t1), its row certainly independent: its level, its columns (into the
  // workspace) and the quick cut of its three-cable extensions.
  PairPrefix load_pair(const RootPrefix& root, std::size_t t1);

  std::span<const std::size_t> pair_killers() const { return memory_.killers.for_pair(); }

  // Every three-cable extension of the pair at once, with the killers as they stand: one tight
  // pass, two prefixes at a time, costs far less than the same cuts spread over the walk.
  void screen_pair_triples(const PairPrefix& pair) {
    const std::size_t t1 = pair.set.cables[1];
    if (n_ < PruningBounds::kMinRobots || extensions_only_) {
      return;
    }
    std::fill(triple_empty_ + t1 + 1, triple_empty_ + n_, static_cast<unsigned char>(0));
    quick_cut(pair.root->frame, pair.cut, pair_killers(), t1 + 1, n_, triple_empty_);
    memory_.triple_screen.ready = true;
    memory_.triple_screen.killers_seen = memory_.killers.updates;
  }

  void enter_triple(const PairPrefix& pair, std::size_t t2);

  // The face of the three-cable prefix (pair, t2) cut by the cables that emptied the latest
  // faces, without the plane's orthonormal basis (quick_cut.hpp): true when one of them
  // certainly empties it and the plane's reduced Hessian is certainly definite (every
  // extension then has an isolated equilibrium).
  bool empty_by_hint_over_robots(const PairPrefix& pair, std::size_t t2);

  // Cable l emptied a face of the pair (t0, t1).
  void remember_killer(std::size_t t0, std::size_t t1, std::size_t l) {
    memory_.killers.remember(l);
    memory_.killers.filter_for_pair(t0, t1, n_);
  }

  // Three cables: the stationary point of D on the plane, P th = bt.
  void solve_triple(const TriplePrefix& triple);

  // Passes the three-cable candidates appended since the last call to the tied group, in
  // order: called after each step that may append one, once the group has been asked about
  // its prefix, so that the group has seen every earlier candidate whenever it is asked.
  void note_new_triples();

  // ---- The face and the windows (plane_face.cpp, line_window.cpp). ----

  // tau_l of pruning_bounds.hpp for `triple`'s face: how far off the plane a reported point
  // may move cable l's residual is the lesser of the two bounds there.
  double face_tolerance(const TriplePrefix& triple, std::size_t l) const;

  // The columns of FaceColumns for `triple`'s face, once every cable is projected onto its
  // plane.
  void fill_face_columns_of_plane(const TriplePrefix& triple);

  // Whether cable l's residual is at most tau_l somewhere on `polygon` (affine: at a vertex).
  bool reaches(const Polygon& polygon, std::size_t l) const;

  // `triple.face`, and which later cables touch it. Left unknown when the plane's parameters
  // are not bounded by the support test, or the slab around the plane is not thin: then
  // nothing under the prefix is skipped. Each cable is projected onto the plane just before it
  // cuts; returns whether every cable after the prefix has been.
  bool build_face(TriplePrefix& triple);

  // Whether every set that extends `triple` by t3 has an isolated equilibrium, so that the
  // rules check its taut rows: where the plane's reduced Hessian is definite, every flat in the
  // plane is curved; else t3's row must certainly be independent of the first two (five-cable
  // extensions then have a point or the line of the three as flat) and that line certainly
  // curved.
  bool extensions_isolated(const TriplePrefix& triple, std::size_t t3) const {
    if (triple.face.definite) {
      return true;
    }
    const double v1 = prefix_.u1[t3];
    const double v2 = prefix_.u2[t3];
    if (plane_row_kind(triple, t3, std::sqrt(v1 * v1 + v2 * v2)) != RowKind::Independent) {
      return false;
    }
    const PlaneLevel& plane = triple.plane;
    const double curvature = curvature_across(plane.p11, plane.p12, plane.p22, v1, v2);
    return certainly_isolated(std::abs(curvature), flat_curvature_);
  }

  // The part of the face where cable l may be taut as well (its residual at most tau_l).
  Polygon taut_part_of_face(const TriplePrefix& triple, std::size_t l);

  // face_columns_.admitted[l] for every cable l from `begin` on: whether it touches the face
  // and window_admits(ref, w, line, l), by the same arithmetic in one vectorised pass.
  // Requires a non-empty window on a non-empty face.
  void admit_to_window(const ReferenceLevel& ref, const LeafWindow& w, const LineLevel& line,
                       std::size_t begin);

  // Cable l's lean over the three taut rows of `line`, with our rounding at the window's points.
  double lean_on_line(const ReferenceLevel& ref, const LeafWindow& w, const LineLevel& line,
                      std::size_t l) const;

  // The window of the line where `triple`'s plane meets cable `third`'s row (line_through), cut
  // by the cables that rejected the latest leaves: at a reported point's place on the line,
  // cable l's residual line_residual(l) - s q_l is at least -(tau_l + lean_l).
  LeafWindow leaf_window(const TriplePrefix& triple, std::size_t third,
                         const LineLevel& line) const;

  // Whether cable l, taut besides the line's rows, can be within its tolerance somewhere in
  // the line's window. A window or band that is not a number admits every cable.
  bool window_admits(const ReferenceLevel& ref, const LeafWindow& w, const LineLevel& line,
                     std::size_t l) const;

  // ---- The tied point walk (tied_point_walk.cpp). ----

  // Where the reference cable's rows lie near one plane: certifies `triple`'s subtree (into
  // `tie`) and returns true when it need not be walked, counting its sets. Kept out of
  // enter_triple, whose code the common case runs. Its plane reference must be located.
  [[gnu::noinline]] bool subtree_settled_at_plane_point(const TriplePrefix& triple,
                                                        TieCertificate& tie);

  // Once per three-cable prefix that the walk enters (when its face is known not to be empty,
  // or for the tie certificate first): see PlaneReference.
  void locate_reference_on_plane(TriplePrefix& triple) const {
    build_plane_reference(triple.plane, triple.ref().x, flat_curvature_, triple.reference);
  }

  // Whether the reference cable's pair rows all lie so near one plane that every row certainly
  // depends on any two certainly independent ones (rows_depend_on_every_plane_pair decides per
  // pair); a row's distance from the plane is its length along the plane's normals.
  RootPlane find_root_plane(double largest_row);

  // The rows of every reference cable t0 are differences g_l - g_t0 of one vector per cable
  // (as rounded), so if one reference cable's rows are within `limit` of a plane, every other
  // cable's are within twice that of it: the plane is found once, from the first reference
  // cable's rows (the two leading eigenvectors of sum a a'), and reused. False when those rows
  // are not within `limit` of any plane.
  bool find_common_plane(double limit);

  // `triple`, its plane computed: whether every set under it can only be rejected or be a
  // candidate near the plane's stationary point.
  // - The plane's equilibrium is certainly isolated and its stationarity system well
  //   conditioned, so the reference reports the set's own candidate within DirectPoint::delta
  //   of our point, and every extension whose further rows depend on the plane at the plane's
  //   Gram-Schmidt point, within plane_point_error of it.
  // - Every further row certainly depends on the plane (rows_depend_on_every_plane_pair).
  TieCertificate certify_plane_subtree(const TriplePrefix& triple) const;

  // Whether the prefix's extensions wait for the tied group (see TiedPointGroup): when its
  // seed is known, if they meet it; before, if no cable can be slack near their point, so that
  // they are likely to tie with the seed to come.
  bool defer_for_tied_group(const TieCertificate& tie) {
    if (!tie.holds) {
      return false;
    }
    switch (tied_group_->phase()) {
      case TiedPointGroup::Phase::Looking:
        return no_cable_slack_near(tie.x, tie.x_norm, tie.radius);
      case TiedPointGroup::Phase::Off:
        return false;
      case TiedPointGroup::Phase::Open:
      case TiedPointGroup::Phase::Settled:
        return tied_group_->meets_seed(tie.x, tie.radius);
    }
    return false;
  }

  // Whether every cable's float residual stays at or below the tie tolerance at every point
  // within `radius` of x (bounded by ResidualBound). The cable that broke it last is tried
  // first.
  bool no_cable_slack_near(const Vec4& x, double x_norm, double radius);

  // Whether some cable's float residual stays below minus the tie tolerance at every point
  // within `radius` of x (bounded the same way): the reference rejects any set whose
  // solution lies there, whether that cable is taut in it (its row does not hold) or not (it is
  // more stretched than the taut ones). The cable found last is tried first.
  bool some_cable_overstretched_near(const Vec4& x, double x_norm, double radius);

  // ---- The lower levels (walk_leaves.cpp): four-cable lines, five-cable leaves. ----

  void enter_quad(const TriplePrefix& triple, std::size_t t3);

  // The line where cable l's row, independent of the plane's two, cuts `triple`'s plane: R^-1
  // of the three rows (with its Frobenius bound), the line's point tb nearest to base2 on l's
  // taut equation and its direction w, and D along it. (v1, v2) is l's row across the plane
  // and d3 its length.
  LineLevel line_through(const TriplePrefix& triple, std::size_t l, double v1, double v2,
                         double d3) const;

  // The four cables `set` = `triple` and t3, whose third row depends on the first two (a
  // drawn-in copy of the sheet makes every row depend on two). Where the third row certainly
  // fails at the plane's point the set is rejected here, else the reference decides it. Every
  // five-cable extension whose fifth cable's row depends on the first two as well has the
  // stationary point of the first two, and fails where either further row fails there.
  void dependent_quad(const TriplePrefix& triple, const TautSet& set, QuadReference& quad_rows);

  // Whether the reference certainly rejects the five-cable `set` extending `triple`, whose
  // third row (cable `dep`) depends on the first two and whose last row (cable l) is certainly
  // independent of them: the reference's flat is then the line where l's row cuts the plane,
  // and its point the stationary point of D there, which it finds in double precision by
  // another elimination and rounds to float. Where the line is certainly curved and well
  // conditioned, that point is within delta of ours, as for decide_direct: the set fails when
  // dep's row certainly fails there (the reference's taut-row test), or the depth or the
  // support polygon certainly does. Where it is badly conditioned, the set fails when no point
  // of the line's window holds dep's row.
  bool line_point_fails(const TriplePrefix& triple, const TautSet& set, std::size_t l,
                        std::size_t dep);

  // How cable l's row, at distance d3 from the plane's two rows, stands to them; its
  // coefficients over them set the tolerance.
  RowKind plane_row_kind(const TriplePrefix& triple, std::size_t l, double d3) const {
    const double beta_sum = plane_coefficient_sum(triple.pair->level, triple.plane, prefix_, l);
    return classify_row(d3, t_.tolerances.dependent_row(beta_sum), root_.norm[l]);
  }

  // Whether cable l's row certainly depends on the first two taut rows.
  bool row_depends_on_plane(const TriplePrefix& triple, std::size_t l) const {
    const double v1 = prefix_.u1[l];
    const double v2 = prefix_.u2[l];
    return plane_row_kind(triple, l, std::sqrt(v1 * v1 + v2 * v2)) == RowKind::Dependent;
  }

  // Four cables with independent rows, decided at the line's stationary point. `window` is set
  // where the line's window was needed.
  void solve_quad(const QuadPrefix& quad, const LinePoint& point,
                  std::optional<LeafWindow>& window);

  // The stationary point of D on `line` of `triple`'s plane (LinePoint).
  LinePoint line_point(const TriplePrefix& triple, const LineLevel& line) const;

  // The LeafPoint of the five-cable `quad` and t4, its solution at (th1, th2) and its last
  // row's components r3 and q on e3 and e4; only where the face is known (it bounds the reach).
  LeafPoint leaf_point(const QuadPrefix& quad, std::size_t t4, double th1, double th2, double r3,
                       double q) const;

  // Whether cable l is certainly overstretched at every point that the reference could report
  // for the five-cable set of `quad` and p (`PruningBounds::leaf_lean`).
  bool overstretched_off_leaf_point(const QuadPrefix& quad, const LeafPoint& p,
                                    std::size_t l) const;

  // Whether some cable is certainly overstretched wherever the reference could put the
  // five-cable set's point. The cables that did so for the latest sets are tried first; they
  // mostly do it again. Most sets that they miss have no such cable at all, so only every
  // kLeafScanPeriod-th miss looks for a new one among all cables.
  bool some_cable_overstretched_off_leaf_point(const QuadPrefix& quad, const LeafPoint& p);

  // The same for the cables that did so for the latest sets only.
  bool killer_overstretched_off_leaf_point(const QuadPrefix& quad, const LeafPoint& p);

  // Five cables: A is square; x is where the line meets a4 . x = c4.
  void solve_leaf(const QuadPrefix& quad, std::size_t t4, const LinePoint& line_point,
                  QuadReference& quad_rows);

  // ---- The certified tests (certified_tests.cpp). ----

  // Whether the reference's taut-row test certainly fails for cable l's row at the stationary
  // point `p` of the first two rows, which is its solution when l's row depends on them. The
  // reference finds that point by another elimination (within 1e-9 of it, relatively, when
  // the plane is this well conditioned), rounds it to float and evaluates the residual in
  // float: the band covers both.
  bool plane_row_fails(const PlaneReference& p, std::size_t l) const;

  // Whether cable l's taut row certainly fails the reference's test at the float point within
  // p.delta of p: its float residual, within the band of ours, exceeds the tie tolerance.
  bool row_fails_at(const DirectPoint& p, std::size_t l) const;

  // Sets of 3 or 4 cables of `triple` (and `line`, null for three) whose stationarity system
  // is well conditioned: the reference's least-squares solution is K^-1 g to double accuracy,
  // rounded to float, so it is within one float ulp (plus the double solves' error) of ours.
  void decide_direct(const TriplePrefix& triple, const LineLevel* line, const TautSet& set,
                     const DirectPoint& p, double defect);

  // The taut cables' multipliers from A' mu = 2S (x_ref - x), through A' = Q R.
  void multipliers(const TriplePrefix& triple, const LineLevel* line, const TautSet& set,
                   const Vec4& offset, std::array<double, 3>& mu) const;

  // The reference's depth, support polygon and slack tests of `set` on a float x within
  // `delta` of x(th) (|x| <= x_norm, D(x) = defect): Reject when one test certainly fails,
  // Accept when all certainly pass. `every_test`: a five-cable set's taut-row and slack tests
  // too, for a point that is not its own solution but that of rows it depends on.
  Verdict judge(const ReferenceLevel& ref, const TautSet& set, const Vec4& x, double x_norm,
                double delta, double defect, bool every_test = false);

  // ---- The not-a-number walk (not_number_walk.cpp). ----

  // For every cable l from `first` on: whether its row (against ref) is certainly independent
  // of the plane's two rows and leaves a certainly curved line, as the flat's reduction would
  // find it; one pass over the cables per plane.
  void mark_isolated_lines(const FiniteFlat& flat, std::size_t ref, std::size_t first);

  void holding_subtree(TautSet& prefix, std::span<const std::size_t> required,
                       const FiniteFlat& flat);

  const FormationTables& t_;
  const float h_;
  const std::size_t n_;
  // The workspace: views of its columns and polygons.
  const RootColumns root_;
  const PrefixColumns prefix_;
  // judge's slack bounds per cable, r + b and r - b.
  double* const slack_low_;
  double* const slack_high_;
  const FaceColumns face_columns_;
  PlanePoint* const face_buffer_;
  PlanePoint* const clip_buffer_;
  PlanePoint* const thin_buffer_;
  unsigned char* const touching_;
  unsigned char* const triple_empty_;
  // Fixed for the walk.
  const RobotBox robot_box_;
  /// The quick cut's frame but each reference cable's slab: the box, the columns, the tolerances.
  const QuickCutFrame box_frame_;
  const bool extensions_only_;        ///< run_extensions: the triples themselves are not reported
  TiedPointGroup* const tied_group_;  ///< null: every set is walked
  // What the walk reports: the candidates by set size, the statistics, the rejections
  // without the reference (audit), and whether it was interrupted.
  std::array<std::vector<CandidateBranch>, 3>& by_size_;
  FastSolveStats& stats_;
  // Asked per prefix of two to four cables (a few microseconds of work apart; the cost does not
  // show at 30 robots), and per reference prefix of up to four; once it says stop, every level
  // leaves at once.
  InterruptLatch interrupt_;
  const double flat_curvature_;  ///< the tolerances' largest |eigenvalue| that counts as zero
  std::vector<TautSet>* const audit_;

  // What the walk learns as it goes (the workspace's part that is the walk's own).
  WalkMemory memory_;
};

}  // namespace trelkit::fast
