// The program's own options, read from the front of its arguments.
#include "app/options.h"

#include <limits>

#include "runtime/text.h"

namespace tlv {

namespace {

// A quoted argument shows at most this many of its bytes. A 70-byte argument shows its first 64
// followed by "...".
constexpr std::size_t kShownArgumentLength = 64;

// An argument as it is quoted in a message: control bytes escaped, long
// ones cut.
std::string Quoted(const std::string& argument) {
  std::string quoted = "'";
  // The cut is made before escaping, so the limit counts raw bytes. An escaped control byte such
  // as \033 can make the quoted text longer than 64 characters.
  quoted += PrintableText(argument.substr(0, kShownArgumentLength));
  if (argument.size() > kShownArgumentLength) quoted += "...";
  quoted += '\'';
  return quoted;
}

std::string BadLimit(const std::string& value) {
  return "invalid LIMIT " + Quoted(value) +
         " for --max-drop: give a count (50) or a share of the entries (10%)";
}

}  // namespace

// A count of 50 reads "50"; a share of 10 reads "10%".
std::string DropLimit::Text() const { return std::to_string(value) + (isShare ? "%" : ""); }

bool DropLimit::IsExceededBy(std::uint64_t dropped, std::uint64_t entries) const {
  // A count is exceeded only when strictly passed: with a limit of 3, dropping 3 is allowed and
  // dropping 4 is not.
  if (!isShare) return dropped > value;
  // dropped / entries > value / 100, without rounding. The counts are
  // lines of a file, far below 2^57, so neither product overflows.
  return dropped * 100 > entries * value;
}

std::optional<DropLimit> ParseDropLimit(const std::string& text) {
  DropLimit limit;
  std::string digits = text;
  // Only one trailing % is taken off. In "10%%" the second % stays and fails the digit check.
  if (!digits.empty() && digits.back() == '%') {
    limit.isShare = true;
    digits.pop_back();
  }
  // An empty value, or "%" alone, is refused.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses any value that would pass 2^64 - 1, such as a 20-digit run of nines. Leading zeros
    // are accepted: "007" gives 7.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Only a share has an upper bound; a count may take any value that fits.
  if (limit.isShare && value > 100) return std::nullopt;
  limit.value = value;
  return limit;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  // Returning through refuse ends the whole parse, so the first bad argument wins even after
  // --help. Options read before it stay set in the returned line, but its tail is emptied.
  auto refuse = [&line](const std::string& message) {
    line.action = CommandLine::Action::Refuse;
    line.error = message;
    line.tail.clear();
    return line;
  };

  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // Steps past "--" so that it does not become part of the tail.
      ++i;
      break;
    }
    // An empty argument, "-" alone or any argument not starting with '-' ends the options and
    // starts the tail.
    if (argument.size() < 2 || argument[0] != '-') break;

    if (argument[1] == '-') {
      // The name is everything before the first '='; "--quiet=yes" gives "--quiet" with a value.
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const bool hasValue = equals != std::string::npos;
      if (name == "--help" || name == "--version" || name == "--dry-run" || name == "--quiet" ||
          name == "--strict") {
        if (hasValue) return refuse("option " + Quoted(name) + " doesn't allow an argument");
        if (name == "--help") help = true;
        if (name == "--version") version = true;
        if (name == "--dry-run") line.options.dryRun = true;
        if (name == "--quiet") line.options.quiet = true;
        if (name == "--strict") line.options.strict = true;
      } else if (name == "--max-drop") {
        std::string value;
        if (hasValue) {
          value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          // The next argument is taken as the value whatever it holds. In "--max-drop -- C:\BBS"
          // the "--" is the value, and it is refused.
          value = arguments[++i];
        } else {
          return refuse("option '--max-drop' requires an argument");
        }
        const std::optional<DropLimit> limit = ParseDropLimit(value);
        if (!limit) return refuse(BadLimit(value));
        // A later --max-drop replaces an earlier one.
        line.options.maxDrop = limit;
      } else {
        // Names match case-sensitively. The whole argument, including any "=value", is quoted.
        return refuse("unrecognized option " + Quoted(argument));
      }
      continue;
    }

    // Grouped short flags.
    for (std::size_t k = 1; k < argument.size(); ++k) {
      // Each letter after '-' is a flag. In "-nz", dryRun is set before 'z' is refused.
      switch (argument[k]) {
        case 'n':
          line.options.dryRun = true;
          break;
        case 'q':
          line.options.quiet = true;
          break;
        case 'h':
          help = true;
          break;
        default:
          return refuse("invalid option -- " + Quoted(std::string(1, argument[k])));
      }
    }
  }

  // When every argument was an option, i equals the size and the tail is empty.
  line.tail.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  // Decided after the loop, so help wins over version in either order.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  }
  return line;
}

std::string RefusalText(const std::string& error) {
  return "tlvmnt: " + error +
         "\n"
         "Usage: tlvmnt [-n] [-q] [--strict] [--max-drop LIMIT] [--] [DIRECTORY|FILE.CFG]\n"
         "Try 'tlvmnt --help' for more information.\n";
}

}  // namespace tlv
