// The purge's question "does this name occur in the user-name list", for
// lists of 10,000, 100,000 and 1,000,000 realistic names: the plain search
// through the whole list against the matcher's indexes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/name_matcher.h"
#include "runtime/text.h"
#include "support/bbs_builder.h"

namespace {

struct Workload {
  std::string list;
  std::vector<std::string> names;   // what the purge asks: 99% users, 1% deleted
  std::vector<std::string> misses;  // deleted users and pieces of names
};

// One workload per size, made once.
const Workload& Load(std::int64_t users) {
  static std::map<std::int64_t, Workload> cache;
  auto [it, fresh] = cache.try_emplace(users);
  if (!fresh) return it->second;
  Workload& w = it->second;
  const tlv::test::NameSet set = tlv::test::MakeNames(static_cast<std::uint64_t>(users), 4096, 3);
  w.list = tlv::test::NameList(set.users);
  std::uint64_t x = 88172645463325252ULL;
  auto next = [&]() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 100000; ++i) {
    w.names.push_back(next() % 100 == 0 ? set.deleted[next() % set.deleted.size()]
                                        : set.users[next() % set.users.size()]);
  }
  for (int i = 0; i < 4096; ++i) {
    if (i % 2 == 0) {
      w.misses.push_back(set.deleted[static_cast<std::size_t>(i)]);
    } else {
      const std::string& user = set.users[next() % set.users.size()];
      w.misses.push_back(user.substr(user.size() / 3));
    }
  }
  return w;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

// The plain search over the whole list, per name asked.
void BM_PlainSearch(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tlv::Search(w.list, w.names[i++ % w.names.size()]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainSearch)->Apply(Sizes);

// Building the table of whole names, as every purge does once.
void BM_MatcherBuild(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  for (auto _ : state) {
    tlv::NameMatcher matcher(w.list);
    benchmark::DoNotOptimize(&matcher);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.list.size()));
}
BENCHMARK(BM_MatcherBuild)->Apply(Sizes);

// Building both indexes: the table and, at the first miss, the pieces.
void BM_MatcherBuildWithPieces(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  for (auto _ : state) {
    tlv::NameMatcher matcher(w.list);
    benchmark::DoNotOptimize(matcher.Contains(w.misses[0]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.list.size()));
  tlv::NameMatcher matcher(w.list);
  matcher.Contains(w.misses[0]);
  state.counters["index_bytes_per_list_byte"] =
      static_cast<double>(matcher.MemoryBytes()) / static_cast<double>(w.list.size());
}
BENCHMARK(BM_MatcherBuildWithPieces)->Apply(Sizes);

// A purge's whole use of the matcher: built, then asked as many names of the
// purge's mix as there are users (the first deleted user's name builds the
// indexes of pieces on the way).
void BM_MatcherPurgeMix(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  const std::size_t asked =
      std::max<std::size_t>(static_cast<std::size_t>(state.range(0)), w.names.size());
  bool fullIndex = false;
  for (auto _ : state) {
    tlv::NameMatcher matcher(w.list);
    std::size_t found = 0;
    for (std::size_t i = 0; i < asked; ++i)
      found += matcher.Contains(w.names[i % w.names.size()]) ? 1 : 0;
    benchmark::DoNotOptimize(found);
    fullIndex = matcher.FullPieceIndexBuilt();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * asked));
  state.counters["full_piece_index_built"] = fullIndex ? 1 : 0;
}
BENCHMARK(BM_MatcherPurgeMix)->Apply(Sizes);

// The purge's mix of names, per name asked (indexes built beforehand).
void BM_MatcherContains(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  tlv::NameMatcher matcher(w.list);
  matcher.Contains(w.misses[0]);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.Contains(w.names[i++ % w.names.size()]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MatcherContains)->Apply(Sizes)->Unit(benchmark::kNanosecond);

// Only names that are no whole user name: deleted users and pieces of names.
void BM_MatcherMisses(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  tlv::NameMatcher matcher(w.list);
  matcher.Contains(w.misses[0]);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.Contains(w.misses[i++ % w.misses.size()]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MatcherMisses)->Apply(Sizes)->Unit(benchmark::kNanosecond);

}  // namespace

// The purge's mix read ahead, as the purge hands it over: views into one
// block of text, every name handed over to be answered together, with the
// one pass over the list that answers the batch. Per name.
void BM_MatcherExpectedTogether(benchmark::State& state) {
  const Workload& w = Load(state.range(0));
  tlv::NameMatcher matcher(w.list);
  std::string block;
  for (const std::string& name : w.names) block += name;
  std::vector<std::string_view> views;
  std::size_t at = 0;
  for (const std::string& name : w.names) {
    views.emplace_back(block.data() + at, name.size());
    at += name.size();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.ExpectNames(views));
    matcher.AnswerExpected();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * views.size()));
  state.counters["answered_together"] = static_cast<double>(matcher.AnsweredTogether());
}
BENCHMARK(BM_MatcherExpectedTogether)->Apply(Sizes);
