// The name matcher against the plain search it stands for: whatever the
// list and the name, Contains answers as Search over the whole list does.
#include "lib/name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tlv {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

Text List(const std::vector<Text>& names) {
  Text list;
  for (const Text& name : names) list += name + '\0';
  return list;
}

// The ways through the matcher: checking candidates one by one, always
// searching sorted candidates, an index built in place; the sampled index
// answering all it can, passing every name on to the plain search, or to the
// index of every piece at once.
std::vector<NameMatcher::Tuning> AllTunings() {
  constexpr std::size_t kMany = std::size_t{1} << 40;
  std::vector<NameMatcher::Tuning> tunings;
  for (std::size_t limit : {std::size_t{1024}, std::size_t{0}, std::size_t{3}}) {
    NameMatcher::Tuning tuning;
    tuning.scanLimit = limit;
    tuning.groupScratchLimit = limit == 3 ? 0 : std::size_t{1} << 20;
    tunings.push_back(tuning);
  }
  NameMatcher::Tuning everything;  // every class checked one by one
  everything.sampledScanShare = 1;
  everything.sampledBudgetShare = 1;
  everything.plainSearches = 0;
  tunings.push_back(everything);
  NameMatcher::Tuning plain;  // the sampled index checks nothing
  plain.scanLimit = 0;
  plain.sampledScanShare = kMany;
  plain.sampledBudgetShare = kMany;
  plain.plainSearches = kMany;
  tunings.push_back(plain);
  NameMatcher::Tuning full = plain;  // straight on to the index of every piece
  full.plainSearches = 0;
  tunings.push_back(full);
  NameMatcher::Tuning few;  // a small budget, spent part way through
  few.scanLimit = 2;
  few.sampledScanShare = kMany;
  few.sampledBudgetShare = 64;
  few.plainSearches = 3;
  tunings.push_back(few);
  return tunings;
}

// How the names reach the matcher: asked one by one, or expected ahead and
// answered together first (all of them; all of them in a pass shared among
// three threads; every other one; in batches of three, each answered before
// its names are asked, as the purge does; with a pass that gives up at once,
// shared between two threads).
enum class Ahead { None, All, AllShared, EveryOther, BatchesOfThree, GivenUp };
constexpr Ahead kAllAhead[] = {Ahead::None,           Ahead::All,
                               Ahead::AllShared,      Ahead::EveryOther,
                               Ahead::BatchesOfThree, Ahead::GivenUp};

// Asks every name of `names` with each way through the matcher and compares
// with the plain search over the whole list. The names go ahead with the
// first tuning and the last (the batch is the same with every tuning; what
// it gives up goes on to the indexes, the first way or with a small budget).
void ExpectSameAsSearch(const Text& list, const std::vector<Text>& names) {
  const std::vector<NameMatcher::Tuning> tunings = AllTunings();
  for (std::size_t t = 0; t < tunings.size(); ++t) {
    for (const Ahead ahead : kAllAhead) {
      if (ahead != Ahead::None && t != 0 && t + 1 != tunings.size()) continue;
      NameMatcher::Tuning tuning = tunings[t];
      if (ahead == Ahead::BatchesOfThree) tuning.batchNames = 3;
      if (ahead == Ahead::AllShared) tuning.passThreads = 3;
      if (ahead == Ahead::GivenUp) {
        tuning.batchCheckShare = std::size_t{1} << 40;
        tuning.batchChecks = 1;
        tuning.passThreads = 2;
      }
      NameMatcher matcher(list, tuning);
      std::vector<std::string_view> views(names.begin(), names.end());
      if (ahead == Ahead::All || ahead == Ahead::AllShared || ahead == Ahead::GivenUp) {
        EXPECT_EQ(matcher.ExpectNames(views), views.size());
        matcher.AnswerExpected();
      } else if (ahead == Ahead::EveryOther) {
        std::vector<std::string_view> some;
        for (std::size_t i = 0; i < views.size(); i += 2) some.push_back(views[i]);
        matcher.ExpectNames(some);
        matcher.AnswerExpected();
      }
      if (ahead == Ahead::None && (t == 0 || t + 1 == tunings.size())) {
        // Counted together, and told apart as whole names or not, on a
        // matcher of its own (with the first tuning and the last, as the
        // names expected ahead).
        NameMatcher counting(list, tuning);
        std::size_t absent = 0;
        for (const Text& name : names) absent += Search(list, name) == 0 ? 1 : 0;
        EXPECT_EQ(counting.CountAbsent(views), absent) << "tuning " << t;
        // And with the lookups shared among three threads.
        NameMatcher::Tuning shared = tuning;
        shared.passThreads = 3;
        NameMatcher sharing(list, shared);
        std::vector<char> whole;
        std::vector<char> wholeShared;
        counting.FindWholeNames(views, whole);
        sharing.FindWholeNames(views, wholeShared);
        EXPECT_EQ(wholeShared, whole);
        // And with the names' hashes made beforehand.
        std::vector<std::uint64_t> hashes;
        for (const std::string_view name : views) hashes.push_back(NameMatcher::HashOf(name));
        std::vector<char> wholeByHash;
        sharing.FindWholeNames(views, hashes, wholeByHash);
        EXPECT_EQ(wholeByHash, whole);
        for (std::size_t i = 0; i < names.size(); ++i) {
          const bool isWhole =
              !names[i].empty() && names[i].find('\0') == Text::npos &&
              (list.rfind(names[i] + '\0', 0) == 0 ||
               list.find('\0' + names[i] + '\0') != Text::npos ||
               (list.size() >= names[i].size() &&
                list.compare(list.size() - names[i].size(), Text::npos, names[i]) == 0 &&
                (list.size() == names[i].size() ||
                 list[list.size() - names[i].size() - 1] == '\0')));
          EXPECT_EQ(whole[i] != 0, isWhole) << "name \"" << names[i] << "\", tuning " << t;
        }
      }
      std::size_t answeredUpTo = ahead == Ahead::BatchesOfThree ? 0 : names.size();
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == answeredUpTo) {
          const std::vector<std::string_view> rest(views.begin() + static_cast<long>(i),
                                                   views.end());
          answeredUpTo = i + std::max<std::size_t>(1, matcher.ExpectNames(rest));
          matcher.AnswerExpected();
        }
        const Text& name = names[i];
        ASSERT_EQ(matcher.Contains(name), Search(list, name) != 0)
            << "name \"" << name << "\" (" << name.size() << " bytes), list of " << list.size()
            << " bytes, tuning " << t << ", ahead " << static_cast<int>(ahead);
        // Not asking the table again gives the same answer, for whole
        // names too.
        ASSERT_EQ(matcher.ContainsNoWholeName(name), Search(list, name) != 0)
            << "name \"" << name << "\", tuning " << t << ", ahead " << static_cast<int>(ahead);
      }
    }
  }
}

TEST(NameMatcher, EdgeCases) {
  const Text users = List({"JOHN SMITH", "MARY ROE", "", "Zed"}) + '\0';
  const Text longName(70, 'Q');
  struct Case {
    Text list;
    Text name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"", "", false},  // nothing, not even the empty name, in an empty list
      {"", "JOHN", false},
      {""s + '\0', "", true},  // the empty name in any non-empty list
      {users, "", true},
      {users, "JOHN SMITH", true},  // a whole name
      {users, "J", true},           // at the list's start
      {users, "JOHN", true},
      {users, "OHN SMIT", true},
      {users, "SMITH", true},
      {users, "Zed", true},  // the last name
      {users, "ed", true},
      {users, "d", true},
      {users, "H MARY", false},  // runs from one name into the next
      {users, "HMA", false},
      {users, "SMITHMARY", false},
      {users, "ROEZed", false},
      {users, "SMITH\0MARY"s, true},  // byte 0 in the name: plain search
      {users, "ROE\0\0Zed"s, true},
      {users, "ROE\0\0\0Zed"s, false},
      {users, "john smith", false},  // case matters
      {users, "Mary Roe", false},
      {users, "ZED", false},
      {users, "JOHN SMITH ", false},
      {users, " JOHN", false},
      {users, "MARY ROES", false},
      {"ABC\0XYZ"s, "XYZ", true},  // a last name with no byte 0 after it
      {"ABC\0XYZ"s, "YZ", true},
      {"ABC\0XYZ"s, "XYZW", false},
      {List({"M\x81LLER", "Bj\x94rk \xE1"}), "\x81LL", true},  // high bytes
      {List({"M\x81LLER", "Bj\x94rk \xE1"}), "\x94rk \xE1", true},
      {List({"M\x81LLER", "Bj\x94rk \xE1"}), "\xE1", true},
      {List({"M\x81LLER", "Bj\x94rk \xE1"}), "\x9Ark", false},
      {List({"M\x81LLER", "Bj\x94rk \xE1"}), "MULLER", false},
      {List({"ab", longName, "cd"}), longName, true},  // names too long for the table
      {List({"ab", longName, "cd"}), longName.substr(1), true},
      {List({"ab", longName, "cd"}), longName + "Q", false},
      {List({"ab", longName, "cd"}), "b" + longName, false},
  };
  const std::vector<NameMatcher::Tuning> tunings = AllTunings();
  for (const Case& c : cases) {
    for (std::size_t t = 0; t < tunings.size(); ++t) {
      NameMatcher matcher(c.list, tunings[t]);
      EXPECT_EQ(matcher.Contains(c.name), c.found) << "name \"" << c.name << "\", tuning " << t;
      NameMatcher notAsked(c.list, tunings[t]);
      EXPECT_EQ(notAsked.ContainsNoWholeName(c.name), c.found)
          << "name \"" << c.name << "\", tuning " << t;
      EXPECT_EQ(Search(c.list, c.name) != 0, c.found) << "name \"" << c.name << "\"";
    }
  }
}

// A name at every distance from the list's start (so at every alignment to
// the sampled index), of every length around the index's piece and step, at
// the list's start and end, and split by a byte 0 (which no name without a 0
// may match).
TEST(NameMatcher, EveryAlignmentAndLength) {
  const Text sample = "Kq7#ZmW2vXb9!LpR4tYc8&NhG1fDs6@Jw";  // no piece repeats
  for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 11u, 33u}) {
    const Text target = sample.substr(0, length);
    for (std::size_t pad = 0; pad < 9; ++pad) {
      const Text before(pad, '.');
      std::vector<Text> lists = {
          List({"ab", before + target + "-", "cd"}),  // inside a name
          before + target + '\0' + "cd" + '\0',       // at the list's start if pad is 0
          List({"ab", "cd"}) + before + target,       // at the end, no byte 0 after it
          List({"ab", before + target}),              // the end of the last name
      };
      for (std::size_t cut = 1; cut < length; ++cut) {  // only split by a byte 0
        lists.push_back(List({"ab", before + target.substr(0, cut), target.substr(cut) + "x"}));
      }
      std::vector<Text> names = {"", target, target.substr(1), target.substr(0, length - 1)};
      Text changed = target;
      changed[length / 2] = '~';
      names.push_back(changed);
      names.push_back(target + "-");
      names.push_back("." + target);
      for (const Text& list : lists) ExpectSameAsSearch(list, names);
    }
  }
  ExpectSameAsSearch("", {"", "a", "abcd", "abcdefg"});
}

// Lists of one repeated byte, and of two bytes in runs: every piece is the
// same few, so every way of giving up on the sampled index is taken.
TEST(NameMatcher, RepeatedBytes) {
  for (std::size_t run : {1u, 3u, 4u, 5u, 36u, 200u}) {
    std::vector<Text> users;
    for (int i = 0; i < 40; ++i) users.push_back(Text(run + static_cast<std::size_t>(i % 7), 'a'));
    users.push_back(Text(run, 'a') + "b" + Text(run, 'a'));
    const Text list = List(users);
    std::vector<Text> names;
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 36u, 37u, 250u}) {
      names.push_back(Text(length, 'a'));
      names.push_back(Text(length, 'a') + "b");
      names.push_back(Text(1, 'b').append(length, 'a'));
      names.push_back(Text(length / 2, 'a') + "b" + Text(length - length / 2, 'a'));
    }
    ExpectSameAsSearch(list, names);
  }
}

// A short name that occurs only where the sampled index holds no piece of it
// is found by the plain search, and once those searches are used up, by the
// index of every piece.
TEST(NameMatcher, ShortNamesAwayFromTheSampledPieces) {
  const Text list = List({"xWXYZ", "xJKLM", "xxxPQRS"});  // at bytes 1, 7 and 15
  NameMatcher::Tuning tuning;
  tuning.plainSearches = 2;
  NameMatcher matcher(list, tuning);
  EXPECT_TRUE(matcher.Contains("WXYZ"));
  EXPECT_TRUE(matcher.PieceIndexBuilt());
  EXPECT_FALSE(matcher.FullPieceIndexBuilt());
  EXPECT_FALSE(matcher.Contains("WXYQ"));
  EXPECT_FALSE(matcher.FullPieceIndexBuilt());
  EXPECT_TRUE(matcher.Contains("JKLM"));
  EXPECT_TRUE(matcher.FullPieceIndexBuilt());
  EXPECT_TRUE(matcher.Contains("PQRS"));
  EXPECT_TRUE(matcher.Contains("xPQRS"));
  EXPECT_FALSE(matcher.Contains("ZxJKL"));
  EXPECT_TRUE(matcher.Contains("xWXYZ"));
}

// The index of pieces is built at the first name that is not a whole user
// name, and answers right whichever name comes first.
TEST(NameMatcher, PieceIndexBuiltOnlyWhenNeeded) {
  const Text list = List({"JOHN SMITH", "MARY ROE"});
  NameMatcher matcher(list);
  EXPECT_TRUE(matcher.Contains("MARY ROE"));
  EXPECT_FALSE(matcher.PieceIndexBuilt());
  EXPECT_TRUE(matcher.Contains("ARY R"));
  EXPECT_TRUE(matcher.PieceIndexBuilt());
  EXPECT_FALSE(matcher.Contains("JOHN ROE"));
  EXPECT_TRUE(matcher.Contains("JOHN SMITH"));
}

// Names expected ahead that are no whole user name are answered by the pass
// over the list alone; whole names, short names and names given twice take
// no room in the batch, and a name the batch has no room for is left to the
// caller.
TEST(NameMatcher, ExpectedNamesAreAnsweredWithoutTheIndex) {
  const Text list = List({"JOHN SMITH", "MARY ROE", "ANNE-MARIE O'NEILL", "Bob"});
  NameMatcher::Tuning tuning;
  tuning.batchNames = 4;
  NameMatcher matcher(list, tuning);
  const std::vector<std::string_view> names = {
      "JOHN SMITH",     // whole
      "JOHN ROE",       // deleted user, eight bytes
      "MARIE O'N",      // part of a name
      "Bob",            // short
      "JOHN ROE",       // again
      "ROE",            // short
      "SMIT",           // part, four bytes
      "SMITH\0MARY"sv,  // byte 0
      "HMARY",          // across two names: absent
      "O'NEILL",        // part, seven bytes: no room left
      "Bo",
  };
  EXPECT_EQ(matcher.ExpectNames(names), 9u);
  matcher.AnswerExpected();
  EXPECT_EQ(matcher.AnsweredTogether(), 4u);
  for (const char* name : {"JOHN ROE", "MARIE O'N", "SMIT", "HMARY"}) {
    EXPECT_EQ(matcher.Contains(name), Search(list, name) != 0) << name;
  }
  EXPECT_FALSE(matcher.PieceIndexBuilt());
  EXPECT_TRUE(matcher.Contains("O'NEILL"));  // not expected: the index answers it
  EXPECT_TRUE(matcher.PieceIndexBuilt());

  // The next batch replaces this one.
  EXPECT_EQ(matcher.ExpectNames({"O'NEILL", "NEILL"}), 2u);
  matcher.AnswerExpected();
  EXPECT_EQ(matcher.AnsweredTogether(), 2u);
  EXPECT_TRUE(matcher.Contains("NEILL"));
  EXPECT_FALSE(matcher.Contains("JOHN ROE"));

  // Told which of the names taken are whole user names, the short ones
  // too, so that a caller asking for the others again need not ask the
  // table (and a whole short name never builds the bitmaps).
  NameMatcher telling(list, tuning);
  std::vector<char> whole;
  EXPECT_EQ(telling.ExpectNames(names, whole), 9u);
  ASSERT_EQ(whole.size(), names.size());
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(whole[i], i == 0 || i == 3 ? 1 : 0) << names[i];
    if (whole[i] == 0) {
      EXPECT_EQ(telling.ContainsNoWholeName(Text(names[i])), Search(list, Text(names[i])) != 0)
          << names[i];
    }
  }
}

// Every answer kept: only once a batch was answered, and no longer once
// one was given up or found no room.
TEST(NameMatcher, KeptEveryAnswerOnlyWhileEveryBatchIsKept) {
  const Text list = List({"JOHN SMITH", "MARY ROE"});
  NameMatcher fresh(list);
  EXPECT_FALSE(fresh.KeptEveryAnswer());
  EXPECT_EQ(fresh.ExpectNames({"GONE AWAY", "OHN SMI"}), 2u);
  fresh.AnswerExpected();
  EXPECT_TRUE(fresh.KeptEveryAnswer());
  EXPECT_FALSE(fresh.Contains("GONE AWAY"));
  EXPECT_TRUE(fresh.Contains("OHN SMI"));

  NameMatcher::Tuning givingUp;
  givingUp.batchCheckShare = std::size_t{1} << 40;
  givingUp.batchChecks = 0;
  NameMatcher given(list, givingUp);
  given.ExpectNames({"JOHN SMIT"});
  given.AnswerExpected();
  EXPECT_FALSE(given.KeptEveryAnswer());
}

// A batch of names made only of pieces that are everywhere in the list is
// given up: its names and every later one go to the indexes, with the same
// answers.
TEST(NameMatcher, BatchOfCommonKeysIsGivenUp) {
  std::vector<Text> users(2000, Text(30, 'a'));
  const Text list = List(users);
  NameMatcher::Tuning tuning;
  tuning.batchChecks = 1000;
  NameMatcher matcher(list, tuning);
  std::vector<Text> names;
  for (std::size_t i = 0; i < 20; ++i) names.push_back(Text(31 + i, 'a'));  // longer than any
  const std::vector<std::string_view> views(names.begin(), names.end());
  EXPECT_EQ(matcher.ExpectNames(views), views.size());
  matcher.AnswerExpected();
  EXPECT_EQ(matcher.AnsweredTogether(), 0u);
  EXPECT_EQ(matcher.ExpectNames(views), 0u);  // no more batches
  // Asked which are whole names, it takes them all and holds none.
  std::vector<std::string_view> mixed = views;
  mixed.push_back(users[0]);
  std::vector<char> whole;
  EXPECT_EQ(matcher.ExpectNames(mixed, whole), mixed.size());
  std::vector<char> expected(views.size(), 0);
  expected.push_back(1);
  EXPECT_EQ(whole, expected);
  for (const Text& name : names) EXPECT_FALSE(matcher.Contains(name)) << name;
  EXPECT_TRUE(matcher.Contains(Text(30, 'a')));
  EXPECT_TRUE(matcher.Contains(Text(12, 'a')));
}

// A batch's names are looked for by pieces the list holds seldom: names
// that begin with a piece thousands of users' names begin with, and end
// with one no user's name holds, are answered within a budget of checks
// that looking for the common pieces would spend many times over.
TEST(NameMatcher, BatchKeysArePiecesTheListHoldsSeldom) {
  std::vector<Text> users;
  std::vector<Text> names;
  for (int i = 0; i < 64; ++i) {
    const Text common = "COMMON" + std::to_string(10 + i);  // eight bytes
    for (int k = 0; k < 500; ++k) users.push_back(common + " USER " + std::to_string(k));
    names.push_back(common + "-GONE" + std::to_string(10 + i));
  }
  const Text list = List(users);
  NameMatcher::Tuning tuning;
  tuning.batchCheckShare = std::size_t{1} << 40;
  tuning.batchChecks = 16000;  // half the places the common pieces are at
  NameMatcher matcher(list, tuning);
  const std::vector<std::string_view> views(names.begin(), names.end());
  EXPECT_EQ(matcher.ExpectNames(views), views.size());
  matcher.AnswerExpected();
  EXPECT_EQ(matcher.AnsweredTogether(), names.size());
  for (const Text& name : names) EXPECT_FALSE(matcher.Contains(name)) << name;
  EXPECT_FALSE(matcher.PieceIndexBuilt());
}

// Batches of long names only (of eleven bytes or more, and of fifteen or
// more), which the pass looks for at every fourth or eighth place: parts of
// user names starting at every offset, names across two user names, and
// absent ones, also at the list's very end.
TEST(NameMatcher, BatchesOfLongNamesFindEveryOffset) {
  std::mt19937_64 random(7);
  const std::string alphabet = "ABCDEFGH abcdefgh-'";
  std::vector<Text> users;
  for (int i = 0; i < 100; ++i) {
    Text name;
    const std::size_t length = 8 + random() % 30;
    for (std::size_t k = 0; k < length; ++k) name += alphabet[random() % alphabet.size()];
    users.push_back(name);
  }
  const Text list = List(users);
  for (const std::size_t shortest : {std::size_t{11}, std::size_t{15}}) {
    std::vector<Text> names;
    for (const Text& user : users) {
      for (std::size_t start = 0; start + shortest <= user.size(); start += 3) {
        names.push_back(user.substr(start, shortest + (start % 5)).substr(0, user.size() - start));
        Text changed = names.back();
        changed[changed.size() / 2] = 'z';  // mostly absent
        names.push_back(changed);
      }
    }
    names.insert(names.begin(), users.back().substr(users.back().size() - shortest));  // at the end
    names.insert(names.begin(), users[0] + users[1]);  // across two names
    std::vector<Text> kept;                            // as many as one batch holds
    for (std::size_t i = 0; i < names.size() && kept.size() < 1000; i += 2) {
      if (names[i].size() >= shortest) kept.push_back(names[i]);
      if (names[i + 1].size() >= shortest) kept.push_back(names[i + 1]);
    }
    ExpectSameAsSearch(list, kept);
  }
}

// A pass shared among threads looks at every place once: a name is found
// wherever it starts, at the places where one part ends and the next
// begins too, and a name that is nowhere is found by no part.
TEST(NameMatcher, ASharedPassFindsNamesAcrossItsParts) {
  const Text list = List({"ALPHA BRAVO CHARLIE", "DELTA ECHO", "FOXTROT GOLF HOTEL INDIA",
                          "JULIETT KILO", "LIMA MIKE NOVEMBER OSCAR", "PAPA QUEBEC"});
  for (const std::size_t threads : {std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    for (const std::size_t length :
         {std::size_t{4}, std::size_t{5}, std::size_t{9}, std::size_t{13}}) {
      std::vector<Text> names;
      for (std::size_t start = 0; start + length <= list.size(); ++start) {
        Text name = list.substr(start, length);
        if (name.find('\0') != Text::npos) continue;
        names.push_back(name);
        name[length / 2] = '#';  // nowhere in the list
        names.push_back(name);
      }
      NameMatcher::Tuning tuning;
      tuning.passThreads = threads;
      NameMatcher matcher(list, tuning);
      const std::vector<std::string_view> views(names.begin(), names.end());
      ASSERT_EQ(matcher.ExpectNames(views), views.size());
      matcher.AnswerExpected();
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(matcher.Contains(names[i]), i % 2 == 0)
            << "\"" << names[i] << "\", " << threads << " threads";
      }
      EXPECT_NE(matcher.AnsweredTogether(), 0u);
    }
  }
}

// Random lists over small alphabets (so that names share many pieces and
// hash buckets collide) against the plain search.
TEST(NameMatcher, RandomListsAgreeWithPlainSearch) {
  std::mt19937_64 random(20240611);
  const std::vector<std::string> alphabets = {"AB", "AB \xE1", "abcABC -.\x81\xFF",
                                              "ETAOIN SHRDLUetaoinshrdlu0123456789"};
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 60; ++round) {
    const std::string& alphabet = alphabets[round % alphabets.size()];
    const std::size_t userCount = below(round < 8 ? 4 : 400);
    const std::size_t maxLength = round % 5 == 0 ? 90 : 24;
    std::vector<Text> users;
    for (std::size_t i = 0; i < userCount; ++i) {
      Text name(below(maxLength + 1), ' ');
      for (char& c : name) c = alphabet[below(alphabet.size())];
      users.push_back(name);
    }
    Text list = List(users);
    if (round % 7 == 3 && !list.empty()) list.pop_back();  // no byte 0 after the last name
    std::vector<Text> names;
    for (int q = 0; q < 300; ++q) {
      Text name;
      switch (q % 4) {
        case 0:  // a piece of one user's name
          if (!users.empty()) {
            const Text& user = users[below(users.size())];
            const std::size_t from = below(user.size() + 1);
            name = user.substr(from, below(user.size() - from + 1));
          }
          break;
        case 1:  // a whole name
          if (!users.empty()) name = users[below(users.size())];
          break;
        case 2: {  // the end of one name and the start of the next, without the 0
          if (users.size() >= 2) {
            const std::size_t i = below(users.size() - 1);
            name = users[i].substr(below(users[i].size() + 1)) +
                   users[i + 1].substr(0, below(users[i + 1].size() + 1));
          }
          break;
        }
        default:  // anything
          name.resize(below(12));
          for (char& c : name) c = alphabet[below(alphabet.size())];
      }
      if (q % 50 == 49 && !name.empty()) name[below(name.size())] = '\0';
      names.push_back(name);
    }
    ExpectSameAsSearch(list, names);
  }
}

// Names that are all alike, longer than the sorted comparison reaches: every
// piece is common, so the sorted candidates are searched, and names longer
// than the sort depth still need checking in full.
TEST(NameMatcher, RepetitiveLongNames) {
  std::vector<Text> users;
  for (int i = 0; i < 300; ++i) {
    Text name(100, 'A');
    name[static_cast<std::size_t>(i % 100)] = 'B';
    if (i % 3 == 0) name += "C";
    users.push_back(name);
  }
  const Text list = List(users);
  std::vector<Text> names;
  for (std::size_t length : {4u, 30u, 63u, 64u, 65u, 99u, 100u, 101u, 102u}) {
    names.push_back(Text(length, 'A'));
    for (std::size_t at : {0u, 1u, 50u, 64u, 70u}) {
      Text name(length, 'A');
      if (at < length) name[at] = 'B';
      names.push_back(name);
      names.push_back(name + "C");
      names.push_back("C" + name);
    }
  }
  ExpectSameAsSearch(list, names);
  NameMatcher matcher(list);
  EXPECT_TRUE(matcher.Contains(Text(98, 'A') + "BC"));  // users[99]
  EXPECT_FALSE(matcher.Contains(Text(70, 'A') + "BB"));
}

}  // namespace
}  // namespace tlv

namespace tlv {
namespace {

// Many short names fill every line of a small table before a long one comes:
// building and looking up must still end, and answer as the plain search does.
TEST(NameMatcher, FullTableOfShortNamesStillTakesALongName) {
  Text list;
  for (char c = 'a'; c <= 'j'; ++c) list += Text(1, c) + '\0';
  const Text longName(62, 'X');
  list += longName + '\0';
  NameMatcher matcher(list);
  EXPECT_TRUE(matcher.Contains(longName));
  EXPECT_TRUE(matcher.Contains("a"));
  EXPECT_FALSE(matcher.Contains(Text(62, 'Y')));
  EXPECT_FALSE(matcher.Contains("aX"));
  EXPECT_TRUE(matcher.Contains(Text(30, 'X')));
}

}  // namespace
}  // namespace tlv

namespace tlv {
namespace {

// How a table made ahead is fed: the list read in steps as the user file
// scan does, sized for `sizedFor` bytes once a sixteenth is read (0: never),
// or left once the list would move to larger storage.
struct AheadCase {
  const char* what;
  std::size_t sizedFor;  // as a share of the list's bytes, in sixteenths
  bool listMoves;
  bool taken;
};

// A list of many names of every length, long ones (kept beside the table)
// and empty ones among them, and the names to ask: every name, parts of
// names, names of no user.
void MakeNames(Text& list, std::vector<Text>& names, std::vector<Text>& asked) {
  std::mt19937 random(17);
  for (int i = 0; i < 1200; ++i) {
    const std::size_t length = i % 50 == 0 ? 70 + i % 9 : i % 97 == 0 ? 0 : 3 + random() % 30;
    Text name;
    for (std::size_t k = 0; k < length; ++k) name += static_cast<char>('A' + random() % 26);
    names.push_back(name);
    asked.push_back(name);
    if (name.size() > 4) asked.push_back(name.substr(1, name.size() - 2));
    asked.push_back(name + "Z");
  }
  list = List(names);
}

TEST(NameMatcherTableAhead, TakenWhenItHoldsTheWholeListAndIsSizedForIt) {
  Text whole;
  std::vector<Text> names;
  std::vector<Text> asked;
  MakeNames(whole, names, asked);
  const std::vector<AheadCase> cases = {
      {"sized as the list came out", 16, false, true},
      {"sized a sixteenth over", 17, false, true},
      {"sized for a quarter of the list: its lines would be too full", 4, false, false},
      {"sized for twice the list: room for nothing", 32, false, false},
      {"the list moved to larger storage", 16, true, false},
      {"never sized", 0, false, false},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Text list;
    list.reserve(whole.size());
    NameMatcher::TableAhead ahead(list, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (c.listMoves && i == names.size() / 2) ahead.GiveUp();
      list += names[i] + '\0';
      if (i + 1 == names.size() / 16 && c.sizedFor != 0) {
        ahead.Expect(whole.size() * c.sizedFor / 16);
        EXPECT_TRUE(ahead.Making());
      } else if (i % 7 == 0) {
        ahead.Grown();
      }
    }
    ASSERT_EQ(list, whole);
    NameMatcher matcher(list, ahead);
    EXPECT_EQ(matcher.TableMadeAhead(), c.taken);
    NameMatcher plain(list);
    const std::vector<std::string_view> views(asked.begin(), asked.end());
    std::vector<char> wholeAhead;
    std::vector<char> wholePlain;
    matcher.FindWholeNames(views, wholeAhead);
    plain.FindWholeNames(views, wholePlain);
    EXPECT_EQ(wholeAhead, wholePlain);
    for (const Text& name : asked)
      ASSERT_EQ(matcher.Contains(name), Search(list, name) != 0) << name;
  }
}

// Many short names fill both lines of a small table before a long one
// comes, which then goes to the set beside the table, as when the table is
// built at once.
TEST(NameMatcherTableAhead, FullTableStillTakesALongName) {
  std::vector<Text> names;
  for (char c = 'a'; c <= 'j'; ++c) names.emplace_back(1, c);
  names.emplace_back(62, 'X');
  const Text whole = List(names);
  Text list;
  list.reserve(whole.size());
  NameMatcher::TableAhead ahead(list, 0);
  ahead.Expect(whole.size());
  for (const Text& name : names) {
    list += name + '\0';
    ahead.Grown();
  }
  NameMatcher matcher(list, ahead);
  EXPECT_TRUE(matcher.TableMadeAhead());
  const Text x(62, 'X');
  const Text y(62, 'Y');
  const std::vector<std::string_view> asked = {"a", "j", x, y, "aX"};
  std::vector<char> isWhole;
  matcher.FindWholeNames(asked, isWhole);
  EXPECT_EQ(isWhole, (std::vector<char>{1, 1, 1, 0, 0}));
}

// A scan that stops part way (a failed read) leaves a table half made: it
// is stopped and its thread ends with it.
TEST(NameMatcherTableAhead, StopsWhenLeftHalfMade) {
  Text list;
  list.reserve(std::size_t{8} << 20);
  {
    NameMatcher::TableAhead ahead(list, 0);
    ahead.Expect(std::size_t{8} << 20);
    for (int i = 0; i < 200000; ++i) {
      list += "USER " + std::to_string(i) + '\0';
      if (i % 4096 == 0) ahead.Grown();
    }
    EXPECT_TRUE(ahead.Making());
  }
  SUCCEED() << "the thread was joined";
}

}  // namespace
}  // namespace tlv
