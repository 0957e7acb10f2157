#pragma once

#include <atomic>

#include "python/python_api.hpp"

namespace trelkit::python {

/// A Python object (class or exception class) created at most once per process and kept until
/// the process ends. Racing first users may each build a candidate; one compare-exchange picks
/// the winner and the losers drop theirs, so every caller receives the same object. (A
/// function-local static would hold its lock while calling into Python, which can deadlock.)
class ProcessObject {
 public:
  constexpr ProcessObject() noexcept = default;
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  /// The object, made by `make` (returning a new reference, or null with an error set) on
  /// first use. Returns a borrowed reference, or null with the error of `make`.
  template <typename Make>
  PyObject* get_or_create(Make&& make) {
    if (PyObject* const existing = object_.load(std::memory_order_acquire)) {
      return existing;
    }
    PyObject* const candidate = make();
    if (candidate == nullptr) {
      return nullptr;
    }
    PyObject* expected = nullptr;
    if (object_.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return candidate;
    }
    Py_DECREF(candidate);
    return expected;
  }

 private:
  std::atomic<PyObject*> object_{nullptr};
};

}  // namespace trelkit::python
