// The program's own options, read from the front of its arguments.
//
// Leading arguments that begin with "-" are options; "--" ends them, and so
// does the first argument that does not begin with "-" (or is "-" alone).
// Every argument from there on is part of the command tail. Long options
// take their value as "--max-drop=LIMIT" or "--max-drop LIMIT"; short flags
// may be grouped ("-nh").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlv {

// How many entries a purge may drop: a count, or a share in percent of the
// verified entries.
struct DropLimit {
  bool isShare = false;
  std::uint64_t value = 0;  // the count, or the percentage (0 to 100)

  // "50" or "10%".
  std::string Text() const;
  // Whether dropping `dropped` of `entries` verified entries goes over the
  // limit. A share is compared exactly: 10% of 25 entries allows 2, not 3.
  bool IsExceededBy(std::uint64_t dropped, std::uint64_t entries) const;
};

// What a run is asked to do beside the plain run.
struct RunOptions {
  bool dryRun = false;
  std::optional<DropLimit> maxDrop;
  // The run record for unattended runs: no screen texts, one text line per
  // dropped entry and one outcome line on standard output.
  bool quiet = false;
  // A not-found stop ends with exit status 4, so that a scheduler sees it.
  bool strict = false;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  RunOptions options;
  std::vector<std::string> tail;  // the arguments that form the command tail
  std::string error;              // Refuse: the one-line message, without "tlvmnt: "
};

// Reads the options from `arguments` (without the program name). The first
// refusal wins; otherwise --help wins over --version, and both over a run.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// A LIMIT for --max-drop: decimal digits, optionally followed by "%" (then
// at most 100). Nothing else is taken: no sign, no blank, no fraction.
std::optional<DropLimit> ParseDropLimit(const std::string& text);

// What a refused command line writes to standard error: "tlvmnt: " and the
// message, then the usage hint. Control bytes of the arguments are shown as
// \ooo, so that nothing typed reaches the terminal as a control sequence.
std::string RefusalText(const std::string& error);

}  // namespace tlv
