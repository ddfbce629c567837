// The module's interface as type checkers read it: a description of each class, collected
// from the class declarations (class_stub.hpp), printed as a stub file (.pyi).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace vaskor::py {

class StubNames;
class StubWords;

// Writes the Python type of one C++ type. Names of module classes are looked up when the
// stub is printed, since a class may name a class that another file declares.
using TypeText = void (*)(const StubNames& names, std::string& out);

struct StubParam {
  std::string name;
  TypeText type;
  std::optional<std::string> default_text;  // as the text signature shows it
};

struct StubField {
  std::string name;
  TypeText read;
  TypeText write;  // nullptr: the field is read-only
  std::string doc;
};

struct StubMethod {
  std::string name;
  bool is_static = false;
  std::vector<StubParam> params;
  TypeText result;
  std::string doc;
};

struct StubVariant {
  std::string name;
  std::string doc;
};

struct StubClass {
  std::string name;
  std::string doc;
  std::vector<StubVariant> variants;  // an enumeration's members in value order; empty for a record
  std::optional<std::vector<StubParam>> constructor;
  std::string constructor_doc;
  std::vector<StubField> fields;
  std::vector<StubMethod> methods;
  bool has_repr = false;
  bool has_str = false;
  // Words for the special methods the class has (__repr__, __str__, and an enumeration's
  // __int__, __eq__ and __ne__), by name.
  std::map<std::string, std::string, std::less<>> special_docs;
};

// The Python name of each described class, by C++ type.
class StubNames {
 public:
  // Throws std::runtime_error naming the C++ type when no class was described for it.
  const std::string& of(const std::type_info& type) const;
  void add(const std::type_info& type, const std::string& name);

 private:
  std::unordered_map<std::type_index, std::string> names_;
};

class StubWriter {
 public:
  void add_function(StubMethod function);
  void add_class(const std::type_info& type, StubClass description);
  // Adds the manual's words to every name described so far, after the doc text the module
  // itself carries (if any). Words for names that are not described stay unused in `words`.
  void add_words(StubWords& words);
  // The whole stub: imports, __all__ in the order of description, functions, classes.
  std::string text() const;

 private:
  std::vector<StubMethod> functions_;
  std::vector<StubClass> classes_;
  StubNames names_;
};

}  // namespace vaskor::py
