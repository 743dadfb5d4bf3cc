// The real port library's parts that need no hardware: finding the port by its base address
// in a kernel tree, the translation of register accesses into ppdev calls, a failing ppdev
// call, the check of the kernel's I/O port list before raw I/O, and the message for a port
// that cannot be reached.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ost/port/parport.hpp"
#include "tool_runner.hpp"

namespace {

using ost::port::ParportEntry;

void add_parport(const std::string& root, const std::string& name, const std::string& contents) {
  std::filesystem::create_directories(root + "/" + name);
  std::ofstream(root + "/" + name + "/base-addr") << contents;
}

TEST(ParportLookup, FindsPortsByDecimalBaseWhateverTheirNumber) {
  ost::test::TempDir dir;
  add_parport(dir.path(), "parport0", "53264\t53272\n");  // a PCIe card at 0xD010
  add_parport(dir.path(), "parport1", "888\t1912\n");
  add_parport(dir.path(), "parport2", "garbage\n");
  add_parport(dir.path(), "parportX", "956\n");
  auto ports = ost::port::list_parports(dir.path());
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].number, 0);
  EXPECT_EQ(ports[0].base, 0xD010);
  EXPECT_EQ(ports[1].number, 1);
  EXPECT_EQ(ports[1].base, 0x378);

  struct Case {
    std::uint16_t port;
    int number;  // -1: none
  };
  for (Case c : {Case{0x378, 1}, Case{0x37A, 1}, Case{0x37B, -1}, Case{0x377, -1}, Case{0xD011, 0},
                 Case{0x3BC, -1}}) {
    auto found = ost::port::find_parport(c.port, ports);
    EXPECT_EQ(found ? found->number : -1, c.number) << std::hex << c.port;
  }
  EXPECT_TRUE(ost::port::list_parports(dir.file("missing")).empty());
}

// Records every ppdev call; data and status reads answer scripted values.
class RecordingOps final : public ost::port::PpdevOps {
 public:
  std::vector<std::string> calls;
  std::uint8_t data = 0x5A;
  std::uint8_t status = 0x87;
  std::uint8_t read_data() override {
    calls.push_back("RDATA");
    return data;
  }
  void write_data(std::uint8_t v) override { calls.push_back("WDATA " + std::to_string(v)); }
  std::uint8_t read_status() override {
    calls.push_back("RSTATUS");
    return status;
  }
  void write_control(std::uint8_t v) override { calls.push_back("WCONTROL " + std::to_string(v)); }
  void set_data_input(bool input) override {
    calls.push_back(std::string("DATADIR ") + (input ? "in" : "out"));
  }
};

TEST(RegisterTranslator, KeepsRawRegisterSemantics) {
  RecordingOps ops;
  ost::port::RegisterTranslator t(ops, 0x378);
  // Claiming leaves control at 0x0C; reads come from the shadow, not the kernel.
  EXPECT_EQ(t.read(0x37A), 0x0C);
  t.write(0x378, 0x43);
  EXPECT_EQ(t.read(0x379), 0x87);  // status exactly as the register holds it
  EXPECT_EQ(t.read(0x378), 0x5A);
  t.write(0x37A, 0x0D);
  t.write(0x37A, 0x2E);  // bit 5: data lines to input, then the low bits
  t.write(0x37A, 0x2E);  // no second direction call
  EXPECT_EQ(t.read(0x37A), 0x2E);
  t.write(0x37A, 0x0C);  // back to output
  t.write(0x379, 0xFF);  // the status register is read-only
  EXPECT_EQ(t.read(0x37B), 0xFF);
  const std::vector<std::string> expected = {"WDATA 67",    "RSTATUS",     "RDATA",
                                             "WCONTROL 13", "DATADIR in",  "WCONTROL 14",
                                             "WCONTROL 14", "DATADIR out", "WCONTROL 12"};
  EXPECT_EQ(ops.calls, expected);
}

// A stand-in for the system's ioctl: every call succeeds except the one asked to fail.
unsigned long g_failing_request = 0;
int g_failing_errno = 0;
int ioctl_failing_one(int, unsigned long request, void*) {
  if (request != g_failing_request) return 0;
  errno = g_failing_errno;
  return -1;
}

void say_exit_handlers_ran() {
  std::fputs("[exit handlers ran]\n", stderr);
}

TEST(PpdevFileDeathTest, AFailedCallIsReportedAndStopsTheLink) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    unsigned long request;
    const char* name;
    int error;
    const char* reason;
  };
  for (Case c : {Case{PPWDATA, "PPWDATA", EIO, "Input/output error"},
                 Case{PPRSTATUS, "PPRSTATUS", ENODEV, "No such device"},
                 Case{PPDATADIR, "PPDATADIR", EINVAL, "Invalid argument"}}) {
    SCOPED_TRACE(c.name);
    g_failing_request = c.request;
    g_failing_errno = c.error;
    // Every register access of a FreeWing byte; the failing call ends the process there with
    // status 2, through the exit handlers (which is how a tool's terminal is restored).
    EXPECT_EXIT(
        {
          std::atexit(say_exit_handlers_ran);
          ost::port::PpdevFile file(-1, 0x378, "/dev/parport0", ioctl_failing_one);
          ost::port::RegisterTranslator t(file, 0x378);
          t.write(0x378, 0x43);
          t.write(0x37A, 0x0D);
          t.write(0x37A, 0x0C);
          (void)t.read(0x379);
          t.write(0x378, 0xFF);
          t.write(0x37A, 0x2E);
          (void)t.read(0x378);
          t.write(0x37A, 0x0C);
          std::fputs("[no failure]\n", stderr);
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        std::string("port 0x378 \\(/dev/parport0\\): the ") + c.name + " call failed: " + c.reason +
            ".*\\[exit handlers ran\\]");
  }
}

// /proc/ioports as the kernel shows it to root, with a parallel port at 0x378, one on a PCIe
// card at 0xD010 and an unclaimed stretch of the first PCI window.
constexpr const char* kIoports =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0070-0077 : rtc0\n"
    "  0378-037a : parport0\n"
    "  037b-037f : parport0\n"
    "  03c0-03df : vga+\n"
    "  0778-077a : parport0\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  d000-dfff : PCI Bus 0000:03\n"
    "    d000-d007 : 0000:03:00.0\n"
    "    d010-d017 : 0000:03:00.0\n"
    "      d010-d012 : parport1\n"
    "this line is not a range\n";

TEST(RawIo, OnlyRangesFreeOfOtherDevicesArePoked) {
  const auto ranges = ost::port::parse_ioports(kIoports);
  ASSERT_EQ(ranges.size(), 14u);
  EXPECT_EQ(ranges[4].first, 0x378u);
  EXPECT_EQ(ranges[4].last, 0x37Au);
  EXPECT_EQ(ranges[4].name, "parport0");
  EXPECT_EQ(ranges[4].depth, 1u);
  EXPECT_EQ(ranges[13].depth, 3u);

  struct Case {
    std::uint16_t base;
    const char* refusal;  // nullptr: raw I/O may use it
  };
  for (Case c : {Case{0x378, nullptr}, Case{0xD010, nullptr},
                 Case{0x300, nullptr},   // free: a CommsLink card at its own address
                 Case{0x3BC, nullptr},   // free
                 Case{0x20, "'pic1'"},   // the interrupt controller
                 Case{0x1C, "'dma1'"},   // overlaps its last bytes
                 Case{0x3C0, "'vga+'"},  // another device
                 Case{0xCF8, "'PCI conf1'"},
                 Case{0xD000, "'0000:03:00.0'"}}) {  // a card's range without a port driver
    SCOPED_TRACE(c.base);
    const auto refusal = ost::port::raw_io_refusal(c.base, ranges);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }

  // A list that cannot show a range free refuses: unreadable, or addresses hidden.
  EXPECT_TRUE(ost::port::raw_io_refusal(0x300, {}));
  const auto hidden = ost::port::parse_ioports("0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n");
  ASSERT_EQ(hidden.size(), 2u);
  const auto refusal = ost::port::raw_io_refusal(0x300, hidden);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("shows no addresses"), std::string::npos) << *refusal;
}

TEST(OpenPort, UnreachablePortNamesPortReasonAndRemedy) {
  ost::test::TempDir dir;
  std::string error;
  // No kernel entries at all.
  EXPECT_EQ(ost::port::open_port(0x378, &error, dir.file("proc"), dir.file("dev"), false), nullptr);
  EXPECT_NE(error.find("port 0x378"), std::string::npos) << error;
  EXPECT_NE(error.find("modprobe parport_pc"), std::string::npos) << error;

  // A port elsewhere: the message tells where the kernel's ports are.
  add_parport(dir.file("proc"), "parport0", "956\n");
  EXPECT_EQ(ost::port::open_port(0x378, &error, dir.file("proc"), dir.file("dev"), false), nullptr);
  EXPECT_NE(error.find("parport0 at 0x3BC"), std::string::npos) << error;

  // The right port, but no ppdev device node.
  EXPECT_EQ(ost::port::open_port(0x3BC, &error, dir.file("proc"), dir.file("dev"), false), nullptr);
  EXPECT_NE(error.find("modprobe ppdev"), std::string::npos) << error;

  // A USB printer adapter is recognised and refused with the reason.
  std::filesystem::create_directories(dir.file("dev/usb"));
  std::ofstream(dir.file("dev/usb/lp0")) << "";
  EXPECT_EQ(ost::port::open_port(0x378, &error, dir.file("proc"), dir.file("dev"), false), nullptr);
  EXPECT_NE(error.find("USB printer adapter"), std::string::npos) << error;
}

}  // namespace
