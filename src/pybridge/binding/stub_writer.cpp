/*
 * Prints the stub from descriptions gathered beforehand. Functions and classes are added first,
 * add_words() then extends their docs, and text() writes everything in one pass, with the append_
 * helpers adding to a single string. Types are held as TypeText functions and not as text: they
 * run during printing, with StubNames at hand, so a class may refer to one that was added after
 * it. A type that asks StubNames for a class nobody described makes text() throw.
 */
#include "pybridge/binding/stub_writer.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "pybridge/binding/stub_words.hpp"

namespace vaskor::py {
namespace {

constexpr const char* kHeader =
    "# Type information for the vaskor_core extension module, written when the module is built\n"
    "# from the same class declarations that make its types. Edits here are lost at the next build.\n"
    "from collections.abc import Sequence\n"
    "from typing import ClassVar, final\n";

std::string readable_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence the free deleter; when it fails, the raw type
  // name is used.
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && name ? name.get() : type.name();
}

std::string type_text(const StubNames& names, TypeText type) {
  std::string text;
  type(names, text);
  return text;
}

// A docstring literal: backslashes kept, and no quote that could end it early.
void append_doc(std::string& out, const std::string& doc, const char* indent) {
  out += indent;
  out += "\"\"\"";
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    // A quote is escaped only before another quote or at the very end. In `a "b" c` both stay
    // bare, while in `say "hi"` the last one is escaped, so that it cannot merge with the three
    // closing quotes.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"' && (i + 1 == doc.size() || doc[i + 1] == '"')) {
      out += "\\\"";
    } else {
      out += c;
      // An empty line gets no indent, which keeps trailing spaces out of the stub; nor does a
      // newline that ends the doc.
      if (c == '\n' && i + 1 < doc.size() && doc[i + 1] != '\n') out += indent;
    }
  }
  out += "\"\"\"\n";
}

void append_params(std::string& out, const StubNames& names, const char* receiver,
                   const std::vector<StubParam>& params, bool positional_only = false) {
  out += '(';
  bool first = true;
  // The receiver is printed bare, without a type; nullptr stands for a module function or a static
  // method.
  if (receiver) {
    out += receiver;
    first = false;
  }
  for (const StubParam& param : params) {
    if (!first) out += ", ";
    first = false;
    out += param.name;
    out += ": ";
    param.type(names, out);
    if (param.default_text) {
      out += " = ";
      out += *param.default_text;
    }
  }
  // With receiver self and one object parameter this gives `(self, value: object, /)`, so the
  // parameter cannot be passed by name.
  if (positional_only) out += ", /";
  out += ')';
}

// A function or method: one line, or a body holding its docstring.
void append_def(std::string& out, const StubNames& names, const char* indent, const std::string& name,
                const char* receiver, const std::vector<StubParam>& params, TypeText result, const std::string& doc,
                bool positional_only = false) {
  out += indent;
  out += "def ";
  out += name;
  append_params(out, names, receiver, params, positional_only);
  out += " -> ";
  result(names, out);
  if (doc.empty()) {
    out += ": ...\n";
    return;
  }
  out += ":\n";
  // The docstring sits one level deeper than its def: four spaces for a module function, eight for
  // a method.
  append_doc(out, doc, std::string(indent).append("    ").c_str());
}

void append_str(const StubNames&, std::string& out) { out += "str"; }
void append_int(const StubNames&, std::string& out) { out += "int"; }
void append_none(const StubNames&, std::string& out) { out += "None"; }
void append_bool(const StubNames&, std::string& out) { out += "bool"; }
void append_object(const StubNames&, std::string& out) { out += "object"; }

// The module's own doc text first, then the manual's words.
void add_words_to(std::string& doc, std::string words) {
  if (words.empty()) return;
  if (!doc.empty()) doc += "\n\n";
  doc += words;
}

void append_field(std::string& out, const StubNames& names, const StubField& field) {
  constexpr const char* kIndent = "    ";
  // The printed texts are compared below, not the function pointers, so two different TypeText
  // functions that both print `int` still give the plain attribute `x: int`. A field that gives
  // `list[int]` but takes `Sequence[int]` needs the property pair, since an annotation can state
  // only one type.
  const std::string read = type_text(names, field.read);
  // A writable field that takes what it gives is a plain attribute; any other is a property.
  if (field.write && type_text(names, field.write) == read) {
    out += kIndent;
    out += field.name + ": " + read + "\n";
    if (!field.doc.empty()) append_doc(out, field.doc, kIndent);  // an attribute docstring
    return;
  }
  out += "    @property\n";
  append_def(out, names, kIndent, field.name, "self", {}, field.read, field.doc);
  if (field.write) {
    // The getter has to be printed first, because this decorator refers to the property it
    // defined. The doc goes on the getter alone.
    out += "    @" + field.name + ".setter\n";
    append_def(out, names, kIndent, field.name, "self", {{"value", field.write, std::nullopt}}, &append_none, "");
  }
}

void append_class(std::string& out, const StubNames& names, const StubClass& cls) {
  constexpr const char* kIndent = "    ";
  out += "\n@final\nclass " + cls.name + ":\n";
  // Remembered so that an empty body is noticed at the end: a class with nothing in it needs
  // `pass` to parse.
  const std::size_t body_start = out.size();
  if (!cls.doc.empty()) append_doc(out, cls.doc, kIndent);
  for (const StubVariant& variant : cls.variants) {
    out += "    " + variant.name + ": ClassVar[" + cls.name + "]\n";
    if (!variant.doc.empty()) append_doc(out, variant.doc, kIndent);
  }
  if (cls.constructor) {
    // The constructor returns the class itself: none of the classes can be subclassed.
    out += "    def __new__";
    append_params(out, names, "cls", *cls.constructor);
    out += " -> " + cls.name;
    if (cls.constructor_doc.empty()) {
      out += ": ...\n";
    } else {
      out += ":\n";
      append_doc(out, cls.constructor_doc, "        ");
    }
  }
  for (const StubField& field : cls.fields) append_field(out, names, field);
  for (const StubMethod& method : cls.methods) {
    if (method.is_static) out += "    @staticmethod\n";
    append_def(out, names, kIndent, method.name, method.is_static ? nullptr : "self", method.params, method.result,
               method.doc);
  }
  const auto special_doc = [&cls](std::string_view name) {
    const auto found = cls.special_docs.find(name);
    return found == cls.special_docs.end() ? std::string() : found->second;
  };
  if (!cls.variants.empty()) {
    // Values convert to their position and compare with == and != only; they cannot be hashed.
    append_def(out, names, kIndent, "__int__", "self", {}, &append_int, special_doc("__int__"));
    append_def(out, names, kIndent, "__eq__", "self", {{"value", &append_object, std::nullopt}}, &append_bool,
               special_doc("__eq__"), true);
    append_def(out, names, kIndent, "__ne__", "self", {{"value", &append_object, std::nullopt}}, &append_bool,
               special_doc("__ne__"), true);
    // Type checkers know object.__hash__ as a method and would reject None in its place without
    // the ignore.
    out += "    __hash__: ClassVar[None]  # type: ignore[assignment]\n";
  }
  if (cls.has_repr) append_def(out, names, kIndent, "__repr__", "self", {}, &append_str, special_doc("__repr__"));
  if (cls.has_str) append_def(out, names, kIndent, "__str__", "self", {}, &append_str, special_doc("__str__"));
  if (out.size() == body_start) out += "    pass\n";
}

}  // namespace

const std::string& StubNames::of(const std::type_info& type) const {
  const auto found = names_.find(type);
  if (found == names_.end())
    throw std::runtime_error("no Python class is declared for the C++ type " + readable_name(type));
  return found->second;
}

// emplace leaves the first name in place when the same type is added twice.
void StubNames::add(const std::type_info& type, const std::string& name) { names_.emplace(type, name); }

void StubWriter::add_function(StubMethod function) { functions_.push_back(std::move(function)); }

void StubWriter::add_class(const std::type_info& type, StubClass description) {
  // Has to come before the move below, after which description.name can no longer be relied on.
  names_.add(type, description.name);
  classes_.push_back(std::move(description));
}

// Meant to run once, after the last add_function() or add_class() and before text(). Whatever is
// described later gets no words, and a second run would append the same words again, since take()
// marks them but does not remove them.
void StubWriter::add_words(StubWords& words) {
  for (StubMethod& function : functions_) add_words_to(function.doc, words.take(function.name));
  for (StubClass& cls : classes_) {
    add_words_to(cls.doc, words.take(cls.name));
    for (StubVariant& variant : cls.variants) add_words_to(variant.doc, words.take(cls.name, variant.name));
    // A class without a constructor never asks for `__new__`, so words written for it turn up in
    // StubWords::problems().
    if (cls.constructor) add_words_to(cls.constructor_doc, words.take(cls.name, "__new__"));
    for (StubField& field : cls.fields) add_words_to(field.doc, words.take(cls.name, field.name));
    for (StubMethod& method : cls.methods) add_words_to(method.doc, words.take(cls.name, method.name));
    std::vector<const char*> specials;
    // These conditions mirror the ones append_class() prints by. A special method printed there
    // but not listed here would never receive its words, and they would be reported as unused.
    if (!cls.variants.empty()) specials = {"__int__", "__eq__", "__ne__"};
    if (cls.has_repr) specials.push_back("__repr__");
    if (cls.has_str) specials.push_back("__str__");
    for (const char* special : specials) {
      std::string doc;
      add_words_to(doc, words.take(cls.name, special));
      // Empty docs are not stored; append_class() reads a missing entry as no doc and prints the
      // one-line form.
      if (!doc.empty()) cls.special_docs.emplace(special, std::move(doc));
    }
  }
}

std::string StubWriter::text() const {
  std::string out = kHeader;
  out += "\n__all__ = [\n";
  // __all__ and the definitions below walk the same two lists, so both show functions first and
  // then classes, in the order they were added.
  for (const StubMethod& function : functions_) out += "    \"" + function.name + "\",\n";
  for (const StubClass& cls : classes_) out += "    \"" + cls.name + "\",\n";
  out += "]\n\n";
  for (const StubMethod& function : functions_)
    append_def(out, names_, "", function.name, nullptr, function.params, function.result, function.doc);
  for (const StubClass& cls : classes_) append_class(out, names_, cls);
  return out;
}

}  // namespace vaskor::py
