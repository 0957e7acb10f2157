"""The module's attributes, the exception hierarchy and the classes' documented surface."""

import ast
import importlib
import inspect
import pathlib
import sys

import _trelkit as tk
import pytest
from trel_fixtures import drawn_in, equilateral_sheet

ATTRIBUTES = [
    "__version__",
    "TrelError",
    "DimensionMismatchError",
    "InfeasibleFormationError",
    "NoSolutionError",
    "NoStableSolutionError",
    "FkSolutions",
    "FkSolution",
    "TrelFk",
    "TrelSimulation",
    "TrelManualSimulation",
]
STANDARD_MODULE_ATTRIBUTES = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}

CLASS_SIGNATURES = {
    "FkSolution": None,
    "FkSolutions": "()",
    "TrelFk": "(hold_height, sheet)",
    "TrelSimulation": "(hold_height, sheet, initial_formation, po_initial=None, dt=0.033333335)",
    "TrelManualSimulation": "(hold_height, sheet)",
}

# Every member in registration order: (name, kind, docstring as stored).
MEMBERS = {
    "FkSolution": [
        ("stable", "property", "Whether the candidate is locally stable."),
        ("po", "property", "Object position `Po` as a `float32` array with shape `(3,)`."),
        ("vo", "property", "Virtual object point `Vo` as a `float32` array with shape `(2,)`."),
        ("taut_cables", "property", "Taut cable indices for this candidate."),
        ("lambda_values", "property", "Lagrange multiplier coefficients matching `taut_cables`."),
    ],
    "FkSolutions": [
        ("solutions", "property", "Ordered candidate solutions from the most recent FK update."),
        ("stable", "method", "stable($self)\n--\n\nReturn locally stable candidate solutions."),
        ("is_empty", "method", "is_empty($self)\n--\n\nReturn `True` when no candidates are stored."),
        ("stable_count", "method", "stable_count($self)\n--\n\nCount locally stable candidate solutions."),
        ("all_count", "method", "all_count($self)\n--\n\nCount all candidate solutions, stable and unstable."),
        (
            "closest_stable_to",
            "method",
            "closest_stable_to($self, reference)\n--\n\n"
            "Return the index of the stable branch closest to `reference`, or `None`.",
        ),
    ],
    "TrelFk": [
        (
            "update_stable_solutions",
            "method",
            "update_stable_solutions($self, formation)\n--\n\n"
            "Solve and store forward-kinematics branches for `formation`.",
        ),
        ("robot_count", "property", "Fixed number of robots solved by this engine."),
        ("hold_height", "property", "Fixed robot holding height used to recover the object Z coordinate."),
        ("sheet", "property", "Fixed sheet geometry as a `float32` array with shape `(n, 2)`."),
        ("current_formation", "property", "Most recent formation passed to `update_stable_solutions`, if any."),
        ("solutions", "property", "Most recent solution cache."),
    ],
    "TrelSimulation": [
        (
            "set_velocity",
            "method",
            "set_velocity($self, velocity)\n--\n\n"
            "Set one XY velocity vector per robot from a `(n, 2)` `float32` array.",
        ),
        ("step", "method", "step($self)\n--\n\nAdvance the simulation by one fixed time step."),
        (
            "absolute_formation",
            "method",
            "absolute_formation($self)\n--\n\nCurrent robot formation in absolute coordinates.",
        ),
        (
            "absolute_object_position",
            "method",
            "absolute_object_position($self)\n--\n\nSelected object position in absolute coordinates.",
        ),
        ("fk_engine", "property", "Snapshot of the underlying FK engine and its latest solution cache."),
        ("global_position", "property", "Local-frame origin in absolute coordinates."),
        ("formation", "property", "Current robot formation in the local frame."),
        ("object_position", "property", "Selected object position in the local frame."),
        ("taut_cables", "property", "Taut cable indices for the currently selected branch."),
        ("solution_index", "property", "Index of the selected branch in the FK solution cache."),
        ("dt", "property", "Fixed integration time step."),
        ("velocity", "property", "Current per-robot velocity array."),
        ("solutions", "method", "solutions($self)\n--\n\nCached FK solutions from the underlying solver."),
    ],
    "TrelManualSimulation": [
        (
            "init",
            "method",
            "init($self, formation, po_initial=None)\n--\n\n"
            "Initialize with the first absolute formation and reference object position.",
        ),
        (
            "get_new_stable_solution",
            "method",
            "get_new_stable_solution($self, formation)\n--\n\n"
            "Update from a new formation and return the closest stable object position.",
        ),
        ("fk_engine", "property", "Snapshot of the underlying FK engine and its latest solution cache."),
        ("global_position", "property", "Current local-frame origin in absolute coordinates."),
        ("formation", "property", "Current robot formation in the centroid-relative local frame, if initialized."),
        ("object_position", "property", "Selected object position in the local frame, if initialized."),
        (
            "absolute_object_position",
            "property",
            "Selected object position in absolute coordinates, if initialized.",
        ),
        ("taut_cables", "property", "Taut cable indices for the currently selected branch."),
        ("solution_index", "property", "Index of the selected branch in the FK solution cache."),
        ("solutions", "method", "solutions($self)\n--\n\nCached FK solutions from the underlying solver."),
    ],
}
SPECIAL_METHODS = {"FkSolution": ["__repr__"], "FkSolutions": ["__len__", "__repr__"]}
EXCEPTIONS = {
    "TrelError": Exception,
    "DimensionMismatchError": tk.TrelError,
    "InfeasibleFormationError": tk.TrelError,
    "NoSolutionError": tk.TrelError,
    "NoStableSolutionError": tk.TrelError,
}


def test_module_holds_exactly_the_eleven_attributes_in_order():
    own = [name for name in vars(tk) if name not in STANDARD_MODULE_ATTRIBUTES]
    assert own == ATTRIBUTES
    assert tk.__version__ == "2.0.0"
    assert tk.__doc__ == ""


@pytest.mark.parametrize("name, base", EXCEPTIONS.items())
def test_exception_classes(name, base):
    cls = getattr(tk, name)
    assert cls.__bases__ == (base,)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("trelkit", name, name)
    assert cls.__doc__ is None
    assert issubclass(cls, Exception)


@pytest.mark.parametrize("name, signature", CLASS_SIGNATURES.items())
def test_class_identity_and_signature(name, signature):
    cls = getattr(tk, name)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("trelkit", name, name)
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == signature
    if signature is None:
        assert cls.__doc__ is None
    else:
        assert cls.__doc__ == ""
        assert str(inspect.signature(cls)) == signature


@pytest.mark.parametrize("name", CLASS_SIGNATURES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(tk, name),), {})


def test_fk_solution_cannot_be_instantiated():
    with pytest.raises(TypeError, match="cannot create"):
        tk.FkSolution()


@pytest.mark.parametrize("class_name, member, kind, stored_doc", [
    (cls, *member) for cls, members in MEMBERS.items() for member in members
])
def test_member_docstrings_and_signatures(class_name, member, kind, stored_doc):
    attribute = vars(getattr(tk, class_name))[member]
    if kind == "property":
        assert inspect.isdatadescriptor(attribute)
        assert attribute.__doc__ == stored_doc
    else:
        signature, text = stored_doc.split("\n--\n\n")
        assert callable(attribute) and not inspect.isdatadescriptor(attribute)
        assert attribute.__text_signature__ == signature[len(member):]
        assert attribute.__doc__ == text


@pytest.mark.parametrize("class_name", MEMBERS)
def test_members_are_registered_in_documented_order(class_name):
    documented = [name for name, _, _ in MEMBERS[class_name]] + SPECIAL_METHODS.get(class_name, [])
    present = [name for name in vars(getattr(tk, class_name)) if name in documented]
    assert present == documented
    public = {name for name in dir(getattr(tk, class_name)) if not name.startswith("_")}
    assert public == {name for name, _, _ in MEMBERS[class_name]}


@pytest.fixture(scope="module")
def instances():
    sheet = equilateral_sheet(10.0)
    engine = tk.TrelFk(2.0, sheet)
    solutions = engine.update_stable_solutions(drawn_in(sheet, 0.8))
    return {
        "FkSolution": solutions.solutions[0],
        "FkSolutions": solutions,
        "TrelFk": engine,
        "TrelSimulation": tk.TrelSimulation(2.0, sheet, drawn_in(sheet, 0.8)),
        "TrelManualSimulation": tk.TrelManualSimulation(2.0, sheet),
    }


@pytest.mark.parametrize("class_name, member", [
    (cls, name) for cls, members in MEMBERS.items() for name, kind, _ in members if kind == "property"
])
def test_properties_are_read_only(instances, class_name, member):
    instance = instances[class_name]
    with pytest.raises(AttributeError):
        setattr(instance, member, None)
    with pytest.raises(AttributeError):
        delattr(instance, member)


def test_instances_have_no_item_access_iteration_or_equality(instances):
    solutions = instances["FkSolutions"]
    with pytest.raises(TypeError, match="not subscriptable"):
        solutions[0]  # noqa: B018
    with pytest.raises(TypeError, match="not iterable"):
        iter(solutions)
    assert tk.FkSolutions() != tk.FkSolutions()
    engine = instances["TrelFk"]
    assert repr(engine).startswith("<trelkit.TrelFk object at ")
    for name in ("TrelFk", "TrelSimulation", "TrelManualSimulation"):
        assert hash(instances[name]) == object.__hash__(instances[name])
        assert repr(instances[name]) == object.__repr__(instances[name])


def test_re_import_adds_the_same_objects():
    saved = sys.modules.pop("_trelkit")
    try:
        again = importlib.import_module("_trelkit")
        assert again is not saved
        assert [name for name in vars(again) if name not in STANDARD_MODULE_ATTRIBUTES] == ATTRIBUTES
        for name in ATTRIBUTES[1:]:
            assert getattr(again, name) is getattr(saved, name)
    finally:
        sys.modules["_trelkit"] = saved


def test_package_re_exports_the_module_and_ships_typing():
    import trelkit

    for name in ATTRIBUTES:
        assert getattr(trelkit, name) is getattr(tk, name)
    # The module's names come first; the package's own layer follows.
    assert trelkit.__all__[: len(ATTRIBUTES)] == ATTRIBUTES
    package_dir = pathlib.Path(trelkit.__file__).parent
    assert (package_dir / "py.typed").is_file()
    # The stub declares every class with every public member, each documented.
    stub = ast.parse((package_dir / "__init__.pyi").read_text())
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    assert set(ATTRIBUTES[1:]) <= set(classes)
    for class_name, members in MEMBERS.items():
        declared = {
            node.name: node for node in classes[class_name].body if isinstance(node, ast.FunctionDef)
        }
        assert ast.get_docstring(classes[class_name])
        for name, _, _ in members:
            assert name in declared, (class_name, name)
            assert ast.get_docstring(declared[name]), (class_name, name)
