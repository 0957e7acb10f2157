// The fault boundary and the error mapping, run inside an embedded interpreter: no C++
// exception reaches the interpreter, and each error kind becomes its exception class.
#include "python/call_boundary.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "python/access_guard.hpp"
#include "python/exceptions.hpp"
#include "python/pending_exception.hpp"
#include "python/python_api.hpp"

namespace trelkit::python {
namespace {

// Keeps one interpreter alive for the whole run: googletest calls SetUp before the first test and
// TearDown after the last.
class Interpreter : public ::testing::Environment {
 public:
  // The argument 0 leaves out Python's signal handlers, so the test process keeps its own.
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};

// Initialising a namespace-scope constant registers the environment before main starts the tests.
// Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// PyObject_Str gives a new reference, which PyRef releases. The UTF-8 buffer belongs to that
// string object, so it is copied into the std::string before `text` is destroyed.
std::string text_of(PyObject* object) {
  PyRef text = PyRef::steal(PyObject_Str(object));
  return text ? PyUnicode_AsUTF8(text.get()) : "<unprintable>";
}

/// The pending exception, taken off the thread (fails the test when there is none).
PyRef take_error() {
  PyRef error = PyRef::steal(take_pending_exception());
  EXPECT_TRUE(error);
  return error;
}

TEST(CallBoundary, AFaultBecomesTheInternalFaultException) {
  // The lambda's declared return type decides the failure value: nullptr for a pointer here, -1
  // for the integer types in the tests below.
  PyObject* const result =
      call_boundary([]() -> PyObject* { throw std::out_of_range("index 7 past the end"); });
  EXPECT_EQ(result, nullptr);
  const PyRef error = take_error();
  EXPECT_TRUE(
      PyObject_TypeCheck(error.get(), reinterpret_cast<PyTypeObject*>(internal_fault_class())));
  EXPECT_TRUE(PyErr_GivenExceptionMatches(error.get(), PyExc_BaseException));
  // The class sits beside Exception, not under it, so a Python `except Exception` does not swallow
  // an internal fault.
  EXPECT_FALSE(PyErr_GivenExceptionMatches(error.get(), PyExc_Exception));
  EXPECT_FALSE(PyErr_GivenExceptionMatches(error.get(), trel_error_class()));
  EXPECT_EQ(text_of(error.get()), "index 7 past the end");
}

TEST(CallBoundary, AFaultWithoutDescriptionGetsTheGenericText) {
  // An int has no what(), so the boundary has no description to pass on.
  EXPECT_EQ(call_boundary([]() -> int { throw 42; }), -1);
  const PyRef error = take_error();
  EXPECT_EQ(text_of(error.get()), "internal fault in trelkit");

  PyErr_Clear();
}

TEST(CallBoundary, MemoryThatCannotBeHadBecomesMemoryError) {
  EXPECT_EQ(call_boundary([]() -> Py_ssize_t { throw std::bad_alloc(); }), -1);
  // Looks at the error still pending on the thread, hence the explicit clear afterwards.
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
  PyErr_Clear();
}

TEST(CallBoundary, AFaultReleasesTheAccessClaim) {
  AccessGuard guard;
  const PyObject* const result = call_boundary([&guard]() -> PyObject* {
    // The claim is local to the lambda, so it is released by unwinding, before the boundary
    // returns its failure value.
    const auto claim = guard.try_exclusive();
    throw std::logic_error("broken invariant");
  });
  EXPECT_EQ(result, nullptr);
  PyErr_Clear();
  EXPECT_TRUE(guard.try_exclusive());
}

TEST(CallBoundary, APendingPythonErrorBecomesTheCause) {
  const PyObject* const result = call_boundary([]() -> PyObject* {
    // The error indicator is already set when the C++ exception leaves the lambda. The boundary
    // must keep it as the cause instead of overwriting it.
    PyErr_SetString(PyExc_KeyError, "first");
    throw std::runtime_error("then a fault");
  });
  EXPECT_EQ(result, nullptr);
  const PyRef error = take_error();
  // PyException_GetCause returns a new reference, or null when there is no cause, so it is stolen
  // and then asserted.
  PyRef cause = PyRef::steal(PyException_GetCause(error.get()));
  ASSERT_TRUE(cause);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(cause.get(), PyExc_KeyError));
}

TEST(CallBoundary, ResultsPassThrough) {
  EXPECT_EQ(call_boundary([]() -> int { return 0; }), 0);
  PyRef none = PyRef::steal(call_boundary([]() -> PyObject* { Py_RETURN_NONE; }));
  EXPECT_EQ(none.get(), Py_None);
  // A successful call must leave no error set; Python treats a result returned with an error
  // pending as a SystemError.
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(ErrorMapping, EachKindRaisesItsClassWithTheMessageAsOnlyArgument) {
  // Pairs an error with the accessor of the class it must raise; `name` only labels a failing
  // case.
  struct Case {
    TrelError error;
    PyObject* (*expected_class)();
    const char* name;
  };
  const Case cases[] = {
      {TrelError::no_solution(), no_solution_error_class, "trelkit.NoSolutionError"},
      {TrelError::no_stable_solution(), no_stable_solution_error_class,
       "trelkit.NoStableSolutionError"},
      {TrelError::infeasible_formation(), infeasible_formation_error_class,
       "trelkit.InfeasibleFormationError"},
      {TrelError::dimension_mismatch("robot velocity count", 4, 5), dimension_mismatch_error_class,
       "trelkit.DimensionMismatchError"},
  };
  for (const Case& c : cases) {
    raise_core_error(c.error);
    const PyRef error = take_error();
    ASSERT_TRUE(error);
    PyObject* const type = reinterpret_cast<PyObject*>(Py_TYPE(error.get()));
    // Compares the exact type, since a match test would also accept a subclass. The next check
    // covers the common base class separately.
    EXPECT_EQ(type, c.expected_class()) << c.name;
    EXPECT_TRUE(PyErr_GivenExceptionMatches(error.get(), trel_error_class()));
    PyRef args = PyRef::steal(PyObject_GetAttrString(error.get(), "args"));
    ASSERT_EQ(PyTuple_Size(args.get()), 1);
    // PyTuple_GetItem returns a borrowed reference, kept alive by `args`, so it must not be
    // stolen.
    EXPECT_EQ(text_of(PyTuple_GetItem(args.get(), 0)), c.error.message());
  }
}

TEST(ErrorMapping, ClassesAreCreatedOnce) {
  // Repeated calls must return the same object: an `except` clause compares classes by identity
  // and inheritance, so a second copy would go uncaught.
  EXPECT_EQ(trel_error_class(), trel_error_class());
  EXPECT_EQ(no_solution_error_class(), no_solution_error_class());
  EXPECT_EQ(internal_fault_class(), internal_fault_class());
  PyObject* const bases = reinterpret_cast<PyTypeObject*>(no_solution_error_class())->tp_bases;
  EXPECT_EQ(PyTuple_GetItem(bases, 0), trel_error_class());
}

}  // namespace
}  // namespace trelkit::python
