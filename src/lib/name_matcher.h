// The one question the purge asks of the user-name list: does this name
// occur anywhere in it (exact, case-sensitive substring search)?
//
// The answer is always the one `Search` gives over the whole list, but found
// through two indexes instead of a pass over the list:
// - a table of the whole user names, built at once, which answers a name that
//   is some user's whole name from a single cache line;
// - for any other name, an index of the four-byte pieces of the user names
//   that start at every second byte of the list, built at the first such
//   name. A name that holds no byte 0 can only occur inside one user's name,
//   and a name of five bytes or more holds a whole indexed piece wherever it
//   occurs, so its candidates come from the rarest of its pieces at even and
//   at odd offsets. Indexing every second piece only halves the index and the
//   time to build it, which is most of what the purge spends on the few such
//   names it asks (those of deleted users); a sparser index would leave
//   names of seven or eight bytes with only common pieces to go by.
// - names of three bytes or less are looked up in bitmaps of every one-, two-
//   and three-byte piece, built at the first such name.
// - names of four bytes not found at the indexed places, and names whose
//   pieces are all too common to check one by one, are searched for in the
//   whole list a few times; after that (or once the sampled index has checked
//   as many candidates as a fourth of the list's bytes) an index of every
//   four-byte piece is built, in which, when even the rarest piece is common,
//   the user names starting with the name's first four bytes are sorted once
//   and searched by halving.
// A name holding byte 0 is searched for in the whole list directly.
//
// When the names to be asked are known ahead (the purge reads ahead of the
// data file), the ones that are no whole user name can be answered together
// instead: one pass over the list finds every one of them, at a cost of
// about the list's bytes, where the index of pieces costs several times that
// to build and to lay in fresh memory. Such names are few (those of deleted
// users, and names that are parts of user names), so a batch of them is held
// in a small table keyed by an eight-byte piece (four bytes for names of four
// to eight bytes), and the pass looks every place of the list up in a bitmap
// of those keys. A batch whose keys are so common in the list that the pass
// would check too many places is given up, and its names go the other way.
// The answers of a batch are kept while they take little room, so that a
// count before the purge and the purge after it look for such a name once.
//
// Where the list is long (4 MiB or more) and there are two processors, the
// three large jobs are shared between two threads: the table's two halves
// are filled side by side, the batch's pass goes over the list's two
// halves, and many names' whole-name lookups are split in two. The threads
// write nothing they share and touch no file; the answers and the table
// are the same as from one thread.
//
// The parts live in files of their own: the hashing they share
// (name_hashing.h), memory for large arrays (huge_pages.h), the index of pieces
// (piece_index.h), the short pieces (short_pieces.h) and the batch
// (name_batch.h); this file and name_matcher.cpp hold the whole-name table
// and the choice among them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/huge_pages.h"
#include "runtime/text.h"

namespace tlv {

namespace matching {
struct PieceIndex;
struct ShortPieces;
struct NameBatch;
}  // namespace matching

class NameMatcher {
 public:
  // Knobs for tests and benchmarks; the defaults suit every list.
  struct Tuning {
    // A name whose rarest four-byte piece occurs more often than this is
    // searched among sorted candidates instead of checked one by one.
    std::size_t scanLimit = 1024;
    // Groups of up to this many pieces are put in bucket order through a
    // scratch array while the index is built, larger ones in place.
    std::size_t groupScratchLimit = std::size_t{1} << 20;
    // How many names the sampled index cannot answer are searched for in the
    // whole list before the index of every piece is built instead.
    std::size_t plainSearches = 16;
    // With the sampled index, a name's rarest piece of a class is checked
    // one by one when it occurs at most scanLimit times or at most once per
    // this many bytes of the list...
    std::size_t sampledScanShare = 2048;
    // ...and while the pieces checked so far number less than the list's
    // bytes divided by this; past that, every piece is indexed. Both shares
    // are at least 1.
    std::size_t sampledBudgetShare = 4;
    // Names answered together: at most this many in one batch (0: one per
    // 512 bytes of the list, at least 1024).
    std::size_t batchNames = 0;
    // A batch is given up once the pass has checked more places than the
    // list's bytes divided by this (at least 1), plus batchChecks.
    std::size_t batchCheckShare = 2;
    std::size_t batchChecks = 65536;
    // The pass that answers a batch, and the whole-name lookups of names
    // expected together, are shared among this many threads (0: for the
    // pass, two for a list of 4 MiB or more where there are two processors
    // or more, else one; the lookups, one).
    std::size_t passThreads = 0;
  };

  class TableAhead;

  // `userNames` must outlive the matcher and stay unchanged while it lives.
  explicit NameMatcher(const Text& userNames);
  NameMatcher(const Text& userNames, const Tuning& tuning);
  // With the table of whole names that `ahead` made while the list was
  // read, where it holds the whole list; else the table is built here.
  NameMatcher(const Text& userNames, TableAhead& ahead);
  ~NameMatcher();
  NameMatcher(const NameMatcher&) = delete;
  NameMatcher& operator=(const NameMatcher&) = delete;

  // True when `name` occurs in the list; the empty name is found in any
  // non-empty list and nothing is found in an empty list.
  bool Contains(const Text& name);
  // The same for a name the table of whole names was asked about already
  // and said no to (FindWholeNames, ExpectNames): it is not asked again,
  // which at many users is a wait for memory. The answer is Contains's
  // whichever name is given.
  bool ContainsNoWholeName(const Text& name);

  // A hint that `name` will be asked for soon: its table line is fetched into
  // the cache meanwhile. Changes no answer.
  void Prefetch(std::string_view name) const;

  // Names that will be asked soon, to be answered together: takes them in
  // order until the batch is full and returns how many it took (all of them
  // when the batch has room). A new batch begins at the first call after
  // AnswerExpected; names given twice, whole user names and names of three
  // bytes or less (which the bitmaps answer) are taken but not held. No name
  // is taken once a batch has been given up. Changes no answer.
  std::size_t ExpectNames(const std::vector<std::string_view>& names);
  // The same, telling in whole[i] for each name taken whether it is some
  // user's whole name (1, else 0), as FindWholeNames does. Once a batch has
  // been given up, every name is taken and none is held.
  std::size_t ExpectNames(const std::vector<std::string_view>& names, std::vector<char>& whole);
  // The same with each name's HashOf made already, in hashes[i].
  std::size_t ExpectNames(const std::vector<std::string_view>& names,
                          const std::vector<std::uint64_t>& hashes, std::vector<char>& whole);
  // Answers the names of the batch in one pass over the list; Contains then
  // gives those answers until the next batch begins, and after that too
  // while the answers kept take little room (a name read ahead again, as a
  // count and the purge after it do, is then neither held nor looked for).
  void AnswerExpected();
  // Whether each of `names` is some user's whole name, into whole[i] (1 or
  // 0), their table lines fetched ahead. Changes no answer.
  void FindWholeNames(const std::vector<std::string_view>& names, std::vector<char>& whole) const;
  // The same with each name's HashOf made already, in hashes[i].
  void FindWholeNames(const std::vector<std::string_view>& names,
                      const std::vector<std::uint64_t>& hashes, std::vector<char>& whole) const;
  // The hash of a name that the table of whole names goes by: made where
  // the name's bytes are at hand anyway (as its line is cut, beside the
  // lookups), it need not be made again for them.
  static std::uint64_t HashOf(std::string_view name);
  // How many of `names` occur nowhere in the list, answered together in as
  // few batches as they need.
  std::size_t CountAbsent(const std::vector<std::string_view>& names);

  // Whether names have been answered together and the answers of every
  // batch are kept: a name expected again needs no batch, so reading ahead
  // once more (a purge after its count) would find nothing to answer.
  bool KeptEveryAnswer() const { return answersKept_ && keptEveryAnswer_; }
  // Whether the answers of every batch answered so far are kept (none was
  // given up or found no room): a name expected again is then known without
  // another pass over the list.
  bool EveryAnswerKept() const { return keptEveryAnswer_; }

  // Whether a batch has been given up: names are then no longer held for
  // answering together (ExpectNames without flags takes none).
  bool GaveUpAnsweringTogether() const { return batchesGivenUp_; }

  // How many names the last answered batch holds (0 when it was given up).
  std::size_t AnsweredTogether() const;

  // Whether a name of four bytes or more that is no whole user name has been
  // asked for yet, which builds the sampled index of pieces.
  bool PieceIndexBuilt() const { return sampledPieces_ != nullptr || pieces_ != nullptr; }

  // Whether the index of every four-byte piece has been built.
  bool FullPieceIndexBuilt() const { return pieces_ != nullptr; }

  // Bytes held by the indexes now (not counting the list itself).
  std::size_t MemoryBytes() const;

  // Whether the table of whole names came from a TableAhead.
  bool TableMadeAhead() const { return tableMadeAhead_; }

 private:
  struct alignas(64) Line {
    unsigned char bytes[64];
  };

  NameMatcher(const Text& userNames, const Tuning& tuning, TableAhead* ahead);
  std::size_t ExpectNames(const std::vector<std::string_view>& names,
                          const std::vector<std::uint64_t>* hashes, std::vector<char>* whole);
  // How many threads share one of the large jobs: as tuned, else two where
  // the list is long, there are two processors and the job is worth a
  // thread, else one.
  std::size_t ThreadsFor(bool worthAThread) const;
  void BuildWholeNames();
  // Puts the whole names whose lines are in one half of the table (0 or 1;
  // 2: both halves) into it; those that find no room there, and the long
  // ones (with half 0 or 2), into `toSet`.
  void FillHalves(std::size_t half, std::vector<std::string_view>& toSet);
  // The same for the names of list[from] up to list[to], into `lines`,
  // which are cleared already.
  static void FillLines(const char* list, std::size_t from, std::size_t to, Line* lines,
                        std::size_t lineCount, std::size_t half,
                        std::vector<std::string_view>& toSet);
  bool IsWholeName(std::string_view name) const;
  // FindWholeNames, with the names' hashes or making them; and the same for
  // names[from] up to names[to].
  void FindWholeNamesIn(const std::vector<std::string_view>& names,
                        const std::vector<std::uint64_t>* hashes, std::vector<char>& whole) const;
  void FindWholeNamesIn(const std::vector<std::string_view>& names,
                        const std::vector<std::uint64_t>* hashes, std::size_t from, std::size_t to,
                        std::vector<char>& whole) const;
  // The same with the name's hash already made.
  bool IsWholeName(std::string_view name, std::uint64_t hash) const;
  bool ContainsPiece(std::string_view name);
  // The index, built from the list at the first call.
  template <typename T, typename... Args>
  T& Built(std::unique_ptr<T>& index, const Args&... args);
  // Keeps the answers of the batch just answered, if they fit.
  void KeepAnswers();

  const Text& names_;
  Tuning tuning_;
  std::vector<Line, HugePageAllocator<Line>> lines_;
  std::unordered_set<std::string_view> longNames_;
  std::unique_ptr<matching::PieceIndex> sampledPieces_;  // every second piece
  std::unique_ptr<matching::PieceIndex> pieces_;         // every piece
  std::unique_ptr<matching::ShortPieces> shortPieces_;
  std::unique_ptr<matching::NameBatch> batch_;
  bool batchesGivenUp_ = false;
  std::size_t sampledCandidatesLeft_;
  std::size_t plainSearchesLeft_;
  // Answers of earlier batches, by name (views into keptNames_), and the
  // room left for more.
  std::unordered_map<std::string_view, bool> kept_;
  std::deque<std::string> keptNames_;
  std::size_t keptRoomLeft_;
  bool answersKept_ = false;
  bool keptEveryAnswer_ = true;
  bool tableMadeAhead_ = false;
};

// The table of whole names, made on a thread of its own while the list is
// still being read (the user file scan keeps one processor busy on its own),
// so that the matcher made after the reading finds its table made. The
// table is sized for the list's length as expected: when the list comes
// out much longer or shorter than that, or has to move to larger storage,
// what was made is left unused and the matcher builds its table as usual.
// Every answer is the same either way.
class NameMatcher::TableAhead {
 public:
  // `list` is the list being read. It is only appended to while this lives,
  // and only within its capacity once Expect has started the table (GiveUp
  // first, before it grows beyond that). Lists expected to be shorter than
  // `fromBytes` are left to the matcher, and so are all where there is only
  // one processor unless `fromBytes` is 0; by default `fromBytes` is the
  // length below which a thread does not pay.
  explicit TableAhead(const Text& list);
  TableAhead(const Text& list, std::size_t fromBytes);
  ~TableAhead();
  TableAhead(const TableAhead&) = delete;
  TableAhead& operator=(const TableAhead&) = delete;

  // The list will hold about `bytes`: the table is sized for that, and its
  // thread starts on the names read so far. Once only; nothing happens when
  // no thread or memory can be had.
  void Expect(std::size_t bytes);
  // The list's bytes so far are final: each name up to there ends with its
  // byte 0.
  void Grown();
  // The list is about to move to larger storage: the table stops and is
  // left unused.
  void GiveUp();
  // Whether a table is being made.
  bool Making() const { return thread_.joinable(); }

 private:
  friend class NameMatcher;
  void Fill();
  // Waits for the table to take in the whole list; true when it did and is
  // sized well enough for it to be used. Then `lines` and `longNames` take it.
  bool Take(std::vector<Line, HugePageAllocator<Line>>& lines,
            std::unordered_set<std::string_view>& longNames);
  void Stop();

  const Text& list_;
  std::size_t fromBytes_;
  bool expected_ = false;       // Expect or GiveUp was called
  const char* base_ = nullptr;  // where the list's bytes are while it is made
  std::vector<Line, HugePageAllocator<Line>> lines_;
  std::vector<std::string_view> toSet_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable grown_;
  // Guarded by mutex_:
  std::size_t final_ = 0;  // the list's bytes that are final
  bool ended_ = false;     // final_ is the whole list
  bool stop_ = false;
  bool failed_ = false;     // out of memory on the way
  std::size_t filled_ = 0;  // the list's bytes the table holds, once ended
};

}  // namespace tlv
