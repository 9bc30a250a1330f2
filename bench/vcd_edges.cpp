/*
 * Reads the dump as whitespace-separated words in one pass, carrying the time unit, the current
 * time and the chosen signal's identifier from word to word. Header sections are consumed whole, a
 * # word moves the time, and a value word for the signal may add an edge. Whether a signal and a
 * value were found is checked at the end.
 */
#include "bench/vcd_edges.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Nanoseconds in one unit of a timescale such as "1 ns", "10ns" or "1 us"; 0 if unknown.
double timescaleNanoseconds(const std::string& text) {
  char* unit = nullptr;
  // For "10ns" strtod stops at "ns"; for "1 ns" the space left in front is erased below. Text
  // without a number gives a count of 0, which the caller rejects like an unknown unit.
  const double count = std::strtod(text.c_str(), &unit);
  std::string name(unit);
  name.erase(0, name.find_first_not_of(' '));
  if (name == "s") return count * 1e9;
  if (name == "ms") return count * 1e6;
  if (name == "us") return count * 1e3;
  if (name == "ns") return count;
  if (name == "ps") return count * 1e-3;
  if (name == "fs") return count * 1e-6;
  return 0;
}

// The words of a $keyword ... $end section, joined by spaces.
std::string sectionText(std::istream& input) {
  // A section with no $end runs to the end of the input.
  std::string text, word;
  while (input >> word && word != "$end") text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

bool readVcdEdges(std::istream& input, std::vector<EmulatedPort::Edge>& edges, std::string& error) {
  edges.clear();
  double unitNanoseconds = 1;
  std::string identifier, word;
  bool started = false;  // the initial value has been seen
  long long time = 0;
  while (input >> word) {
    if (word == "$timescale") {
      unitNanoseconds = timescaleNanoseconds(sectionText(input));
      if (unitNanoseconds <= 0) {
        error = "unknown $timescale";
        return false;
      }
    } else if (word == "$var") {
      const std::string declaration = sectionText(input);  // type width identifier name
      if (identifier.empty()) {
        const std::size_t first = declaration.find(' ');
        const std::size_t second = declaration.find(' ', first + 1);
        const std::size_t third = declaration.find(' ', second + 1);
        if (second == std::string::npos) {
          error = "malformed $var";
          return false;
        }
        // In "wire 1 ! led" the spaces are at 4, 6 and 8, so the identifier is "!". Without a name
        // after it, the rest of the text is taken.
        identifier = declaration.substr(second + 1, third - second - 1);
      }
    } else if (word == "$dumpvars" || word == "$end" || word == "$enddefinitions") {
      // Only the word itself is skipped: reading $dumpvars as a section would swallow the initial
      // values inside it.
      continue;
    } else if (word[0] == '$') {
      sectionText(input);  // $version, $comment, $scope, ...: nothing to read
    } else if (word[0] == '#') {
      // Rounded to whole nanoseconds: #1250 at 1 ps becomes 1.
      time = std::llround(static_cast<double>(std::strtoll(word.c_str() + 1, nullptr, 10)) *
                          unitNanoseconds);
    } else if (word.size() >= 2 && word.substr(1) == identifier) {
      const std::uint8_t value = word[0] == '1' ? 1 : 0;
      // The started test also keeps back() off an empty list. A repeated value adds no edge.
      if (!started || value != edges.back().value) edges.push_back({time, value});
      started = true;
    }
  }
  if (identifier.empty()) {
    error = "no signal declared";
    return false;
  }
  if (!started) {
    error = "no value for the signal";
    return false;
  }
  return true;
}
