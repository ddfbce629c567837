// Build tool: writes the module's stub file (vaskor_core-stubs/__init__.pyi) from the same
// class declarations that build the module, so the two cannot part ways, with the manual's
// words for each name from the Markdown files of <words-folder>. It never starts an
// interpreter. Words that name nothing the module has fail the build, each with its place.
//
//   vaskor_stubgen <output.pyi> <words-folder>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pybridge/binding/stub_words.hpp"
#include "pybridge/binding/stub_writer.hpp"
#include "pybridge/registry.hpp"

namespace {

void append_str(const vaskor::py::StubNames&, std::string& out) { out += "str"; }

// The stub text, or nothing when the words name what the module does not have.
std::optional<std::string> module_stub(const char* words_folder) {
  using namespace vaskor::py;
  StubWriter writer;
  writer.add_function({"version", false, {}, &append_str, ""});  // module.cpp
  // The order of the module body, and so of __all__.
  describe_core_types(writer);
  describe_execution(writer);
  describe_portfolio(writer);
  describe_market_data(writer);
  describe_stores(writer);
  describe_trading(writer);
  describe_monitor(writer);
  describe_engine(writer);
  StubWords words = StubWords::load(words_folder);
  writer.add_words(words);
  const std::vector<std::string> problems = words.problems();
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  if (!problems.empty()) return std::nullopt;
  return writer.text();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output.pyi> <words-folder>\n", argv[0]);
    return 2;
  }
  try {
    const std::optional<std::string> stub = module_stub(argv[2]);
    if (!stub) return 1;
    const std::string& text = *stub;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "vaskor_stubgen: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vaskor_stubgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
