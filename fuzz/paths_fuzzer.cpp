// Normalizes arbitrary path texts. A refusal is 64 or 68; an accepted path is
// a full upper-case DOS path of at most 129 characters whose components obey
// the 8.3 rules, and normalizing it again changes nothing. The existence test
// over the same text raises nothing else and names only an existing file.
#include <cstdint>
#include <string>
#include <vector>

#include "dos/paths.h"
#include "fuzz_support.h"

using namespace tlv;

namespace {

// Control bytes below 32 and the listed punctuation are refused. Because ':' is in the set, a
// colon anywhere after the drive prefix fails the check.
bool Refused(unsigned char c) {
  return c < 32 || std::string("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string::npos;
}

// Checks an accepted path: 3 to 129 characters, a drive letter, a colon and a separator, and a
// pattern flag set exactly when '*' or '?' appears. After the prefix, lower-case letters and
// refused bytes are both ruled out.
void CheckNormalized(const NormalizedPath& p) {
  const std::string& s = p.dos;
  FUZZ_CHECK(s.size() >= 3 && s.size() <= 129);
  FUZZ_CHECK(s[0] >= 'A' && s[0] <= 'Z' && s[1] == ':' && (s[2] == '\\' || s[2] == '/'));
  FUZZ_CHECK(p.isPattern == (s.find_first_of("*?") != std::string::npos));
  // This starts with one empty component so the first name after the prefix has a slot. Each
  // separator opens a new one, so doubled or trailing separators leave empty components, and those
  // are skipped below.
  std::vector<std::string> components(1);
  for (std::size_t i = 3; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(!Refused(c));
    if (c == '\\' || c == '/') {
      components.emplace_back();
    } else {
      components.back().push_back(static_cast<char>(c));
    }
  }
  for (const std::string& component : components) {
    if (component.empty()) continue;
    FUZZ_CHECK(component != "." && component != "..");
    // The 8.3 rule: no leading dot, at most one dot, at most 8 characters before it and 3 after.
    // "TALVERIN.DAT" has its dot at 8 and 3 after and passes; "ABCDEFGHI" has 9 and no dot, and
    // fails.
    const std::size_t dot = component.find('.');
    FUZZ_CHECK(dot != 0);
    if (dot == std::string::npos) {
      FUZZ_CHECK(component.size() <= 8);
    } else {
      FUZZ_CHECK(component.find('.', dot + 1) == std::string::npos);
      FUZZ_CHECK(dot <= 8 && component.size() - dot - 1 <= 3);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs longer than 400 bytes are skipped.
  if (size > 400) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::World& world = fuzz::TheWorld();
  // The fixed tree is made once per process in the shared sandbox.
  static bool prepared = false;
  if (!prepared) {
    std::filesystem::create_directories(world / "bbs");
    test::WriteFile(world / "bbs/user.bbs", "x");
    test::WriteFile(world / "bbs/TALVERIN.DAT", "x");
    // A dot-named file and a directory exist as well, yet the check below allows FindFirstName to
    // return only USER.BBS or TALVERIN.DAT.
    test::WriteFile(world / "bbs/.hidden", "x");
    std::filesystem::create_directories(world / "bbs/SUB.DIR");
    prepared = true;
  }
  fuzz::Run run;
  try {
    const NormalizedPath first = NormalizePath(run.context.dos, text);
    CheckNormalized(first);
    // Normalizing must be idempotent: the accepted path, fed back in, returns unchanged with the
    // same pattern flag.
    const NormalizedPath again = NormalizePath(run.context.dos, first.dos);
    FUZZ_CHECK(again.dos == first.dos && again.isPattern == first.isPattern);
  } catch (const FatalErrorSignal& e) {
    // A refusal may only be error 64 or 68.
    FUZZ_CHECK(e.number() == 64 || e.number() == 68);
  }
  try {
    const Text name = FindFirstName(run.context.dos, text);
    // An empty name means nothing matched.
    if (!name.empty()) {
      FUZZ_CHECK(name == "USER.BBS" || name == "TALVERIN.DAT");
    }
  } catch (const FatalErrorSignal& e) {
    FUZZ_CHECK(e.number() == 64 || e.number() == 68);
  }
  return 0;
}
