// The words of the manual: what each class, function and member of the module means to a
// user. They live in Markdown files beside the class declarations (src/pybridge/words/), are
// read only by the stub writer, and so reach editors and the documentation site through the
// stub without being shipped in the module itself.
//
// A file is a list of sections. "# Name" opens a class or module function, "## member" one
// of its members (a field, method, static method, enumeration member, or `__new__` for the
// constructor). The text under a heading, up to the next heading, is that name's words;
// headings inside fenced code blocks are words too.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaskor::py {

class StubWords {
 public:
  // Reads every .md file of `folder`, in name order. Malformed files (text before the first
  // heading, a member outside a class, a name given words twice) leave their problems in
  // problems(); the rest is read.
  static StubWords load(const std::filesystem::path& folder);

  // The words of a class or function (member empty) or of one of its members; empty when
  // there are none. Marks them as used.
  std::string take(std::string_view owner, std::string_view member = {});

  // What went wrong while reading, then every section that no take() asked for: words
  // that name something the module does not have. Each line starts with "file:line: ".
  std::vector<std::string> problems() const;

 private:
  struct Entry {
    std::string text;
    std::string where;  // file:line of its heading
    bool used = false;
  };
  std::map<std::pair<std::string, std::string>, Entry> entries_;
  std::vector<std::string> read_problems_;

  void read_file(const std::filesystem::path& file);
  void add(const std::string& owner, const std::string& member, std::string text, std::string where);
};

}  // namespace vaskor::py
