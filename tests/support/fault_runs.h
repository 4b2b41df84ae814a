// Whole runs under injected host failures and stops: the reference run, the
// checks every interrupted run must pass, and the clean run that follows.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/forwarding_host.h"
#include "host/real_host.h"
#include "support/bbs_fixture.h"
#include "support/fault_host.h"
#include "support/files.h"

namespace tlv::faults {

// Sits in front of a FaultInjectingHost and notes, at every clock reading,
// how many file calls had been made. Only the log writer reads the clock, so
// the file calls that follow a reading, up to the close of the log, are the
// log writer's.
class ClockWatch : public ForwardingHost {
 public:
  explicit ClockWatch(test::FaultInjectingHost& inner) : ForwardingHost(inner), faultHost_(inner) {}
  LocalTime Now() override {
    readings.push_back(faultHost_.callCount());
    return ForwardingHost::Now();
  }
  std::vector<int> readings;

 private:
  test::FaultInjectingHost& faultHost_;
};

// What an uninterrupted run over a tree does.
struct Reference {
  std::vector<test::HostCall> calls;
  std::set<int> logWriterCalls;  // call numbers, from 1
  std::string oldData;
  std::string newData;    // TALVERIN.DAT afterwards
  std::string newBackup;  // TALVERIN.BAK afterwards
  std::string log;        // BBS.LOG afterwards
  int callCount() const { return static_cast<int>(calls.size()); }
  bool IsLogWriterCall(int call) const { return logWriterCalls.count(call) != 0; }
  // The run's last call lets go of the data file it held for its update
  // (a read-only descriptor): when that close fails, nothing is lost.
  // The close of the run's hold on the data file, read-only, whose failure
  // loses nothing: the last call of a run, or, on a host that cannot replace
  // an open file, the call right before the swap's link.
  bool IsHeldFileRelease(int call) const {
    const auto index = static_cast<std::size_t>(call - 1);
    const test::HostCall& c = calls[index];
    if (c.kind != test::CallKind::Close ||
        model::UpperCase(c.detail).find("TALVERIN.DAT") == std::string::npos) {
      return false;
    }
    return call == callCount() ||
           (index + 1 < calls.size() && calls[index + 1].kind == test::CallKind::Link);
  }
  std::string Describe(int call) const {
    const test::HostCall& c = calls[static_cast<std::size_t>(call - 1)];
    return "call " + std::to_string(call) + " " + test::NameOf(c.kind) + " " + c.detail;
  }
};

inline Reference MakeReference(const test::Contents& contents) {
  test::BbsFixture bbs(contents);
  test::FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  ClockWatch watch(host);
  const test::RunResult result = test::RunInProcess(watch);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  Reference ref;
  ref.calls = host.calls();
  ref.oldData = contents.data;
  ref.newData = test::ReadFile(bbs.Data()).value_or("<missing>");
  ref.newBackup = test::ReadFile(bbs.Backup()).value_or("<missing>");
  ref.log = test::ReadFile(bbs.Log()).value_or("<missing>");
  for (int reading : watch.readings) {
    for (int call = reading + 1; call <= ref.callCount(); ++call) {
      ref.logWriterCalls.insert(call);
      const test::HostCall& c = ref.calls[static_cast<std::size_t>(call - 1)];
      if (c.kind == test::CallKind::Close &&
          model::UpperCase(c.detail).find("BBS.LOG") != std::string::npos) {
        break;
      }
    }
  }
  return ref;
}

// After a run that failed or stopped anywhere: TALVERIN.DAT is there and is
// the old file or the complete new one; when it is the new one the old data
// is in TALVERIN.BAK; the user file and the configuration are untouched; the
// log still holds what it held; nothing else has appeared.
inline void CheckNothingLost(const test::BbsFixture& bbs, const Reference& ref,
                             const std::string& what) {
  const auto data = test::ReadFile(bbs.Data());
  ASSERT_TRUE(data.has_value()) << what << ": TALVERIN.DAT missing";
  const bool isOld = *data == ref.oldData;
  const bool isNew = *data == ref.newData;
  EXPECT_TRUE(isOld || isNew) << what << ": TALVERIN.DAT partial (" << data->size() << " bytes)";
  if (isNew && !isOld) {
    EXPECT_EQ(test::ReadFile(bbs.Backup()).value_or("<missing>"), ref.oldData)
        << what << ": old data not kept in TALVERIN.BAK";
  }
  EXPECT_EQ(test::ReadFile(bbs.Users()), bbs.contents().users) << what;
  EXPECT_EQ(test::ReadFile(bbs.Config()), bbs.contents().config) << what;
  const std::string log = test::ReadFile(bbs.Log()).value_or("<missing>");
  EXPECT_EQ(log.substr(0, bbs.contents().log.size()), bbs.contents().log)
      << what << ": earlier log lines lost";
  std::set<std::string> seen;
  for (const auto& [name, bytes] : bbs.Snapshot()) {
    static const std::set<std::string> known = {"BBS/TALVERIN.CFG",  "BBS/USER.BBS",
                                                "BBS/BBS.LOG",       "DOOR/TALVERIN.DAT",
                                                "DOOR/TALVERIN.BAK", "DOOR/TALVERIN.TMP"};
    const std::string dos = model::UpperCase(name);
    EXPECT_TRUE(known.count(dos) != 0) << what << ": stray file " << name;
    EXPECT_TRUE(seen.insert(dos).second) << what << ": a second " << dos << " (" << name << ")";
  }
}

// A clean run after the interrupted one ends with the files of an
// uninterrupted run.
inline void CheckCleanRunConverges(const test::BbsFixture& bbs, const Reference& ref,
                                   const std::string& what) {
  test::FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  const test::RunResult result = test::RunInProcess(host);
  EXPECT_EQ(result.exitStatus, 0) << what << ": clean run after it: " << result.output;
  EXPECT_EQ(test::ReadFile(bbs.Data()).value_or("<missing>"), ref.newData)
      << what << ": TALVERIN.DAT after a clean run";
  EXPECT_EQ(test::ReadFile(bbs.Backup()).value_or("<missing>"), ref.newBackup)
      << what << ": TALVERIN.BAK after a clean run";
  EXPECT_FALSE(test::Exists(bbs.Work())) << what << ": work file left after a clean run";
  EXPECT_TRUE(host.OpenHandles().empty()) << what << ": clean run left handles open";
}

}  // namespace tlv::faults
