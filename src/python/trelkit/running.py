"""Runs a scenario through one of the simulations and records the tracked path step by step.

A failed step is recorded with its message and the run goes on, as the simulations do: the
fixed-step team keeps moving and the next step selects relative to the last selected object
position; the manual simulation takes the next formation. A failed step has no object position.
Times are step * dt in double precision, from the scenario's own dt.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Callable, Iterable

import numpy as np

from _trelkit import TrelError

from .explain import one_line
from .scenario import FIXED_STEP, Scenario
from .simulations import ManualSimulation, Simulation
from .equilibrium import floor_under_centroid as default_reference

NO_POSITION = np.full(3, np.nan, dtype=np.float32)


@dataclass
class Run:
    """Step 0 is the start; one entry per later step. Times only for the fixed-step kind."""

    scenario: Scenario
    times: list[float] = field(default_factory=list)
    formations: list[np.ndarray] = field(default_factory=list)  # absolute, (n, 2)
    positions: list[np.ndarray] = field(default_factory=list)  # absolute, (3,); NaN if failed
    taut_cables: list[tuple[int, ...]] = field(default_factory=list)
    errors: list[str | None] = field(default_factory=list)  # the engine's message
    explanations: list[str | None] = field(default_factory=list)  # message and notes
    # Fixed-step runs: how far the object jumped in a step that changed the taut set (None
    # where it moved continuously, or the step did not change it).
    jumps: list[float | None] = field(default_factory=list)
    # Told the index of each step as soon as it is recorded (to write the path as it goes).
    on_record: Callable[[int], None] | None = field(default=None, repr=False, compare=False)

    def record(self, formation: np.ndarray, position: np.ndarray | None,
               taut: Iterable[int], error: TrelError | None = None,
               jump: float | None = None) -> None:
        self.formations.append(np.array(formation, dtype=np.float32))
        self.positions.append(NO_POSITION.copy() if position is None else np.array(position))
        self.taut_cables.append(() if position is None else tuple(int(c) for c in taut))
        self.errors.append(None if error is None else str(error))
        self.explanations.append(None if error is None else one_line(error))
        self.jumps.append(jump)
        if self.on_record is not None:
            self.on_record(len(self.positions) - 1)

    @property
    def failures(self) -> list[tuple[int, str]]:
        return [(i, e) for i, e in enumerate(self.errors) if e is not None]

    def position_array(self) -> np.ndarray:
        return np.array(self.positions, dtype=np.float32).reshape(-1, 3)

    def plot(self, ax: Any = None, *, view: str | None = None) -> Any:
        """Draws the recorded path: without `ax`, a new matplotlib Figure with the object's
        path over the floor (top view, robots numbered) above its height over time; with `ax`,
        the top view (`view="height"`: the height over time) drawn into it, returning `ax`."""
        from . import plotting

        return plotting.plot_run(self, ax, view=view)

    def __repr__(self) -> str:
        steps = len(self.positions)
        return (f"Run({self.scenario.kind}, {steps} recorded steps, "
                f"{len(self.failures)} failed)")


Progress = Callable[[int, int], None]
FailureReport = Callable[[int, str], None]
RecordReport = Callable[[Run, int], None]


def run(scenario: Scenario, progress: Progress | None = None,
        on_failure: FailureReport | None = None, on_record: RecordReport | None = None) -> Run:
    """Runs every step. Raises TrelError only when a fixed-step team cannot start.

    `on_failure` receives the step and the error's message with its notes; `on_record` the
    run and the index of each step once it is recorded, its time included.
    """
    report = on_failure or (lambda step, message: None)
    tick = progress or (lambda done, total: None)
    result = Run(scenario)
    if on_record is not None:
        result.on_record = lambda index: on_record(result, index)
    if scenario.kind == FIXED_STEP:
        return _fixed_step(scenario, result, tick, report)
    return _manual(scenario, result, tick, report)


def _fixed_step(scenario: Scenario, result: Run, tick: Progress, report: FailureReport) -> Run:
    assert scenario.initial_formation is not None
    po_initial = scenario.po_initial
    if po_initial is None:
        po_initial = default_reference(scenario.initial_formation)
    sim = Simulation(scenario.hold_height, scenario.sheet, scenario.initial_formation,
                     po_initial=po_initial, dt=scenario.dt)
    result.times.append(0.0)
    result.record(sim.absolute_formation, sim.absolute_object_position, sim.selected.taut_cables)
    total = scenario.step_count
    step = 0
    for segment in scenario.motion:
        if segment.rigid:
            sim.set_rigid_motion(segment.travel, segment.turn_rate)
        else:
            sim.set_velocity(segment.velocity)
        for _ in range(segment.steps):
            step += 1
            result.times.append(step * scenario.dt)
            try:
                selected = sim.step_rigid_motion() if segment.rigid else sim.step()
            except TrelError as error:
                result.record(sim.absolute_formation, None, (), error)
                report(step, one_line(error))
            else:
                change = sim.last_change
                jump = change.distance if change is not None and change.jumped else None
                result.record(sim.absolute_formation, sim.absolute_object_position,
                              selected.taut_cables, jump=jump)
            tick(step, total)
    return result


def _manual(scenario: Scenario, result: Run, tick: Progress, report: FailureReport) -> Run:
    sim = ManualSimulation(scenario.hold_height, scenario.sheet)
    started = False
    total = scenario.step_count
    for step, formation in enumerate(scenario.formations):
        try:
            if started:
                position = sim.get_new_stable_solution(formation)
            else:
                # Until a first branch is selected, the reference stays the given start.
                reference = scenario.po_initial
                if reference is None:
                    reference = default_reference(formation)
                position = sim.init(formation, reference)
                started = True
        except TrelError as error:
            result.record(formation, None, (), error)
            report(step, one_line(error))
        else:
            result.record(formation, position, sim.native.taut_cables)
        if step:
            tick(step, total)
    return result
