// The real port library's parts that need no hardware: finding the port by its base address
// in a kernel tree, the translation of register accesses into ppdev calls, and the message
// for a port that cannot be reached.
#include <gtest/gtest.h>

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
