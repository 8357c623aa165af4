// TInetUpdateThread against the local update server through WinINet's proxy
// setting: success, every server fault, cancels, a superseded run, user_date.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "client/database/Database.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateHttp.h"
#include "client/database/UpdateList.h"
#include "client/database/UpdateNotices.h"
#include "shared/WinHandle.h"
#include "testbed/harness/UpdateRunSuite.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {
namespace {

using namespace std::chrono_literals;

const std::string kOldDatabase = "the database before the run";
// The data folder after a run that put a database in place.
const std::vector<std::wstring> kUpdatedNames{L"database.db", L"database.db.sig"};

class UpdateRunTest : public UpdateRunSuite {
 protected:

  // A short time limit, so a server that goes silent ends a test quickly.
  TInetUpdateThread::Target Target(const std::wstring& folder) const {
    return {folder, &CheckTestDatabase, std::chrono::milliseconds(2000)};
  }
  // Runs one update with the list URL for `userDate` to its end.
  RunRecord RunToEnd(const std::wstring& folder, double userDate = 2.75) {
    UpdateRun run(UpdateListUrl(UserDateText(userDate)), Target(folder));
    run.Start();
    EXPECT_TRUE(PumpUntilNoRun(*app_));
    return run.Record();
  }
  bool RequestedAfter(const std::string& name) const {
    bool seen = false;
    for (const std::string& line : server_.Requests()) {
      if (seen) return true;
      seen = line.find("/" + name + " ") != std::string::npos;
    }
    return false;
  }
};

// The notices through the application's real hand-over: the worker queues
// lines and progress while the main thread handles nothing (it never waits for
// the window), and the end of the run, a waited hand-over that the system runs
// before posted messages, still comes after every earlier line.
TEST_F(UpdateRunTest, NoticesNeverHoldUpTheWorkerAndTheEndComesLast) {
  std::vector<std::wstring> seen;  // main thread only
  const DWORD mainThread = ::GetCurrentThreadId();
  int offMainThread = 0;
  const auto record = [&](std::wstring event) {
    if (::GetCurrentThreadId() != mainThread) ++offMainThread;
    seen.push_back(std::move(event));
  };
  UpdateNotices::Hooks hooks{
      [&](const std::wstring& text) { record(L"line:" + text); },
      [&](const std::wstring& text, int32_t p, int32_t m) {
        record(L"progress:" + text + L":" + std::to_wstring(p) + L"/" + std::to_wstring(m));
      },
      [&](bool n, bool f) { record(L"finished:" + std::to_wstring(n) + L"," + std::to_wstring(f)); }, {}, {}};
  std::atomic<int> stage = 0;
  std::thread worker([&] {
    UpdateNotices notices(
        hooks, [](std::function<void()> fn) { return ui::Application::Post(std::move(fn)); },
        [](const std::function<void()>& fn) { return ui::Application::HandOver(fn); }, [] { return true; });
    for (int i = 0; i < 20; ++i) notices.StatusLine(L"line " + std::to_wstring(i));
    for (int i = 1; i <= 500; ++i) notices.Progress(L"f", i, 500);
    notices.StatusLine(L"Disconnected.");
    stage = 1;
    while (stage != 2) ::Sleep(1);
    notices.Finished(false, false);
    stage = 3;
  });
  while (stage != 1) ::Sleep(1);  // no message handled meanwhile
  EXPECT_TRUE(seen.empty());
  stage = 2;
  // The end's hand-over waits beside the posted drain before the main thread
  // handles anything, so the system offers it first.
  while (!(HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) ::Sleep(1);
  EXPECT_TRUE(PumpUntil(*app_, [&] { return stage == 3; }, 10s));
  worker.join();
  std::vector<std::wstring> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(L"line:line " + std::to_wstring(i));
  expected.insert(expected.end(), {L"progress:f:500/500", L"line:Disconnected.", L"finished:0,0"});
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(offMainThread, 0);
}

TEST_F(UpdateRunTest, TwoEntriesAreFetchedAndTheLastReplacesTheDatabase) {
  const std::string a = TestDatabase('A', 100'000), b = TestDatabase('B', 300'000);
  server_.SetList("a|b|");
  server_.SetFile("a", a);
  server_.SetFile("b", b);
  DataFolderScope data(kOldDatabase);

  const RunRecord record = RunToEnd(data.Path());

  ASSERT_EQ(record.finished.size(), 1u);
  EXPECT_EQ(record.finished[0], std::make_pair(false, false));
  EXPECT_TRUE(data.Database() == b) << "database.db is not b";
  EXPECT_EQ(data.Signature(), server_.File("b.sig")) << "database.db.sig is not b's";
  EXPECT_EQ(data.Names(), kUpdatedNames);
  EXPECT_EQ(record.offMainThread, 0);

  // Each file's signature from the same place, before the file.
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_NE(requests[0].find("/update41.php?elem=&user_date=2.75 HTTP/1."), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("http://update.velmora.example"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("http://update.velmora.example:80/a.sig HTTP"), std::string::npos) << requests[1];
  EXPECT_NE(requests[2].find("http://update.velmora.example:80/a HTTP"), std::string::npos) << requests[2];
  EXPECT_NE(requests[3].find("http://update.velmora.example:80/b.sig HTTP"), std::string::npos) << requests[3];
  EXPECT_NE(requests[4].find("http://update.velmora.example:80/b HTTP"), std::string::npos) << requests[4];

  auto has = [&](const std::wstring& text) {
    return std::count(record.lines.begin(), record.lines.end(), text) > 0;
  };
  for (const wchar_t* line :
       {L"Resolving hostname update.velmora.example...", L"Connecting to update.velmora.example...",
        L"Connected.", L"Disconnecting...", L"Disconnected."}) {
    EXPECT_TRUE(has(line)) << "no status line " << Narrow(line);
  }
  ASSERT_FALSE(record.progress.empty());
  // The bar shows the whole run: the first of two entries fills at most half
  // of it, and only the last transfer's end fills it.
  const auto& last = record.progress.back();
  EXPECT_EQ(last.text, L"Downloading file b...");
  EXPECT_EQ(last.position, kRunProgressMax);
  EXPECT_EQ(last.maximum, kRunProgressMax);
  int32_t before = 0;
  for (const auto& p : record.progress) {
    // The list request's progress names no file.
    EXPECT_TRUE(p.text == L"Downloading file ..." || p.text == L"Downloading file a..." ||
                p.text == L"Downloading file b..." || p.text == L"Downloading file a.sig..." ||
                p.text == L"Downloading file b.sig...")
        << Narrow(p.text);
    EXPECT_EQ(p.maximum, kRunProgressMax);
    EXPECT_GE(p.position, before) << "the bar went back at " << Narrow(p.text);
    before = p.position;
    const bool first = p.text == L"Downloading file a..." || p.text == L"Downloading file a.sig...";
    if (first) {
      // Half the bar after the list's small share.
      EXPECT_LE(p.position * 100, p.maximum * 52) << "the first of two files filled the bar past half";
    }
    if (p.text == L"Downloading file b.sig...") {
      EXPECT_GE(p.position * 2, p.maximum);
    }
  }
  EXPECT_GT(std::count_if(record.progress.begin(), record.progress.end(),
                          [](const auto& p) { return p.text == L"Downloading file a..."; }),
            0);
}

TEST_F(UpdateRunTest, AnEmptyListFetchesNothingAndSaysSo) {
  server_.SetList("");
  DataFolderScope data(kOldDatabase);
  const RunRecord record = RunToEnd(data.Path());
  ASSERT_EQ(record.finished.size(), 1u);
  EXPECT_EQ(record.finished[0], std::make_pair(true, false));
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Every fault of the server or its list fails the run and leaves the data folder as it was.
TEST_F(UpdateRunTest, EveryServerFaultFailsTheRunAndLeavesTheDatabase) {
  const struct {
    const char* what;
    std::string list, faults;
  } cases[] = {
      {"list 404", "a|b|", "update41.php 404"},
      {"list 500", "a|b|", "update41.php 500"},
      {"list is a portal page", "a|b|", "update41.php portal"},
      {"list cut short", "a|b|", "update41.php cut:2"},
      {"names with traversal", "a|b|", "update41.php list-traversal"},
      {"absolute path", "a|C:\\Windows\\evil.exe|", ""},
      {"device name", "a|CON|", ""},
      {"empty entry", "a||b", ""},
      {"names the database itself", "a|database.db|", ""},
      {"binary list", std::string("a\0b", 3), ""},
      {"file is a portal page", "a|b|", "b portal"},
      {"file cut after 1000 bytes", "a|b|", "b cut:1000"},
      {"file shorter than its Content-Length", "a|b|", "b long:100"},
      {"file reset mid-body", "a|b|", "b reset:20000"},
      {"file 404", "a|b|", "b 404"},
      {"file 500", "a|b|", "a 500"},
      {"file server goes silent", "a|b|", "b stall:10"},
      {"file missing on the server", "a|missing|", ""},
      {"file is no database", "a|junk|", ""},
  };
  server_.SetFile("a", TestDatabase('A', 50'000));
  server_.SetFile("b", TestDatabase('B', 80'000));
  server_.SetFile("junk", std::string(40'000, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetList(c.list);
    server_.SetFaults(c.faults);
    DataFolderScope data(kOldDatabase);
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    for (const auto& f : record.finished) EXPECT_EQ(f, std::make_pair(false, true));
    EXPECT_LE(record.finished.size(), 2u);
    EXPECT_EQ(data.Database(), kOldDatabase);
    EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
  }
}

// A download goes in only with a signature of a trusted key over exactly its
// bytes and a version newer than the installed one; the signature follows it
// as database.db.sig. Anything else fails the run before any file moves.
TEST_F(UpdateRunTest, OnlyASignedNewerDownloadGoesInAndItsSignatureFollows) {
  enum class End { Updated, Latest, Refused };
  const struct {
    const char* what;
    std::string list, faults;
    End end;
  } cases[] = {
      {"signed and newer", "a|", "", End::Updated},
      {"no signature", "a|", "a.sig sig-missing", End::Refused},
      {"signature request fails", "a|", "a.sig 500", End::Refused},
      {"a web page for a signature", "a|", "a.sig portal", End::Refused},
      {"signature cut short", "a|", "a.sig cut:64", End::Refused},
      {"forged signature", "a|", "a.sig sig-forged", End::Refused},
      {"another key under the same id", "a|", "a.sig sig-other-key", End::Refused},
      {"signature of other bytes", "a|", "a.sig sig-wrong-hash", End::Refused},
      {"one bit of the file changed", "a|", "a flip:500", End::Refused},
      {"file longer than signed", "a|", "a same:longer", End::Refused},
      {"older than installed", "a|", "a.sig sig-older", End::Refused},
      {"older than the entry before it", "a|b|", "", End::Refused},
      {"the installed version", "same|", "", End::Latest},
  };
  const std::string a = TestDatabase('A', 20'000);
  const std::string installed = "the installed database";
  const uint64_t installedVersion = NextTestVersion();
  server_.SetFile("b", TestDatabase('B', 20'000));  // older than a, newer than installed
  server_.SetFile("a", a);
  server_.SetSignatureFaults("a", a, installedVersion - 1);
  server_.SetUnsignedFile("longer", a + "x");
  server_.SetUnsignedFile("same", installed);
  server_.SetUnsignedFile("same.sig", SignTestDatabase(installed, installedVersion));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetList(c.list);
    server_.SetFaults(c.faults);
    DataFolderScope data(installed);
    const std::string signature = SignTestDatabase(installed, installedVersion);
    data.Write(L"database.db.sig", signature);
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    EXPECT_LE(record.finished.size(), c.end == End::Refused ? 2u : 1u);
    for (const auto& f : record.finished)
      EXPECT_EQ(f, std::make_pair(c.end == End::Latest, c.end == End::Refused));
    if (c.end == End::Updated) {
      EXPECT_TRUE(data.Database() == a);
      EXPECT_EQ(data.Signature(), server_.File("a.sig"));
      EXPECT_EQ(data.Names(), kUpdatedNames);
    } else {
      EXPECT_EQ(data.Database(), installed);
      EXPECT_EQ(data.Signature(), signature);
      EXPECT_EQ(data.Names(), kUpdatedNames);
    }
  }
}

// A run cut short between moving its database and moving its signature: the
// next run's start completes the move when the staged signature signs
// database.db, and removes a staged signature that signs something else.
TEST_F(UpdateRunTest, TheNextRunCompletesOrRemovesASignatureLeftStaged) {
  server_.SetList("");
  const std::string moved = TestDatabase('M', 5000);
  const uint64_t version = NextTestVersion();
  const std::string oldSignature = SignTestDatabase(kOldDatabase, version - 1);
  {
    DataFolderScope data(moved);
    data.Write(L"database.db.sig", oldSignature);
    data.Write(L"database.db.sig-new", SignTestDatabase(moved, version));
    EXPECT_EQ(RunToEnd(data.Path()).finished.back(), std::make_pair(true, false));
    EXPECT_EQ(data.Signature(), SignTestDatabase(moved, version));
    EXPECT_EQ(data.Names(), kUpdatedNames);
  }
  {
    DataFolderScope data(kOldDatabase);  // the run was cut before its database moved
    data.Write(L"database.db.sig", oldSignature);
    data.Write(L"database.db.sig-new", SignTestDatabase(moved, version));
    EXPECT_EQ(RunToEnd(data.Path()).finished.back(), std::make_pair(true, false));
    EXPECT_EQ(data.Signature(), oldSignature);
    EXPECT_EQ(data.Names(), kUpdatedNames);
  }
}

TEST_F(UpdateRunTest, ALocalFileThatCannotBeCreatedFailsTheRun) {
  server_.SetList("a|");
  server_.SetFile("a", TestDatabase('A', 1000));
  DataFolderScope data(kOldDatabase);
  const RunRecord record = RunToEnd(data.Path() + L"no such folder\\");
  ASSERT_FALSE(record.finished.empty());
  EXPECT_EQ(record.finished.back(), std::make_pair(false, true));
  EXPECT_EQ(data.Database(), kOldDatabase);
}

TEST_F(UpdateRunTest, AReplaceThatFailsFailsTheRunAndKeepsTheDatabase) {
  server_.SetList("a|");
  server_.SetFile("a", TestDatabase('A', 1000));
  DataFolderScope data(kOldDatabase);
  // A reader that does not share deletion holds the file longer than the retry lasts.
  UniqueHandle reader(::CreateFileW((data.Path() + L"database.db").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader);
  const RunRecord record = RunToEnd(data.Path());
  reader.reset();
  ASSERT_EQ(record.finished.size(), 1u);
  EXPECT_EQ(record.finished[0], std::make_pair(false, true));
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
}

TEST_F(UpdateRunTest, ACancelDuringASlowTransferStopsTheRunWithoutANotice) {
  const std::string b = TestDatabase('B', 400'000);
  server_.SetList("a|b|c|");
  server_.SetFile("a", TestDatabase('A', 1000));
  server_.SetFile("b", b);
  server_.SetFile("c", TestDatabase('C', 1000));
  server_.SetFaults("b drip:4096:20\n");
  DataFolderScope data(kOldDatabase);

  UpdateRun run(UpdateListUrl(L"2.75"), Target(data.Path()));
  ULONGLONG cancelledAt = 0;
  run.Start([&](const RunRecord::Progress& p) {
    // 20,000 bytes into b, the second of three entries.
    if (p.text == L"Downloading file b..." && p.position > RunProgress(1, 3, false, 20'000, 400'000) && !cancelledAt) {
      run.CancelFlag() = true;
      cancelledAt = ::GetTickCount64();
    }
  });
  ASSERT_TRUE(PumpUntilNoRun(*app_));
  ASSERT_NE(cancelledAt, 0u) << "the transfer of b was never under way";
  EXPECT_LT(::GetTickCount64() - cancelledAt, 2000u) << "the run went on after the cancel";
  EXPECT_TRUE(run.Record().finished.empty());
  EXPECT_FALSE(RequestedAfter("b")) << "a request reached the server after the cancel";
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
}

TEST_F(UpdateRunTest, ACancelEndsARequestThatWaitsForAServerThatSendsNothing) {
  server_.SetList("a|");
  server_.SetFile("a", TestDatabase('A', 10'000));
  server_.SetFaults("a stall:20\n");
  DataFolderScope data(kOldDatabase);

  UpdateRun run(UpdateListUrl(L"2.75"), Target(data.Path()));
  run.Start();
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return server_.Requests().size() == 3; }, 10s));
  std::this_thread::sleep_for(300ms);
  run.CancelFlag() = true;
  const ULONGLONG cancelledAt = ::GetTickCount64();
  ASSERT_TRUE(PumpUntilNoRun(*app_, 5s));
  // At once where closing the handle ends the read, else at the time limit.
  EXPECT_LT(::GetTickCount64() - cancelledAt, 3500u);
  EXPECT_TRUE(run.Record().finished.empty());
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
}

TEST_F(UpdateRunTest, ANewRunWaitsForTheOldOneAndTheOldOneDeliversNothing) {
  const std::string a = TestDatabase('A', 10'000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  server_.SetFaults("a stall:20\n");
  DataFolderScope data(kOldDatabase);

  UpdateRun first(UpdateListUrl(L"2.75"), Target(data.Path()));
  first.Start();
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return server_.Requests().size() == 3; }, 10s));
  server_.SetFaults("");
  // The window was hidden and shown again, and Next pressed: the old run's
  // flag says "go on" all the while, yet the new run supersedes it.
  UpdateRun second(UpdateListUrl(L"2.75"), Target(data.Path()));
  second.Start();
  ASSERT_TRUE(PumpUntilNoRun(*app_, 10s));
  EXPECT_TRUE(first.Record().finished.empty());
  ASSERT_EQ(second.Record().finished.size(), 1u);
  EXPECT_EQ(second.Record().finished[0], std::make_pair(false, false));
  EXPECT_TRUE(data.Database() == a);
  EXPECT_EQ(data.Names(), kUpdatedNames);
}

// A server that sends a byte now and then is never silent long enough for the
// receive limit: the whole request's deadline ends it, and the next run is not held up.
// A byte every 50 ms, faster than the run looks at its cancel (100 ms), is
// ended at the deadline all the same.
TEST_F(UpdateRunTest, ATricklingServerIsEndedAtTheRequestDeadlineAndTheNextRunWorks) {
  for (const char* every : {"500", "50"}) {
    SCOPED_TRACE(std::string("a byte every ") + every + " ms");
    server_.ClearRequests();
    const std::string a = TestDatabase('A', 2000);
    server_.SetList("a|");
    server_.SetFile("a", a);
    server_.SetFaults(std::string("a trickle:") + every + "\n");
    DataFolderScope data(kOldDatabase);

    TInetUpdateThread::Target target = Target(data.Path());
    target.requestDeadline = 3s;
    UpdateRun stuck(UpdateListUrl(L"2.75"), target);
    stuck.Start();
    ASSERT_TRUE(PumpUntil(
        *app_, [&] { return server_.Requests().size() == 3; }, 10s));
    // The next run, started while the first waits for its bytes, supersedes it.
    ASSERT_TRUE(PumpUntil(
        *app_, [&] { return !stuck.Record().finished.empty(); }, 20s))
        << "the trickling request was never ended";
    EXPECT_EQ(stuck.Record().finished.back(), std::make_pair(false, true));
    ASSERT_TRUE(PumpUntilNoRun(*app_, 10s));
    EXPECT_EQ(data.Database(), kOldDatabase);
    EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});

    server_.SetFaults("");
    const RunRecord next = RunToEnd(data.Path());
    ASSERT_EQ(next.finished.size(), 1u);
    EXPECT_EQ(next.finished[0], std::make_pair(false, false));
    EXPECT_TRUE(data.Database() == a);
  }
}

// A cancel ends a request that waits between two trickled bytes at once, its
// connection is closed after the next byte, and a new run starts right away.
TEST_F(UpdateRunTest, ACancelDuringATrickleEndsTheRunAtOnceAndANewRunStartsRightAway) {
  const std::string a = TestDatabase('A', 2000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  server_.SetFaults("a trickle:1000\n");
  server_.ClearClosed();
  DataFolderScope data(kOldDatabase);

  UpdateRun stuck(UpdateListUrl(L"2.75"), Target(data.Path()));
  stuck.Start();
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return server_.Requests().size() == 3; }, 10s));
  std::this_thread::sleep_for(1500ms);  // a byte or two has come, the read waits for the next
  stuck.CancelFlag() = true;
  const ULONGLONG cancelledAt = ::GetTickCount64();
  ASSERT_TRUE(PumpUntilNoRun(*app_, 10s));
  EXPECT_LT(::GetTickCount64() - cancelledAt, 2000u) << "the run went on after the cancel";
  EXPECT_TRUE(stuck.Record().finished.empty());
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
  EXPECT_TRUE(PumpUntil(
      *app_, [&] { return server_.Closed().size() == 1; }, 3s))
      << "the trickling connection stays open";

  server_.SetFaults("");
  const RunRecord next = RunToEnd(data.Path());
  ASSERT_EQ(next.finished.size(), 1u);
  EXPECT_EQ(next.finished[0], std::make_pair(false, false));
  EXPECT_TRUE(data.Database() == a);
}

// A new run while an old one waits in a trickle supersedes it without waiting for the trickle.
TEST_F(UpdateRunTest, ANewRunSupersedesOneThatWaitsInATrickle) {
  const std::string a = TestDatabase('A', 2000), b = TestDatabase('B', 3000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  server_.SetFile("b", b);
  server_.SetFaults("a trickle:20000\n");
  DataFolderScope data(kOldDatabase);

  UpdateRun first(UpdateListUrl(L"2.75"), Target(data.Path()));
  first.Start();
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return server_.Requests().size() == 3; }, 10s));
  server_.SetList("b|");
  UpdateRun second(UpdateListUrl(L"2.75"), Target(data.Path()));
  second.Start();
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return !second.Record().finished.empty(); }, 8s))
      << "the new run waited for the trickle";
  EXPECT_TRUE(first.Record().finished.empty());
  EXPECT_EQ(second.Record().finished[0], std::make_pair(false, false));
  EXPECT_TRUE(data.Database() == b);
}

// Redirects: a few hops are followed, a loop or a redirect away from http fails the run.
TEST_F(UpdateRunTest, RedirectsAreFollowedAFewTimesToHttpOnly) {
  const std::string a = TestDatabase('A', 5000);
  server_.SetFile("a", a);
  const struct {
    const char* what;
    std::string list, faults;
    bool ok;
    std::size_t maxRequests;
  } cases[] = {
      {"list moved twice", "a|", "update41.php redirect:2", true, 5},
      {"file moved once", "a|", "a redirect:1", true, 4},
      {"list redirects to itself", "a|", "update41.php redirect-self", false, 6},
      {"file redirects to itself", "a|", "a redirect-self", false, 8},
      {"endless chain", "a|", "a redirect:1000", false, 8},
      {"to https", "a|", "a redirect-to:https://update.velmora.example/a", false, 3},
      {"to another scheme", "a|", "a redirect-to:ftp://update.velmora.example/a", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetList(c.list);
    server_.SetFaults(c.faults);
    server_.ClearRequests();
    DataFolderScope data(kOldDatabase);
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, !c.ok));
    EXPECT_LE(server_.Requests().size(), c.maxRequests);
    EXPECT_EQ(data.Names(), c.ok ? kUpdatedNames : std::vector<std::wstring>{L"database.db"});
    if (c.ok) {
      EXPECT_TRUE(data.Database() == a);
    } else {
      EXPECT_EQ(data.Database(), kOldDatabase);
    }
  }
}

// One run's entries and bytes are bounded: a list beyond the cap fetches
// nothing, files beyond the run's total fail the run.
TEST_F(UpdateRunTest, ARunBeyondItsEntryOrByteCapFailsAndLeavesTheDatabase) {
  std::string many;
  for (std::size_t i = 0; i <= kMaxListEntries; ++i) {
    const std::string name = "e" + std::to_string(i);
    server_.SetFile(name, TestDatabase('E', 3000));
    many += name + "|";
  }
  server_.SetList(many);
  {
    DataFolderScope data(kOldDatabase);
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_EQ(record.finished.size(), 1u);
    EXPECT_EQ(record.finished[0], std::make_pair(false, true));
    EXPECT_EQ(server_.Requests().size(), 1u) << "no file of a list beyond the cap is fetched";
    EXPECT_EQ(data.Database(), kOldDatabase);
  }
  // Three files of 3000 bytes against a run's total of 7000.
  server_.SetList("e0|e1|e2|");
  server_.ClearRequests();
  DataFolderScope data(kOldDatabase);
  TInetUpdateThread::Target target = Target(data.Path());
  target.maxRunBytes = 7000;
  UpdateRun run(UpdateListUrl(L"2.75"), target);
  run.Start();
  ASSERT_TRUE(PumpUntilNoRun(*app_));
  ASSERT_FALSE(run.Record().finished.empty());
  EXPECT_EQ(run.Record().finished.back(), std::make_pair(false, true));
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
}

// A hook that throws on the thread that reads the answer ends the request, not the program.
TEST_F(UpdateRunTest, AStatusHookThatThrowsOnTheReaderThreadIsCaught) {
  server_.SetList("a|");
  server_.SetFile("a", TestDatabase('A', 1000));
  DataFolderScope data(kOldDatabase);
  const DWORD runThread = ::GetCurrentThreadId();
  UpdateHttp http({.statusLine =
                       [&](const std::wstring&) {
                         if (::GetCurrentThreadId() != runThread) throw std::runtime_error("hook failed");
                       },
                   .queryCancel = [] { return false; },
                   .workBegin = {},
                   .work = {},
                   .workEnd = {}},
                  {.timeoutMs = 2000, .deadline = 5s});
  std::string body;
  const auto fault = http.Get({.url = UpdateListUrl(L"2.75"),
                               .maxBytes = 1000,
                               .maxBytesText = {},
                               .refuseHtml = false,
                               .sink = [&](std::span<const uint8_t> chunk) {
                                 body.append(chunk.begin(), chunk.end());
                                 return true;
                               }});
  EXPECT_EQ(fault, std::nullopt);
  EXPECT_EQ(body, "a|");
}

// WinINet's own errors and the socket's are logged with a text, never "".
TEST(InternetErrorText, EveryCodeHasAText) {
  for (DWORD code : {12002ul, 12007ul, 12029ul, 12030ul, 12031ul, 12152ul, 10060ul, 10054ul}) {
    const std::wstring text = InternetErrorText(code);
    EXPECT_EQ(text.find(L"\"\""), std::wstring::npos) << Narrow(text);
    EXPECT_EQ(text.rfind(L"Error #" + std::to_wstring(code) + L" \"", 0), 0u) << Narrow(text);
  }
}

// Real database files, made with velmdb: the loader's own check decides what
// may replace database.db.
TEST_F(UpdateRunTest, DownloadsAreCheckedAsTheLoaderReadsThemBeforeTheyReplaceTheDatabase) {
  const std::wstring files = server_.FilesFolder();
  auto velmdb = [&](const std::wstring& args) {
    DWORD code = 1;
    const std::string out = RunHelper(L"velmdb.exe", args, &code);
    ASSERT_EQ(code, 0u) << out;
  };
  const std::wstring description = files + L"two-tables.txt";
  server_.SetFile("two-tables.txt", "table Threats\ncolumn Name\nvalue Worm.Win32.Rimo.a\ntable Empty\n");
  velmdb(L"generate 200 \"" + files + L"a.db\" --seed 1");
  velmdb(L"generate 300 \"" + files + L"b.db\" --seed 2");
  velmdb(L"build \"" + description + L"\" \"" + files + L"other-key.db\" --pass \"not the product's\"");
  velmdb(L"bomb \"" + files + L"bomb.db\"");
  server_.SetFile("traversal.txt", "table T\nrecord ..\\..\\evil.exe x\n");
  velmdb(L"build \"" + files + L"traversal.txt\" \"" + files + L"traversal.db\"");
  // Signed like any download, each newer than the one before it in a list.
  for (const char* name : {"a.db", "other-key.db", "bomb.db", "traversal.db", "b.db"})
    server_.SetFile(name, server_.File(name));
  const TInetUpdateThread::Target target{
      {},
      [](std::span<const uint8_t> bytes) { return CheckDatabaseBytes(bytes); },
      std::chrono::milliseconds(5000)};

  const struct {
    const char* list;
    bool ok;
  } cases[] = {
      {"a.db|other-key.db|", false},
      {"a.db|bomb.db|", false},
      {"a.db|traversal.db|", false},
      {"a.db|b.db|", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    server_.SetList(c.list);
    DataFolderScope data(kOldDatabase);
    TInetUpdateThread::Target here = target;
    here.dataFolder = data.Path();
    UpdateRun run(UpdateListUrl(L"2.75"), here);
    run.Start();
    ASSERT_TRUE(PumpUntilNoRun(*app_, 60s));
    ASSERT_FALSE(run.Record().finished.empty());
    EXPECT_EQ(run.Record().finished.back(), std::make_pair(false, !c.ok));
    EXPECT_EQ(data.Names(), c.ok ? kUpdatedNames : std::vector<std::wstring>{L"database.db"});
    if (c.ok) {
      EXPECT_TRUE(data.Database() == server_.File("b.db")) << "database.db is not b.db";
    } else {
      EXPECT_EQ(data.Database(), kOldDatabase);
    }
  }
}

// user_date carries the locale's decimal separator unencoded; the system reads
// the regional values once per process, so a helper process formats it.
TEST_F(UpdateRunTest, UserDateCarriesTheLocalesDecimalSeparator) {
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, KEY_READ | KEY_WRITE, &key),
      ERROR_SUCCESS);
  wchar_t old[16] = {};
  DWORD size = sizeof(old) - sizeof(wchar_t);
  const bool hadOld = ::RegQueryValueExW(key, L"sDecimal", nullptr, nullptr, reinterpret_cast<BYTE*>(old),
                                         &size) == ERROR_SUCCESS;
  ::RegSetValueExW(key, L"sDecimal", 0, REG_SZ, reinterpret_cast<const BYTE*>(L","), 2 * sizeof(wchar_t));
  const std::string text = RunHelper(L"update_win_test.exe", L"--user-date 2.75");
  if (hadOld) {
    ::RegSetValueExW(key, L"sDecimal", 0, REG_SZ, reinterpret_cast<const BYTE*>(old),
                     static_cast<DWORD>((wcslen(old) + 1) * sizeof(wchar_t)));
  } else {
    ::RegDeleteValueW(key, L"sDecimal");
  }
  ::RegCloseKey(key);
  EXPECT_EQ(text, "http://update.velmora.example/update41.php?elem=&user_date=2,75");
}

}  // namespace
}  // namespace velm::test
