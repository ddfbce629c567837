// Generates the type of a class from its PyClass<T> declaration (see declarations.hpp): field
// descriptors, methods, constructor, text forms and, for enumerations, the variants.
// Include this only in the files that declare classes.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pybridge/binding/args.hpp"
#include "pybridge/binding/calls.hpp"
#include "pybridge/binding/convert.hpp"
#include "pybridge/binding/object.hpp"
#include "pybridge/binding/declarations.hpp"
#include "pybridge/binding/threads.hpp"
#include "pybridge/binding/type_builder.hpp"

namespace vaskor::py {

template <class T>
concept HasFields = requires { PyClass<T>::fields; };
template <class T>
concept HasMethods = requires { PyClass<T>::methods; };
template <class T>
concept HasInit = requires { PyClass<T>::init; };
template <class T>
concept HasRepr = requires(const T& v) { PyClass<T>::repr(v); };
template <class T>
concept HasStr = requires(const T& v) { PyClass<T>::str(v); };
template <class T>
concept HasDoc = requires { PyClass<T>::doc; };
template <class T>
concept IsWritable = requires { PyClass<T>::writable; } && PyClass<T>::writable;
// Records whose number fields are read from slots (below); they are never borrowed exclusively.
template <class T>
concept HasSlotReads = requires { PyClass<T>::slot_reads; } && PyClass<T>::slot_reads;
// Classes whose objects may only be used, and released, on the thread that made them:
// the value records `owner_thread` (from current_thread_id()) when it is made, and the
// class names its `type_path` for the errors. Dropped on another thread, the value is kept;
// an optional `PyClass<T>::release_elsewhere(value)` ends what may be ended from anywhere.
template <class T>
concept IsThreadBound = requires(const T& v) {
  PyClass<T>::type_path;
  { v.owner_thread } -> std::convertible_to<std::uint64_t>;
};

namespace detail {

template <class T>
bool check_thread(const T& value) {
  if constexpr (IsThreadBound<T>) {
    if (value.owner_thread == current_thread_id()) return true;
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but sent to another thread", PyClass<T>::type_path);
    return false;
  } else {
    return true;
  }
}

// Releases the value only on its own thread; elsewhere it reports the misuse and leaves
// the value alone, since its parts may only be touched by their thread.
template <class T>
void dealloc_thread_bound(PyObject* self) {
  Object<T>* obj = object_cast<T>(self);
  if (obj->value.owner_thread == current_thread_id()) {
    obj->value.~T();
  } else {
    // A class may still end, from any thread, what must not outlive the object.
    if constexpr (requires { PyClass<T>::release_elsewhere(obj->value); }) PyClass<T>::release_elsewhere(obj->value);
    PyObject* saved = PyErr_GetRaisedException();
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread",
                 PyClass<T>::type_path);
    PyErr_WriteUnraisable(nullptr);
    PyErr_SetRaisedException(saved);
  }
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// ---- fields

template <class T>
constexpr std::size_t field_count() {
  if constexpr (HasFields<T>) return std::tuple_size_v<std::remove_cvref_t<decltype(PyClass<T>::fields)>>;
  else return 0;
}

template <class T, std::size_t I>
using FieldDeclAt = std::remove_cvref_t<decltype(std::get<I>(PyClass<T>::fields))>;

template <class T, std::size_t I>
using FieldType = std::remove_cvref_t<decltype(std::declval<T&>().*(FieldDeclAt<T, I>::member))>;

template <class T, std::size_t I>
constexpr const char* field_name() {
  return std::get<I>(PyClass<T>::fields).name;
}

template <class T, std::size_t I>
PyObject* get_field(PyObject* self, void*) {
  Object<T>* obj = object_cast<T>(self);
  // No method or setter of these writes the value, so there is no exclusive borrow to meet.
  const auto read = [&] { return to_python(std::as_const(obj->value).*(FieldDeclAt<T, I>::member)); };
  if constexpr (HasSlotReads<T>) {
    return guarded(read);
  } else {
    if (!check_thread(obj->value)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(obj->borrow_flag)) [[unlikely]]
      return nullptr;
    return guarded(read);
  }
}

template <class T, std::size_t I>
int set_field(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  return guarded([&]() -> int {
    FieldType<T, I> converted{};
    if (!Convert<FieldType<T, I>>::from_py(value, converted)) {
      wrap_argument_error(field_name<T, I>());
      return -1;
    }
    Object<T>* obj = object_cast<T>(self);
    ExclusiveBorrow borrow;
    if (!borrow.acquire(obj->borrow_flag)) return -1;
    obj->value.*(FieldDeclAt<T, I>::member) = std::move(converted);
    return 0;
  });
}

// ---- fields read from slots
//
// A class that declares `slot_reads` holds each number and flag field (optional ones too)
// as a Python object as well, made with the object and never replaced, in slots after the
// C++ value. The class exposes them as object members, which the specialising interpreter
// reads without a call (LOAD_ATTR_SLOT); C++ keeps using the value. Text, enumeration,
// record and list fields stay getset descriptors: they build a new object per read.

template <class F>
inline constexpr bool kSlotKind = std::is_arithmetic_v<F>;
template <class F>
inline constexpr bool kSlotKind<std::optional<F>> = std::is_arithmetic_v<F>;

template <class T, std::size_t I>
constexpr bool is_slot_field() {
  if constexpr (HasSlotReads<T>) return kSlotKind<FieldType<T, I>>;
  else return false;
}

template <class T, std::size_t I>
constexpr std::size_t slot_index() {
  return []<std::size_t... J>(std::index_sequence<J...>) {
    return (std::size_t{0} + ... + std::size_t{is_slot_field<T, J>()});
  }(std::make_index_sequence<I>{});
}

template <class T>
constexpr std::size_t slot_count() {
  return slot_index<T, field_count<T>()>();
}

template <class T>
constexpr Py_ssize_t slot_offset(std::size_t index) {
  static_assert(sizeof(Object<T>) % alignof(PyObject*) == 0);
  return static_cast<Py_ssize_t>(sizeof(Object<T>) + index * sizeof(PyObject*));
}

template <class T>
PyObject** slots_of(PyObject* self) {
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + slot_offset<T>(0));
}

template <class T>
void dealloc_with_slots(PyObject* self) {
  PyObject** slots = slots_of<T>(self);
  for (std::size_t i = 0; i < slot_count<T>(); ++i) Py_XDECREF(slots[i]);
  dealloc<T>(self);
}

template <class T, std::size_t... I>
constexpr auto slot_field_names(std::index_sequence<I...>) {
  std::array<const char*, slot_count<T>()> names{};
  ((is_slot_field<T, I>() ? void(names[slot_index<T, I>()] = field_name<T, I>()) : void()), ...);
  return names;
}

template <class T>
int setattr_refusing_slots(PyObject* self, PyObject* name, PyObject* value) {
  static constexpr auto names = slot_field_names<T>(std::make_index_sequence<field_count<T>()>{});
  return setattr_refusing_members(self, name, value, names.data(), names.size());
}

template <class T, std::size_t I>
PyGetSetDef field_descriptor() {
  setter writer = nullptr;
  if constexpr (IsWritable<T>) writer = &set_field<T, I>;
  const char* doc = std::get<I>(PyClass<T>::fields).doc;
  return PyGetSetDef{field_name<T, I>(), &get_field<T, I>, writer, doc, nullptr};
}

template <class T, std::size_t I>
void add_field(TypeBuild& build) {
  build.field_order.push_back(field_name<T, I>());
  if constexpr (is_slot_field<T, I>()) {
    build.members.push_back(PyMemberDef{field_name<T, I>(), Py_T_OBJECT_EX, slot_offset<T>(slot_index<T, I>()),
                                        Py_READONLY, std::get<I>(PyClass<T>::fields).doc});
  } else {
    build.getset.push_back(field_descriptor<T, I>());
  }
}

template <class T, std::size_t... I>
void add_fields(TypeBuild& build, std::index_sequence<I...>) {
  (add_field<T, I>(build), ...);
}

// ---- constructors

template <class T>
using InitDecl = std::remove_cvref_t<decltype(PyClass<T>::init)>;

template <class I>
inline constexpr bool kIsFieldsInit = false;
template <std::size_t N>
inline constexpr bool kIsFieldsInit<FieldsInit<N>> = true;

template <class T, std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> all_field_names(std::index_sequence<I...>) {
  return {field_name<T, I>()...};
}

template <class T>
constexpr auto ctor_param_names() {
  constexpr auto& init = PyClass<T>::init;
  if constexpr (kIsFieldsInit<InitDecl<T>>) {
    if constexpr (init.all_fields) return all_field_names<T>(std::make_index_sequence<field_count<T>()>{});
    else return init.names;
  } else {
    return param_names(init.params, std::make_index_sequence<InitDecl<T>::arity>{});
  }
}

template <class T>
inline constexpr auto kCtorNames = ctor_param_names<T>();

template <class T>
constexpr std::size_t field_index(const char* name) {
  constexpr auto names = all_field_names<T>(std::make_index_sequence<field_count<T>()>{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names_equal(names[i], name)) return i;
  throw "constructor parameter does not name a field";  // stops compilation
}

template <class T, std::size_t FI>
bool assign_field(PyObject* src, T& dst) {
  return Convert<FieldType<T, FI>>::from_py(src, dst.*(FieldDeclAt<T, FI>::member)) ||
         wrap_argument_error(field_name<T, FI>());
}

template <class T, std::size_t FI>
std::string field_default_text(const T& defaults) {
  return default_text(defaults.*(FieldDeclAt<T, FI>::member));
}

// The constructor parameter that sets field I, or -1 when none does.
template <class T, std::size_t I>
constexpr std::size_t param_of_field() {
  if constexpr (HasInit<T>) {
    if constexpr (kIsFieldsInit<InitDecl<T>>) {
      constexpr auto& names = kCtorNames<T>;
      for (std::size_t j = 0; j < names.size(); ++j)
        if (names_equal(names[j], field_name<T, I>())) return j;
    }
  }
  return static_cast<std::size_t>(-1);
}

// Whether an argument is already the object a field's slot would hold: an exact float for a
// float, an exact int for an integer, True or False, None for an absent optional.
template <class F>
bool holds_as_given(PyObject* arg) {
  if constexpr (requires { typename F::value_type; }) return arg == Py_None || holds_as_given<typename F::value_type>(arg);
  else if constexpr (std::is_same_v<F, bool>) return arg == Py_True || arg == Py_False;
  else if constexpr (std::is_floating_point_v<F>) return PyFloat_CheckExact(arg);
  else return PyLong_CheckExact(arg);
}

// Fills the slots of a record just made, from its value; given the constructor's arguments,
// an argument that is already the slot's object is kept (no second float for one number).
template <class T, std::size_t... I>
bool fill_slots(PyObject* self, PyObject* const* args, std::index_sequence<I...>) {
  PyObject** slots = slots_of<T>(self);
  const T& value = object_cast<T>(self)->value;
  const auto fill_one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
    if constexpr (is_slot_field<T, J>()) {
      constexpr std::size_t param = param_of_field<T, J>();
      PyObject*& slot = slots[slot_index<T, J>()];
      if constexpr (param != static_cast<std::size_t>(-1)) {
        if (args && args[param] && holds_as_given<FieldType<T, J>>(args[param])) {
          slot = Py_NewRef(args[param]);
          return true;
        }
      }
      slot = to_python(value.*(FieldDeclAt<T, J>::member));
      return slot != nullptr;
    } else {
      return true;
    }
  };
  return (fill_one(std::integral_constant<std::size_t, I>{}) && ...);
}

template <class T>
bool fill_all_slots(PyObject* self) {
  return fill_slots<T>(self, nullptr, std::make_index_sequence<field_count<T>()>{});
}

template <class T, std::size_t... J>
constexpr auto field_assigners(std::index_sequence<J...>) {
  return std::array<bool (*)(PyObject*, T&), sizeof...(J)>{&assign_field<T, field_index<T>(kCtorNames<T>[J])>...};
}

template <class T>
inline CallDesc g_ctor_desc;

template <class T>
PyObject* construct(PyObject** slots) {
  constexpr auto& init = PyClass<T>::init;
  constexpr std::size_t arity = kCtorNames<T>.size();
  if constexpr (kIsFieldsInit<InitDecl<T>>) {
    static constexpr auto assigners = field_assigners<T>(std::make_index_sequence<arity>{});
    return guarded([&]() -> PyObject* {
      // Converted straight into the new object's value; on any failure the object goes
      // (dealloc skips the slots not yet made).
      OwnedRef obj(new_default_object<T>());
      if (!obj) return nullptr;
      T& value = object_cast<T>(obj.get())->value;
      for (std::size_t j = 0; j < arity; ++j)
        if (slots[j] && !assigners[j](slots[j], value)) return nullptr;
      if constexpr (HasSlotReads<T>) {
        if (!fill_slots<T>(obj.get(), slots, std::make_index_sequence<field_count<T>()>{})) return nullptr;
      }
      return obj.release();
    });
  } else {
    using Args = PythonArgs<InitDecl<T>::fn, true>;
    typename HolderTuple<Args>::type holders;
    return guarded([&]() -> PyObject* {
      if (!load_arguments(holders, init.params, slots, std::make_index_sequence<arity>{})) return nullptr;
      return invoke_static<InitDecl<T>::fn>(holders, std::make_index_sequence<arity>{});
    });
  }
}

template <class T>
PyObject* ctor_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[kCtorNames<T>.size() + 1];
  return guarded([&]() -> PyObject* {
    if (!match_tuple(g_ctor_desc<T>, args, kwargs, slots)) return nullptr;
    return construct<T>(slots);
  });
}

template <class T>
PyObject* ctor_vectorcall(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  PyObject* slots[kCtorNames<T>.size() + 1];
  return guarded([&]() -> PyObject* {
    if (!match_fast(g_ctor_desc<T>, args, PyVectorcall_NARGS(nargsf), kwnames, slots)) return nullptr;
    return construct<T>(slots);
  });
}

template <class T, std::size_t... J>
std::vector<ParamSpec> fields_init_specs(std::index_sequence<J...>) {
  [[maybe_unused]] const T defaults{};
  [[maybe_unused]] const int required = PyClass<T>::init.required;
  return {ParamSpec{kCtorNames<T>[J], static_cast<int>(J) < required
                                          ? std::nullopt
                                          : std::optional(field_default_text<T, field_index<T>(kCtorNames<T>[J])>(
                                                defaults))}...};
}

// The constructor's parameters with their defaults, as its text signature shows them.
template <class T>
std::vector<ParamSpec> ctor_specs() {
  constexpr std::size_t arity = kCtorNames<T>.size();
  if constexpr (kIsFieldsInit<InitDecl<T>>) return fields_init_specs<T>(std::make_index_sequence<arity>{});
  else return param_specs(PyClass<T>::init.params, std::make_index_sequence<arity>{});
}

template <class T>
bool add_constructor(TypeBuild& build) {
  constexpr auto& init = PyClass<T>::init;
  constexpr std::size_t arity = kCtorNames<T>.size();
  CallDesc& desc = g_ctor_desc<T>;
  desc.class_name = PyClass<T>::name;
  desc.func_name = "__new__";
  desc.names = kCtorNames<T>.data();
  desc.count = static_cast<int>(arity);
  if constexpr (kIsFieldsInit<InitDecl<T>>) desc.required = init.required;
  else desc.required = count_required(init.params, std::make_index_sequence<arity>{});
  if (!desc.prepare()) return false;
  build.tp_new = &ctor_new<T>;
  build.vectorcall = &ctor_vectorcall<T>;
  std::string doc = text_signature(PyClass<T>::name, false, ctor_specs<T>());
  if constexpr (HasDoc<T>) doc += PyClass<T>::doc;
  build.doc = std::move(doc);
  return true;
}

// ---- methods

template <class T, std::size_t I>
using MethodDeclAt = std::remove_cvref_t<decltype(std::get<I>(PyClass<T>::methods))>;

template <class T, std::size_t I>
inline CallDesc g_method_desc;

template <Access A>
using BorrowFor = std::conditional_t<A == Access::Exclusive, ExclusiveBorrow, SharedBorrow>;

template <class T, std::size_t I>
PyObject* call_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using M = MethodDeclAt<T, I>;
  using Args = PythonArgs<M::fn, M::is_static>;
  static_assert(std::tuple_size_v<Args> == M::arity, "every parameter of a method needs a name");
  constexpr auto& decl = std::get<I>(PyClass<T>::methods);
  constexpr auto indices = std::make_index_sequence<M::arity>{};
  PyObject* slots[M::arity + 1];
  return guarded([&]() -> PyObject* {
    if constexpr (M::arity > 0) {
      if (!match_fast(g_method_desc<T, I>, args, nargs, kwnames, slots)) return nullptr;
    }
    typename HolderTuple<Args>::type holders;
    if constexpr (M::is_static) {
      if (!load_arguments(holders, decl.params, slots, indices)) return nullptr;
      return invoke_static<M::fn>(holders, indices);
    } else {
      Object<T>* obj = object_cast<T>(self);
      if (!check_thread(obj->value)) return nullptr;
      BorrowFor<M::access> borrow;  // the receiver is borrowed before arguments are converted
      if (!borrow.acquire(obj->borrow_flag)) return nullptr;
      if (!load_arguments(holders, decl.params, slots, indices)) return nullptr;
      return invoke_on<M::fn>(obj->value, holders, indices);
    }
  });
}

template <class T, std::size_t I>
PyObject* method_noargs(PyObject* self, PyObject*) {
  return call_method<T, I>(self, nullptr, 0, nullptr);
}

template <class T, std::size_t I>
PyObject* method_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return call_method<T, I>(self, args, PyVectorcall_NARGS(nargsf), kwnames);
}

template <class T, std::size_t I>
bool add_method(TypeBuild& build) {
  using M = MethodDeclAt<T, I>;
  constexpr auto& decl = std::get<I>(PyClass<T>::methods);
  constexpr auto indices = std::make_index_sequence<M::arity>{};
  static constexpr auto names = param_names(decl.params, indices);
  CallDesc& desc = g_method_desc<T, I>;
  desc.class_name = PyClass<T>::name;
  desc.func_name = decl.name;
  desc.names = names.data();
  desc.count = static_cast<int>(M::arity);
  desc.required = count_required(decl.params, indices);
  if (!desc.prepare()) return false;
  std::string doc = text_signature(decl.name, !M::is_static, param_specs(decl.params, indices));
  doc += decl.doc;
  const int static_flag = M::is_static ? METH_STATIC : 0;
  if constexpr (M::arity == 0) {
    build.methods.push_back(PyMethodDef{decl.name, &method_noargs<T, I>, METH_NOARGS | static_flag,
                                        persistent_text(std::move(doc))});
  } else {
    build.methods.push_back(PyMethodDef{decl.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_fast<T, I>)),
                                        METH_FASTCALL | METH_KEYWORDS | static_flag,
                                        persistent_text(std::move(doc))});
  }
  return true;
}

template <class T, std::size_t... I>
bool add_methods(TypeBuild& build, std::index_sequence<I...>) {
  return (add_method<T, I>(build) && ...);
}

// ---- text forms

template <class T, auto Form>
PyObject* text_form(PyObject* self) {
  Object<T>* obj = object_cast<T>(self);
  if (!check_thread(obj->value)) return nullptr;
  SharedBorrow borrow;
  if (!borrow.acquire(obj->borrow_flag)) return nullptr;
  return guarded([&] { return to_python(Form(std::as_const(obj->value))); });
}

// ---- enumerations

// Whether V is a named enumerator of its type. GCC and Clang spell an unnamed value of
// an enumeration as a cast, "(ns::E)4", where the function's signature shows V.
template <auto V>
constexpr bool names_an_enumerator() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  return signature[signature.rfind("= ") + 2] != '(';
}

template <class T>
consteval bool variants_in_value_order() {
  for (std::size_t i = 0; i < PyClass<T>::variants.size(); ++i)
    if (static_cast<std::size_t>(PyClass<T>::variants[i].value) != i) return false;
  return true;
}

template <class T>
PyObject* enum_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    static const auto texts = [] {
      std::array<std::string, PyClass<T>::variants.size()> all;
      for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = std::string(PyClass<T>::name) + "." + PyClass<T>::variants[i].name;
      return all;
    }();
    const auto value = static_cast<std::size_t>(object_cast<T>(self)->value);
    return PyUnicode_FromStringAndSize(texts[value].data(), static_cast<Py_ssize_t>(texts[value].size()));
  });
}

template <class T>
consteval bool has_exclusive_method() {
  if constexpr (HasMethods<T>) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return ((MethodDeclAt<T, I>::access == Access::Exclusive) || ...);
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(PyClass<T>::methods)>>>{});
  } else {
    return false;
  }
}

template <class T>
TypeBuild describe() {
  TypeBuild build;
  build.name = PyClass<T>::name;
  build.basicsize = sizeof(Object<T>);
  if constexpr (IsThreadBound<T>) build.dealloc = &dealloc_thread_bound<T>;
  else build.dealloc = &dealloc<T>;
  if constexpr (HasSlotReads<T>) {
    // Slots are made once and never written again: no setter, no exclusive borrow, no
    // thread check may stand between a read and its object.
    static_assert(!IsWritable<T> && !IsThreadBound<T> && !has_exclusive_method<T>(),
                  "only read-only records shared between threads can read fields from slots");
    static_assert(slot_count<T>() > 0, "slot_reads on a class without number fields");
    build.basicsize = slot_offset<T>(slot_count<T>());
    build.dealloc = &dealloc_with_slots<T>;
    build.setattro = &setattr_refusing_slots<T>;
    g_fill_slots<T> = &fill_all_slots<T>;
  }
  if constexpr (HasFields<T>) add_fields<T>(build, std::make_index_sequence<field_count<T>()>{});
  if constexpr (HasDoc<T> && !HasInit<T>) build.doc = PyClass<T>::doc;
  if constexpr (HasRepr<T>) build.repr = &text_form<T, &PyClass<T>::repr>;
  if constexpr (HasStr<T>) build.str = &text_form<T, &PyClass<T>::str>;
  if constexpr (std::is_enum_v<T>) {
    static_assert(sizeof(T) == 1, "enumeration values are one byte");
    // A Python value is its variant's position: the declaration must follow the enumerators.
    static_assert(variants_in_value_order<T>(), "variants must list the enumerators in value order");
    static_assert(!names_an_enumerator<static_cast<T>(PyClass<T>::variants.size())>(),
                  "an enumerator after the last declared variant has no Python name");
    build.repr = &enum_repr<T>;
    build.nb_int = &enum_int;
    build.richcompare = &enum_richcompare;
  }
  return build;
}

}  // namespace detail

// Builds T's type (once per process) and adds it to `module` under its name.
template <class T>
bool register_class(PyObject* module) {
  const char* name = PyClass<T>::name;
  if (!g_type<T>) {
    TypeBuild build = detail::describe<T>();
    bool ok = true;
    if constexpr (HasInit<T>) ok = detail::add_constructor<T>(build);
    if constexpr (HasMethods<T>) {
      using Methods = std::remove_cvref_t<decltype(PyClass<T>::methods)>;
      ok = ok && detail::add_methods<T>(build, std::make_index_sequence<std::tuple_size_v<Methods>>{});
    }
    PyTypeObject* type = ok ? build_type(std::move(build)) : nullptr;
    if (!type) {
      raise_class_init_error(name);
      return false;
    }
    g_type<T> = type;
  }
  if constexpr (std::is_enum_v<T>) {
    static bool attributes_set = false;
    if (!attributes_set) {
      std::vector<std::pair<const char*, PyObject*>> attributes;
      for (std::size_t i = 0; i < PyClass<T>::variants.size(); ++i) {
        PyObject* variant = enum_variant_object(g_type<T>, static_cast<std::uint8_t>(i));
        if (!variant) VASKOR_API_FAULT();
        attributes.emplace_back(PyClass<T>::variants[i].name, variant);
      }
      if (!set_class_attributes(g_type<T>, name, std::move(attributes))) {
        raise_class_init_error(name);
        return false;
      }
      attributes_set = true;
    }
  }
  return add_to_module(module, name, reinterpret_cast<PyObject*>(g_type<T>));
}

}  // namespace vaskor::py
