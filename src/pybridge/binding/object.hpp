// Object layout shared by every class: the interpreter's header, the class's C++ value
// and a borrow flag (0 free, n shared borrows, -1 one exclusive borrow). Also the
// per-class type cell and the borrow guards.
#pragma once

#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>

#include "pybridge/binding/errors.hpp"
#include "pybridge/binding/python.hpp"

namespace vaskor::py {

// Owns one reference and drops it on every way out of a scope, exceptions included.
class OwnedRef {
 public:
  explicit OwnedRef(PyObject* obj) noexcept : obj_(obj) {}
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  ~OwnedRef() { Py_XDECREF(obj_); }

  explicit operator bool() const noexcept { return obj_ != nullptr; }
  PyObject* get() const noexcept { return obj_; }
  PyObject* release() noexcept { return std::exchange(obj_, nullptr); }

 private:
  PyObject* obj_;
};

template <class T>
struct Object {
  PyObject_HEAD
  T value;
  std::int64_t borrow_flag;
};

template <class T>
inline Object<T>* object_cast(PyObject* obj) {
  return reinterpret_cast<Object<T>*>(obj);
}

// The type object of class T: set once at registration and kept for the process's life.
template <class T>
inline PyTypeObject* g_type = nullptr;

// For a class whose number fields are also held as Python objects after the value (see
// class_def.hpp): makes those objects from the value of a new object. Set at registration,
// before any object of the class exists, and never changed after.
template <class T>
inline bool (*g_fill_slots)(PyObject*) = nullptr;

[[noreturn]] void missing_type_fault(const std::type_info& type);

template <class T>
inline PyTypeObject* type_of() {
  PyTypeObject* type = g_type<T>;
  if (!type) [[unlikely]]
    missing_type_fault(typeid(T));
  return type;
}

// The subclass check and the TypeError, out of line: the exact-type test left in the header is
// small enough for clang to inline it into the loops that convert lists of module objects.
bool check_instance_slow(PyObject* obj, PyTypeObject* type);

template <class T>
inline bool check_instance(PyObject* obj) {
  PyTypeObject* type = type_of<T>();
  return Py_TYPE(obj) == type || check_instance_slow(obj, type);
}

// Shared borrow: refused only while an exclusive borrow is held.
class SharedBorrow {
 public:
  SharedBorrow() = default;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { release(); }

  bool acquire(std::int64_t& flag) {
    if (flag == -1) return raise_already_mutably_borrowed();
    ++flag;
    flag_ = &flag;
    return true;
  }
  void release() {
    if (flag_) --*flag_;
    flag_ = nullptr;
  }

 private:
  std::int64_t* flag_ = nullptr;
};

// Exclusive borrow: refused while any borrow is held.
class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_) *flag_ = 0;
  }

  bool acquire(std::int64_t& flag) {
    if (flag != 0) return raise_already_borrowed();
    flag = -1;
    flag_ = &flag;
    return true;
  }

 private:
  std::int64_t* flag_ = nullptr;
};

// Allocates an object of class T and makes its value from `init`. Returns nullptr with
// MemoryError (or the allocator's error) set when the object cannot be allocated. Objects are
// allocated here and nowhere else: the types' own allocation slot refuses, so that no object
// can come into being without its value (see build_type). Memory comes zeroed, so slots after
// the value that are not yet filled are empty.
template <class T, class... Init>
PyObject* allocate_object(Init&&... init) {
  PyObject* obj = PyType_GenericAlloc(type_of<T>(), 0);
  if (!obj) [[unlikely]] {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  new (&object_cast<T>(obj)->value) T(std::forward<Init>(init)...);
  object_cast<T>(obj)->borrow_flag = 0;
  return obj;
}

// Makes a new object of class T that owns `value`, with its number slots filled (if any).
template <class T>
PyObject* new_object(T&& value) {
  using V = std::remove_cvref_t<T>;
  PyObject* obj = allocate_object<V>(std::forward<T>(value));
  if (!obj) [[unlikely]]
    return nullptr;
  if (const auto fill = g_fill_slots<V>) {
    // A record whose objects cannot all be made is dropped whole (dealloc skips the empty slots).
    if (!fill(obj)) [[unlikely]] {
      Py_DECREF(obj);
      return nullptr;
    }
  }
  return obj;
}

// A new object of class T holding a default value, for constructors that convert their
// arguments straight into it; its number slots are left empty for the caller to fill.
template <class T>
PyObject* new_default_object() {
  return allocate_object<T>();
}

template <class T>
void dealloc(PyObject* self) {
  object_cast<T>(self)->value.~T();
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace vaskor::py
