// The session layer against the virtual console in process: every operation both ways with
// its progress, the failures with the table's lines, the queue (order, cancel before it runs)
// and cancelling a running transfer.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "card_fixture.hpp"
#include "files.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/session/card_checks.hpp"
#include "ost/session/session.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::session;
using ost::link::VramRect;
using ost::test::Bytes;
using ost::test::InProcessConsole;
using ost::test::seeded_bytes;
using ost::test::TempDir;
namespace cards = ost::test::cards;

// The progress an operation reported.
struct Seen {
  // Guards reports while progress arrives. The tests read reports without it, so they may do so
  // only after run has returned.
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  // The returned function keeps a pointer to this object, so a Seen must outlive the operation it
  // is passed to.
  Work::ProgressFn fn() {
    return [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard lock(mutex);
      reports.emplace_back(done, total);
    };
  }
};

// A test that needs a card or memory contents writes the files into state_dir before calling this,
// so that they are there when the console is built.
InProcessConsole console_for(const std::string& adapter, const std::string& state_dir = {}) {
  return InProcessConsole(InProcessConsole::settings(adapter, 0, 0), state_dir);
}

// The parse result is dereferenced unchecked, so adapter must be a name that parse_adapter
// accepts.
LinkSettings link_of(const std::string& adapter) {
  return {static_cast<std::uint8_t>(*ost::vconsole::parse_adapter(adapter)), 0x378};
}

// Each write is followed by a read of the same place and a comparison, so an operation is judged
// by what the console holds and not only by its result.
TEST(SessionOperations, EveryOperationGoesBothWaysWithItsProgress) {
  for (const std::string adapter : {"commslink", "xlink"}) {
    SCOPED_TRACE(adapter);
    TempDir dir;
    const Bytes card = cards::card_with({{"BESLES-00000ONE", "ONE", 2}});
    // This image is what the directory and the first card read below must return for card 1. Card
    // 0 gets no file here and is filled later by write_card.
    ost::test::write_bytes(dir.file("card1.mcr"), card);
    auto console = console_for(adapter, dir.path());
    Session session(link_of(adapter));

    // Each block of test data here has its own seed, so bytes left over from another operation do
    // not pass for the expected ones.
    const Bytes memory = seeded_bytes(0x10000, 1);
    Seen seen;
    ASSERT_TRUE(session
                    .run(
                        "memory upload",
                        [&](Work& w) {
                          return write_memory(MemoryMode::before_game, 0x80010000, memory, w);
                        },
                        seen.fn())
                    .ok());
    // From the start to the end, never backwards, at least every KiB.
    ASSERT_GE(seen.reports.size(), 0x10000u / Work::kProgressStep);
    // The size assertion above has to stop the test first if too few reports came, since front and
    // back need a vector that is not empty.
    EXPECT_EQ(seen.reports.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{0x10000}));
    EXPECT_EQ(seen.reports.back(), std::make_pair(std::uint64_t{0x10000}, std::uint64_t{0x10000}));
    for (std::size_t i = 1; i < seen.reports.size(); ++i)
      EXPECT_GE(seen.reports[i].first, seen.reports[i - 1].first);

    for (MemoryMode mode : {MemoryMode::before_game, MemoryMode::in_game}) {
      // A new buffer for each mode, so the second download cannot pass on bytes the first one
      // left.
      Bytes back(memory.size());
      const Outcome o = session.run(
          "memory download", [&](Work& w) { return read_memory(mode, 0x80010000, back, w); });
      EXPECT_TRUE(o.ok()) << o.line;
      EXPECT_EQ(back, memory);
    }

    // 40 by 30 pixels of two bytes each make 2400 bytes, the size of both the upload and the
    // download buffer.
    const VramRect rect{16, 8, 40, 30};
    const Bytes pixels = seeded_bytes(40 * 30 * 2, 2);
    EXPECT_TRUE(
        session.run("vram upload", [&](Work& w) { return write_vram(rect, pixels, w); }).ok());
    Bytes shown(pixels.size());
    EXPECT_TRUE(
        session.run("vram download", [&](Work& w) { return read_vram(rect, shown, w); }).ok());
    EXPECT_EQ(shown, pixels);

    const Bytes list = seeded_bytes(300, 3);
    EXPECT_TRUE(
        session.run("cheat upload", [&](Work& w) { return write_cheat_list(list, w); }).ok());
    // Starts empty, unlike the buffers above: the read itself must give it the list's length, here
    // 300 bytes.
    std::vector<std::uint8_t> got;
    EXPECT_TRUE(
        session.run("cheat download", [&](Work& w) { return read_cheat_list(got, w); }).ok());
    EXPECT_EQ(got, list);

    std::vector<std::vector<std::uint8_t>> records;
    EXPECT_TRUE(
        session.run("directory", [&](Work& w) { return read_card_directory(1, records, w); }).ok());
    EXPECT_EQ(directory_names(records), std::vector<std::string>{"BESLES-00000ONE"});
    // The caller provides the full image size. The same buffer serves card 0 below, where the
    // second read must replace all that differs from card 1.
    Bytes image(ost::link::kCardImageSize);
    EXPECT_TRUE(session.run("card read", [&](Work& w) { return read_card(1, image, w); }).ok());
    EXPECT_EQ(image, card);
    const Bytes other = cards::card_with({{"BESLES-00000TWO", "TWO", 1}});
    EXPECT_TRUE(session.run("card write", [&](Work& w) { return write_card(0, other, w); }).ok());
    EXPECT_TRUE(session.run("card read", [&](Work& w) { return read_card(0, image, w); }).ok());
    EXPECT_EQ(image, other);
    EXPECT_TRUE(session.run("probe", [](Work& w) { return probe(w); }).ok());
  }
}

// Each kind of failure ends the operation with its result and the table's line: the facts
// of this run and what to do.
TEST(SessionOperations, FailuresCarryTheirLine) {
  struct Case {
    const char* what;
    std::string setting;
    ost::link::Result result;
    std::string facts;   // the start of the line
    std::string remedy;  // and in it
  };
  const std::vector<Case> cases = {
      {"mode refused", "fault.mode_status=1", ost::link::RESULT_CONTROL_FAILED,
       "the console refused command 0x01", "Check that the console shows the firmware menu"},
      {"wrong greeting", "fault.greeting1=65", ost::link::RESULT_COMM_FAILED, "the greeting",
       "Check that the console is on"},
      {"garbled body", "fault.memory_checksum=1", ost::link::RESULT_CHECKSUM_MISMATCH,
       "the closing of command 0x15", "Check the cable and its plugs"},
      // The address flipped on the way: the confirmation reads the right place again.
      {"garbled address", "fault.flip_slot=11", ost::link::RESULT_CHECKSUM_MISMATCH,
       "reading the console's memory at", "Check the cable and its plugs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = InProcessConsole::settings("commslink", 0, 0);
    // Splits at the equals sign: "fault.flip_slot=11" sets fault.flip_slot to 11. Without the
    // sign, both substr calls would yield the whole text.
    const auto eq = c.setting.find('=');
    settings.set(c.setting.substr(0, eq), c.setting.substr(eq + 1));
    // Memory of a pattern, so that another address holds other bytes.
    TempDir dir;
    ost::test::write_bytes(dir.file("ram.bin"), seeded_bytes(0x200000, 5));
    InProcessConsole console(settings, dir.path());
    // Console and session are made anew for each case, so one fault cannot affect the next.
    Session session(link_of("commslink"));
    Bytes out(0x1000);
    const Outcome o = session.run("memory download", [&](Work& w) {
      return read_memory(MemoryMode::before_game, 0x80010000, out, w);
    });
    EXPECT_EQ(o.result, c.result);
    // Searching backwards from position 0 can match only there, so this checks that the line
    // begins with the facts.
    EXPECT_EQ(o.line.rfind(c.facts, 0), 0u) << o.line;
    EXPECT_NE(o.line.find(c.remedy), std::string::npos) << o.line;
  }
}

TEST(SessionQueue, OneJobAtATimeInOrderAndACancelledOneNeverRuns) {
  auto console = console_for("commslink");
  Session session(link_of("commslink"));
  // Holds the first job in its body until the test lets go, so the queue can be examined and
  // changed while nothing moves.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> ran;
  std::mutex ran_mutex;
  auto job = [&](const std::string& name) {
    // The name is copied because the parameter ends when job returns; the rest is captured by
    // reference and lives as long as the test.
    return [&, name](Work&) {
      // Waits before taking the mutex, so the lock is not held while the job is blocked.
      if (name == "first") released.wait();
      std::lock_guard lock(ran_mutex);
      ran.push_back(name);
      return Outcome{};
    };
  };
  // Sized beforehand, so each callback assigns only its own element and the vector never
  // reallocates.
  std::vector<Outcome> outcomes(3);
  const auto first =
      session.submit("first", job("first"), {}, [&](const Outcome& o) { outcomes[0] = o; });
  const auto second =
      session.submit("second", job("second"), {}, [&](const Outcome& o) { outcomes[1] = o; });
  session.submit("third", job("third"), {}, [&](const Outcome& o) { outcomes[2] = o; });
  // The first holds the link; the others wait, in order.
  for (int i = 0; i < 10000 && (session.jobs().empty() || !session.jobs()[0].running); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The running job stays in the list at the front, hence three entries and not two. The wait
  // above gives up after 10000 sleeps of 1 ms, and the checks here then fail instead of hanging.
  auto jobs = session.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].id, first);
  EXPECT_TRUE(jobs[0].running);
  EXPECT_EQ(jobs[1].name, "second");
  EXPECT_FALSE(jobs[1].running);
  // Must come before the release, while the job is still waiting. The second call finds nothing
  // left to cancel and returns false.
  EXPECT_TRUE(session.cancel(second));
  EXPECT_FALSE(session.cancel(second));
  release.set_value();
  // The checks below read ran and outcomes without a lock, which needs every job and callback to
  // be finished.
  session.wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
  EXPECT_TRUE(outcomes[0].ok());
  // A job cancelled in the queue still gets its callback, with an aborted result, although its
  // body never ran.
  EXPECT_EQ(outcomes[1].result, ost::link::RESULT_ABORTED);
  EXPECT_TRUE(outcomes[2].ok());
  EXPECT_TRUE(session.jobs().empty());
}

// A running transfer stops soon after its cancel, as the A key stops a tool, and says so.
TEST(SessionQueue, CancelStopsARunningTransfer) {
  for (const std::string adapter : {"freewing", "xlink"}) {
    SCOPED_TRACE(adapter);
    auto console = console_for(adapter);
    Session session(link_of(adapter));
    // 1 MiB, sixteen times the 0x10000 bytes at which the cancel is made, so the transfer cannot
    // finish first.
    const Bytes memory = seeded_bytes(0x100000, 4);
    std::uint64_t last_done = 0;
    std::promise<Outcome> result;
    session.submit(
        "big upload",
        [&](Work& w) { return write_memory(MemoryMode::before_game, 0x80000000, memory, w); },
        [&](std::uint64_t done, std::uint64_t) {
          // Runs inside the session's own progress call, so jobs and cancel must be callable from
          // there. Reports after the first cancel may cancel again.
          last_done = done;
          // The running job, as a page's Cancel button names it.
          if (done >= 0x10000) session.cancel(session.jobs().front().id);
        },
        [&](const Outcome& o) { result.set_value(o); });
    // Blocks until the session delivers the outcome; only then is last_done read.
    const Outcome o = result.get_future().get();
    EXPECT_EQ(o.result, ost::link::RESULT_ABORTED);
    EXPECT_NE(o.line.find("'big upload' was cancelled"), std::string::npos) << o.line;
    // Allows up to two progress steps past the cancel: with steps of 1 KiB, the last report must
    // lie below 0x10800.
    EXPECT_LT(last_done, 0x10000u + 2 * Work::kProgressStep);
  }
}

}  // namespace
