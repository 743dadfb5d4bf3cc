// The memory card commands and the directory listing against a scripted CommsLink console:
// the exact bytes the PC sends, how many it receives, the closings, and what the listing
// prints and matches for whatever records a console sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlist.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/system.hpp"
#include "port_fixture.hpp"
#include "stdout_capture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace ost::link;

// A CommsLink console that is always ready and answers the given bytes, one per exchange
// (0xEE once they run out). Every byte the PC puts on the data lines is recorded.
class Console {
 public:
  explicit Console(Bytes answers) {
    select_link(LINK_COMMSLINK);
    answers.push_back(0xEE);
    port_.script(2, {0x00});
    port_.script(0, answers);
  }
  Bytes sent() const {
    Bytes out;
    for (const auto& a : port_.log())
      if (a.kind == 'W' && a.offset == 0) out.push_back(a.value);
    return out;
  }
  std::size_t exchanges() const { return sent().size(); }

 private:
  ost::test::ScriptedPort port_;
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The console's answers to a greeting and to the command byte.
const Bytes kGreeted = {0x64, 0x6F, 0x00};

TEST(CardCommands, CommandBytesOnTheWire) {
  {
    Console c(cat({kGreeted, {0x00, 0x12, 0x34}}));
    std::uint16_t count = 0;
    ASSERT_EQ(begin_card_directory(1, &count), RESULT_OK);
    EXPECT_EQ(count, 0x1234);
    EXPECT_EQ(transfer_size(), 0x1234u);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C, 0x17, 0x01, 0x00, 0x00}));
  }
  {
    Console c(kGreeted);
    ASSERT_EQ(begin_card_download(1, 0, kCardImageSize), RESULT_OK);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C, 0x14, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}));
  }
  {
    Console c(kGreeted);
    ASSERT_EQ(begin_card_upload(0, 0x0102, 0x03040506), RESULT_OK);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C, 0x15, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  }
  {
    Console c(kGreeted);
    ASSERT_EQ(remove_card_file(1, 7), RESULT_OK);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C, 0x1A, 0x01, 0x07, 0x00, 0x00}));
  }
  {
    // Name bytes, their zero, the length; a block count of 3 asks for 24576 bytes.
    Console c(cat({kGreeted, Bytes(10, 0x00), {0x03}}));
    const Bytes name = {'T', 'E', 'S', 'T'};
    std::uint32_t capacity = 0;
    ASSERT_EQ(begin_card_file_write(0, name, 0x5FFF, &capacity), RESULT_OK);
    EXPECT_EQ(capacity, 24576u);
    EXPECT_EQ(transfer_size(), 24576u);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C, 0x19, 0x00, 'T', 'E', 'S', 'T', 0x00, 0x00, 0x00, 0x5F,
                               0xFF, 0x00}));
  }
}

TEST(CardCommands, BeginResetsTheChecksumOnlyWhenEverythingMoved) {
  {
    Console c(cat({kGreeted, {0x00, 0x00, 0x01}}));
    add_to_checksum(0x55);
    ASSERT_EQ(begin_card_directory(0, nullptr), RESULT_OK);
    EXPECT_EQ(transfer_checksum(), 0);
  }
  {
    Console c({0x64, 0x78});  // wrong second greeting answer
    reset_transfer_checksum();
    add_to_checksum(0x55);
    EXPECT_EQ(begin_card_download(0, 0, kCardImageSize), RESULT_COMM_FAILED);
    EXPECT_EQ(transfer_checksum(), 0x55);
    EXPECT_EQ(c.sent(), (Bytes{0x43, 0x4C}));  // no command byte
  }
}

// Sets up a transfer's state as its begin operation leaves it.
void transfer_state(std::uint32_t size, std::uint16_t checksum) {
  set_transfer_size(size);
  reset_transfer_checksum();
  for (unsigned left = checksum; left != 0;) {
    const unsigned b = left > 0xFF ? 0xFF : left;
    add_to_checksum(static_cast<std::uint8_t>(b));
    left -= b;
  }
}

TEST(CardCommands, Closings) {
  struct Case {
    const char* what;
    Result (*end)();
    std::uint32_t size;  // transfer size left by the begin operation
    Bytes answers;
    Result expected;
    Bytes sent;  // what the PC puts on the line (receives send 0x00)
  };
  const Case cases[] = {
      {"directory, sums agree",
       end_card_directory,
       2,
       {0x12, 0x34, 0xAA, 0xBB},
       RESULT_OK,
       {0, 0, 0, 0}},
      {"directory, sums differ: nothing more moves",
       end_card_directory,
       2,
       {0x12, 0x35},
       RESULT_CHECKSUM_MISMATCH,
       {0, 0}},
      {"directory without records: no checksum",
       end_card_directory,
       0,
       {0x99, 0x99},
       RESULT_OK,
       {0, 0}},
      {"download, sums agree", end_card_download, 0, {0x12, 0x34, 0, 0}, RESULT_OK, {0, 0, 0, 0}},
      {"download, low byte differs",
       end_card_download,
       0,
       {0x12, 0x00},
       RESULT_CHECKSUM_MISMATCH,
       {0, 0}},
      {"upload: our sum, then two bytes",
       end_card_upload,
       0,
       {0, 0, 0x01, 0x02},
       RESULT_OK,
       {0x12, 0x34, 0, 0}},
      {"file write with capacity",
       end_card_file_write,
       8192,
       {0, 0, 0x01, 0x02},
       RESULT_OK,
       {0x12, 0x34, 0, 0}},
      {"file write without capacity: no sum",
       end_card_file_write,
       0,
       {0x01, 0x02},
       RESULT_OK,
       {0, 0}},
  };
  for (const Case& c : cases) {
    Console console(c.answers);
    transfer_state(c.size, 0x1234);
    ASSERT_EQ(transfer_checksum(), 0x1234);
    EXPECT_EQ(c.end(), c.expected) << c.what;
    EXPECT_EQ(console.sent(), c.sent) << c.what;
  }
}

// ---- The directory listing ----------------------------------------------------------------

Bytes record(const std::string& name, const std::string& caption) {
  Bytes r(128, 0);
  r[0] = 0x51;
  std::copy(name.begin(), name.end(), r.begin() + 10);
  std::copy(caption.begin(), caption.end(), r.begin() + 36);
  return r;
}

// The console's side of a directory read: greeting, count, records, sum (when there are
// records) with `sum_delta` added, two trailing bytes.
Bytes directory(const std::vector<Bytes>& records, int sum_delta = 0) {
  Bytes out = kGreeted;
  out.push_back(0x00);  // the slot's exchange
  out.push_back(static_cast<std::uint8_t>(records.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(records.size()));
  std::uint16_t sum = 0;
  for (const auto& r : records) {
    out.insert(out.end(), r.begin(), r.end());
    for (auto b : r)
      sum = static_cast<std::uint16_t>(sum + b);
  }
  if (!records.empty()) {
    sum = static_cast<std::uint16_t>(sum + sum_delta);
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    out.push_back(static_cast<std::uint8_t>(sum));
  }
  out.push_back(0x00);
  out.push_back(0x0F);
  return out;
}

const std::string kDashes(72, '-');

struct Listing {
  Result result;
  std::uint32_t match;
  std::string output;
  std::size_t exchanges;
};

Listing list(const Bytes& console_bytes, std::uint8_t slot, const char* save_name) {
  Console c(console_bytes);
  std::uint32_t match = 99;
  ost::test::StdoutCapture out;
  const Result r = save_name != nullptr
                       ? ost::cardlist::list_card_directory(slot, save_name, &match)
                       : ost::cardlist::list_card_directory(slot);
  return {r, match, out.take(), c.exchanges()};
}

TEST(CardDirectoryListing, EmptyCardPrintsTheHeadAndReadsOnlyTheTrailingBytes) {
  const Listing l = list(directory({}), 1, "SAVE");
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.output, kDashes + "\r\n SLOT2\r\n" + kDashes + "\r\n");
  EXPECT_EQ(l.match, 0u);
  EXPECT_EQ(l.exchanges, 3u + 1 + 2 + 2);  // greeting+command, slot, count, trailing bytes
}

TEST(CardDirectoryListing, LinesAndTheLastExactMatch) {
  const std::vector<Bytes> records = {
      record("SAVE", "\x83\x65\x83\x58\x83\x67"),  // テスト in Shift-JIS
      record("save", "lower case"),
      record("SAVE", "second"),
      record("SAVEX", ""),
  };
  const Listing l = list(directory(records), 0, "SAVE");
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.match, 3u);
  // The caption as this process shows console text: in its locale's encoding on POSIX (its
  // own bytes where the locale cannot show it), unchanged on a Windows pipe.
  const std::string sjis = "\x83\x65\x83\x58\x83\x67";
  const std::string caption =
      ost::platform::kWindows ? sjis : ost::platform::shift_jis_to_locale_text(sjis).value_or(sjis);
  EXPECT_EQ(l.output, kDashes + "\r\n SLOT1\r\n" + kDashes + "\r\n[00] SAVE\r\n - " + caption +
                          "\r\n"
                          "[01] save\r\n - lower case\r\n"
                          "[02] SAVE\r\n - second\r\n"
                          "[03] SAVEX\r\n - \r\n");
  EXPECT_EQ(list(directory(records), 0, "Save").match, 0u);
  EXPECT_EQ(list(directory(records), 0, "save").match, 2u);
}

TEST(CardDirectoryListing, TextsWithoutAZeroStopAtTheRecordsEnd) {
  Bytes r(128, 'N');
  r[35] = 0;             // the name runs from 10 to 34; the caption from 36 to the record's end
  Bytes full(128, 'Z');  // no zero at all: the name fills the record and never matches
  const std::string name_of_full(118, 'Z');
  const Listing l = list(directory({r, full}), 0, name_of_full.c_str());
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.match, 0u);
  EXPECT_EQ(l.output, kDashes + "\r\n SLOT1\r\n" + kDashes + "\r\n[00] " + std::string(25, 'N') +
                          "\r\n - " + std::string(92, 'N') + "\r\n[01] " + name_of_full +
                          "\r\n - " + std::string(92, 'Z') + "\r\n");
}

TEST(CardDirectoryListing, ChecksumMismatchAfterEveryRecordIsPrinted) {
  const Listing l = list(directory({record("A", "a"), record("B", "b")}, 1), 0, nullptr);
  EXPECT_EQ(l.result, RESULT_CHECKSUM_MISMATCH);
  EXPECT_NE(l.output.find("[01] B\r\n - b\r\n"), std::string::npos);
  EXPECT_EQ(l.exchanges, 3u + 1 + 2 + 256 + 2);  // the trailing bytes are not read
}

TEST(CardDirectoryListing, ManyRecordsPassThroughOneBuffer) {
  std::vector<Bytes> records(300, record("F", "c"));
  records[299] = record("LAST", "");
  const Listing l = list(directory(records), 0, "LAST");
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.match, 300u);
  EXPECT_NE(l.output.find("[09] F\r\n - c\r\n[10] F\r\n"), std::string::npos);
  EXPECT_NE(l.output.find("[299] LAST\r\n"), std::string::npos);
}

}  // namespace
