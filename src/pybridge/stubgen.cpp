// Build tool: writes the module's stub file (vaskor_core-stubs/__init__.pyi) from the same
// class declarations that build the module, so the two cannot part ways. It never starts
// an interpreter.
//
//   vaskor_stubgen <output.pyi>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "pybridge/binding/stub_writer.hpp"
#include "pybridge/registry.hpp"

namespace {

void append_str(const vaskor::py::StubNames&, std::string& out) { out += "str"; }

std::string module_stub() {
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
  return writer.text();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.pyi>\n", argv[0]);
    return 2;
  }
  try {
    const std::string text = module_stub();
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
