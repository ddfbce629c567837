/*
 * Turns a folder of Markdown files into a table from class and member names to their words, and
 * keeps account of what went wrong. load() fills the table through read_file() and add(), which
 * record trouble as text in read_problems_ and carry on. Later take() calls look words up and mark
 * them as used. problems() is therefore meant for after the last take(): before that it also lists
 * words still waiting to be taken.
 */
#include "pybridge/binding/stub_words.hpp"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vaskor::py {
namespace {

// substr cuts the length to what the line has, so a line shorter than the prefix just compares
// unequal.
bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Blank lines at either end and trailing spaces are not part of the words; the first line
// keeps its indentation.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\n");
  // Goes back to the start of the line holding the first word, so its leading spaces survive: "\n
  // - a\n\n" has first 3, begin 1 and last 5, which gives "  - a".
  const std::size_t line_start = text.rfind('\n', first);
  const std::size_t begin = line_start == std::string::npos ? 0 : line_start + 1;
  return text.substr(begin, last + 1 - begin);
}

}  // namespace

StubWords StubWords::load(const std::filesystem::path& folder) {
  StubWords words;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  if (error) words.read_problems_.push_back(folder.string() + ":0: cannot read the folder: " + error.message());
  // Directory order is unspecified; sorting settles which of two files wins a repeated name, and
  // the order of the problems.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) words.read_file(file);
  return words;
}

void StubWords::read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string name = file.string();
  if (!in) {
    read_problems_.push_back(name + ":0: cannot open the file");
    return;
  }
  std::string owner, member, text, where, line;
  bool open = false;     // a section is being read
  bool in_fence = false;  // inside a ``` block, where a heading is text
  int number = 0;
  // Runs at each heading and once at the end of the file, since nothing else marks the end of a
  // section.
  const auto close = [&] {
    if (open) add(owner, member, trimmed(text), where);
    text.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string here = name + ":" + std::to_string(number);
    // A "## " line fails this test, as its second character is not a space.
    if (!in_fence && starts_with(line, "# ")) {
      close();
      owner = line.substr(2);
      member.clear();
      where = here;
      open = true;
      continue;
    }
    if (!in_fence && starts_with(line, "## ")) {
      close();
      if (owner.empty()) {
        read_problems_.push_back(here + ": a member's words come after its class's \"# Name\" heading");
        // The lines that follow are then reported as well, not joined to the section just closed.
        open = false;
        continue;
      }
      member = line.substr(3);
      where = here;
      open = true;
      continue;
    }
    if (starts_with(line, "```")) in_fence = !in_fence;
    if (!open) {
      if (line.find_first_not_of(" \t") != std::string::npos)
        read_problems_.push_back(here + ": words before the first \"# Name\" heading belong to nothing");
      continue;
    }
    text += line;
    text += '\n';
  }
  close();
}

void StubWords::add(const std::string& owner, const std::string& member, std::string text, std::string where) {
  const std::string label = member.empty() ? owner : owner + "." + member;
  if (text.empty()) {
    read_problems_.push_back(where + ": the heading of " + label + " has no words under it");
    return;
  }
  // try_emplace keeps the first words of a repeated name; `where` is copied because the message
  // below still needs it.
  auto [found, added] = entries_.try_emplace({owner, member}, Entry{std::move(text), where});
  if (!added) read_problems_.push_back(where + ": " + label + " already has words at " + found->second.where);
}

std::string StubWords::take(std::string_view owner, std::string_view member) {
  const auto found = entries_.find({std::string(owner), std::string(member)});
  if (found == entries_.end()) return {};
  found->second.used = true;
  return found->second.text;
}

std::vector<std::string> StubWords::problems() const {
  std::vector<std::string> out = read_problems_;
  for (const auto& [key, entry] : entries_) {
    if (entry.used) continue;
    const auto& [owner, member] = key;
    out.push_back(entry.where + ": " + (member.empty() ? owner : owner + "." + member) +
                  " is not a class, function or member of the module");
  }
  return out;
}

}  // namespace vaskor::py
