// The table of failures: the README's table is the table's own, and the facts of a link
// failure name the step, the adapter and port, and what went wrong. The README's list of
// adapters is the adapter table's.
#include <gtest/gtest.h>

#include <string>

#include "files.hpp"
#include "ost/link/failures.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/system.hpp"

namespace {

using namespace ost::link;

TEST(Failures, ReadmeHoldsTheTable) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "the README is checked by the Linux build, where its path is known";
  const std::string text = ost::test::read_text(OST_README_PATH);
  ASSERT_FALSE(text.empty()) << OST_README_PATH;
  const std::string table = failure_table_markdown();
  EXPECT_NE(text.find(table), std::string::npos)
      << "README.md must hold the table of failures as made from the code:\n"
      << table;
}

// The README's row of the link argument lists the adapter table.
TEST(Adapters, ReadmeListsTheTable) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "the README is checked by the Linux build, where its path is known";
  const std::string text = ost::test::read_text(OST_README_PATH);
  ASSERT_FALSE(text.empty()) << OST_README_PATH;
  std::string row = "| `link` | ";
  for (const AdapterInfo& a : kAdapters)
    row += (a.number == 0 ? "" : ", ") + std::to_string(a.number) + " " + std::string(a.name);
  row += " |\n";
  EXPECT_NE(text.find(row), std::string::npos) << "README.md must hold the row\n" << row;
}

TEST(Failures, EveryRowIsComplete) {
  for (const FailureRow& row : failure_table()) {
    SCOPED_TRACE(row.meaning);
    EXPECT_FALSE(failure_message(row).empty());
    EXPECT_FALSE(row.meaning.empty());
    EXPECT_TRUE(failure_remedy(row).ends_with(".")) << failure_remedy(row);
    EXPECT_EQ(&failure_row(row.failure), &row);
  }
  // The result codes map onto the rows with their own exit status (a control failure and
  // any unknown code: 4).
  for (Result r : {RESULT_ABORTED, RESULT_COMM_FAILED, RESULT_CHECKSUM_MISMATCH})
    EXPECT_EQ(failure_row(failure_of_result(r)).exit_status, r);
  EXPECT_EQ(failure_row(failure_of_result(RESULT_CONTROL_FAILED)).exit_status, 4);
  EXPECT_EQ(failure_row(failure_of_result(9)).exit_status, 4);
  EXPECT_EQ(failure_row(Failure::aborted).key_wait, KeyWait::none);
  // The port library's message names the library the platform loads.
  EXPECT_EQ(failure_message(failure_row(Failure::port_library)),
            ost::platform::kWindows ? "inpout32.dll not found" : "libinpout32.so not found");
}

TEST(Failures, LinkFactsNameStepPlaceAndWhatWentWrong) {
  select_link(LINK_FREEWING);
  set_link_port(0x3BC);
  struct Case {
    LinkRecord record;
    Result result;
    const char* facts;
  };
  LinkRecord greeting{LinkStep::greeting, 0x01, 1, true};
  greeting.fault = LinkFault::wrong_byte;
  greeting.expected = 0x64;
  greeting.received = 0x00;
  LinkRecord refused{LinkStep::command, 0x01, 6, true};
  refused.fault = LinkFault::status;
  refused.received = 0x01;
  LinkRecord long_sum{LinkStep::closing, 0x14, 1, true, 131072};
  long_sum.fault = LinkFault::checksum;
  long_sum.console_sum = 0x1234;
  long_sum.pc_sum = 0x1235;
  LinkRecord short_sum{LinkStep::closing, 0x15, 0, true};
  short_sum.fault = LinkFault::checksum;
  short_sum.console_sum = 0x34;
  short_sum.pc_sum = 0x35;
  short_sum.short_sum = true;
  LinkRecord silent{LinkStep::body, 0x11, 2, true, 40};
  silent.fault = LinkFault::silent;
  silent.silent_seconds = 60;
  const LinkRecord aborted{LinkStep::body, 0x17, 6, true, 7};
  for (const Case& c : {
           Case{greeting, RESULT_COMM_FAILED,
                "the greeting of command 0x01 (entering firmware mode 1) on FreeWing at port "
                "0x3BC got 0x00 where 0x64 ('d') was due"},
           Case{refused, RESULT_CONTROL_FAILED,
                "the console refused command 0x01 (entering firmware mode 6) on FreeWing at port "
                "0x3BC with status 0x01"},
           Case{long_sum, RESULT_CHECKSUM_MISMATCH,
                "the closing of command 0x14 (card download) on FreeWing at port 0x3BC: the "
                "console's checksum is 0x1234, the PC's is 0x1235"},
           Case{short_sum, RESULT_CHECKSUM_MISMATCH,
                "the closing of command 0x15 (memory download) on FreeWing at port 0x3BC: the "
                "console's checksum is 0x34, the low 8 bits of the PC's are 0x35"},
           Case{silent, RESULT_COMM_FAILED,
                "the body of command 0x11 (video memory download) after 40 bytes on FreeWing at "
                "port 0x3BC got no answer for 60 s, and without a terminal no A can end the wait "
                "(OST_LINK_TIMEOUT sets the time in seconds)"},
           Case{aborted, RESULT_ABORTED,
                "stopped with the A key during the body of command 0x17 (in-game memory "
                "download) after 7 bytes on FreeWing at port 0x3BC"},
       }) {
    EXPECT_EQ(link_failure_facts(c.result, c.record), c.facts);
  }
  select_link(LINK_COMMSLINK);
  set_link_port(0x320);
}

TEST(Failures, ExplanationLineIsProgramFactsRemedyAndWhatWasKept) {
  set_program_name("ostram");
  const std::string remedy(failure_remedy(failure_row(Failure::file_failed)));
  EXPECT_EQ(explanation_line(Failure::file_failed, "cannot create 'dump.bin': Permission denied"),
            "ostram: cannot create 'dump.bin': Permission denied. " + remedy + "\n");
  EXPECT_EQ(explanation_line(Failure::file_failed, "cannot write 'x': No space left on device",
                             kept_download_message(12, "x")),
            "ostram: cannot write 'x': No space left on device. " + remedy + " " +
                kept_download_message(12, "x"));
  set_program_name("");
}

TEST(Failures, ProgramNameComesFromTheBanner) {
  EXPECT_EQ(program_name_of("OSTMEM.EXE for ostrel 24/10/10"), "ostmem");
  EXPECT_EQ(program_name_of("LINKCHECK for ostrel (test tool)"), "linkcheck");
}

}  // namespace
