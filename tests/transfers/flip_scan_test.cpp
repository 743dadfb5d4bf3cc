// The flip scan: every transfer tool runs against the virtual console once for each byte slot
// of the conversation's opening (the mode, the greeting, the command byte and its parameters)
// and for sampled slots of the body and of what follows it, with that one byte arriving with
// its low bit flipped (fault.flip_slot). Whatever the flip does, a run that ends with exit
// status 0 must have left the data where the user asked for it: the console holds exactly
// what was uploaded, and a download holds exactly what the console holds. Runs that fail
// are fine; a garbled transfer reported as done is not.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "card_fixture.hpp"
#include "files.hpp"
#include "ost/bytes.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/formats/save_file.hpp"
#include "ost/link/adapters.hpp"
#include "ost/vconsole/memcard.hpp"
#include "tool_runner.hpp"

namespace {

using ost::test::Bytes;
using ost::test::read_bytes;
using ost::test::RunOptions;
using ost::test::seeded_bytes;
using ost::test::TempDir;
using ost::test::write_bytes;
namespace cards = ost::test::cards;
namespace fs = std::filesystem;

constexpr std::uint32_t kRamBase = 0x80000000;
constexpr std::uint32_t kTarget = 0x80010000;  // where the memory transfers go
constexpr std::uint32_t kLength = 0x1000;      // long enough for spread samples
constexpr unsigned kVramX = 8, kVramY = 16, kVramW = 64, kVramH = 32;
const std::string kSaveName = "BESLES-00000FLIP";

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  if (at + n > b.size()) return {};
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The pixel bytes of the scan's rectangle in a VRAM state file (1024 x 512, two bytes a pixel).
Bytes vram_rect(const Bytes& vram) {
  Bytes out;
  for (unsigned row = 0; row < kVramH; ++row) {
    const std::size_t at = ((kVramY + row) * 1024u + kVramX) * 2u;
    const Bytes r = slice(vram, at, kVramW * 2u);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Bytes bmp(const Bytes& pixels) {
  Bytes out(54, 0);
  out[0] = 'B';
  out[1] = 'M';
  out.insert(out.end(), pixels.begin(), pixels.end());
  ost::put_le32(out, 2, static_cast<std::uint32_t>(out.size()));
  ost::put_le32(out, 10, 54);
  ost::put_le32(out, 14, 40);
  ost::put_le32(out, 18, kVramW);
  ost::put_le32(out, 22, kVramH);
  out[26] = 1;
  out[28] = 16;
  ost::put_le32(out, 34, static_cast<std::uint32_t>(pixels.size()));
  return out;
}

Bytes exe(const Bytes& program) {
  Bytes out(2048, 0);
  const std::string magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), out.begin());
  ost::put_le32(out, 0x18, kTarget);
  ost::put_le32(out, 0x1C, static_cast<std::uint32_t>(program.size()));
  out.insert(out.end(), program.begin(), program.end());
  return out;
}

// The files of a scan run: the console's state folder and the PC's files beside it.
struct ScanRun {
  std::string vc;
  std::string dir;
  std::string file(const std::string& name) const { return dir + "/" + name; }
  Bytes state(const std::string& name) const { return read_bytes(vc + "/" + name); }
};

// What a run must leave when it ends with 0; an empty text when it did.
using Check = std::function<std::string(const ScanRun&)>;

struct Operation {
  const char* name;
  const char* tool;
  std::vector<std::string> args;  // after link and port; "@name" is a file of the run
  Check check;
  bool body_unchecked = false;  // a download whose body bytes nothing repeats
};

std::string same(const Bytes& got, const Bytes& want, const std::string& what) {
  if (got == want) return {};
  return what + " differs (" + std::to_string(got.size()) + " bytes, " +
         std::to_string(want.size()) + " due)";
}

const Bytes kUpload = seeded_bytes(kLength, 11);
const Bytes kPixels = seeded_bytes(kVramW * kVramH * 2u, 12);
// A cheat code list of `games` games, each with one cheat of a few code lines: the upload
// accepts only a well-formed list.
Bytes cheat_list(unsigned games, unsigned seed) {
  const Bytes words = seeded_bytes(games * 3 * 8, seed);
  Bytes list;
  const auto text = [&](const std::string& t) {
    list.insert(list.end(), t.begin(), t.end());
    list.push_back(0x00);
  };
  for (unsigned g = 0; g < games; ++g) {
    text("GAME " + std::to_string(g));
    list.push_back(0x31);  // one cheat
    list.push_back(0x30);
    text("CHEAT " + std::to_string(g));
    list.push_back(0x33);  // three code lines
    list.push_back(g % 2 == 0 ? 0x31 : 0x30);
    while (list.size() % 4 != 0)
      list.push_back(0x00);
    list.insert(list.end(), words.begin() + g * 24, words.begin() + g * 24 + 24);
  }
  list.push_back(0xFF);
  return list;
}

const Bytes kCheats = cheat_list(24, 13);
const Bytes kSaveData = cards::save_data(ost::vconsole::kCardBlockSize, "NEW", 14);

Bytes ram_at(const ScanRun& r, std::uint32_t address, std::uint32_t n) {
  return slice(r.state("ram.bin"), address - kRamBase, n);
}

// A card that holds exactly one save of the scan's name, equal to what was sent, and the
// card's other saves as they were.
std::string one_new_save(const ScanRun& r) {
  const Bytes image = r.state("card0.mcr");
  unsigned named = 0, others = 0;
  for (const auto& f : ost::cardimage::files(image)) {
    if (f.name == kSaveName) {
      ++named;
      if (ost::cardimage::contents(image, f) != kSaveData)
        return "the card's '" + kSaveName + "' is not the new one";
    } else {
      ++others;
    }
  }
  if (named != 1) return "the card holds " + std::to_string(named) + " saves named " + kSaveName;
  if (others != 1) return "the card holds " + std::to_string(others) + " other saves, 1 due";
  return {};
}

std::vector<Operation> operations() {
  const std::string target = "10000";
  const std::string length = "1000";
  return {
      {"memory upload",
       "ostram",
       {"0", "1", "80010000", length, "@up.bin"},
       [](const ScanRun& r) { return same(ram_at(r, kTarget, kLength), kUpload, "memory"); }},
      {"memory download",
       "ostram",
       {"0", "0", "80010000", length, "@down.bin"},
       [](const ScanRun& r) {
         return same(read_bytes(r.file("down.bin")), ram_at(r, kTarget, kLength), "download");
       }},
      {"in-game upload",
       "ostram",
       {"1", "1", "80010000", length, "@up.bin"},
       [](const ScanRun& r) { return same(ram_at(r, kTarget, kLength), kUpload, "memory"); }},
      {"in-game download",
       "ostram",
       {"1", "0", "80010000", length, "@down.bin"},
       [](const ScanRun& r) {
         return same(read_bytes(r.file("down.bin")), ram_at(r, kTarget, kLength), "download");
       }},
      {"program upload",
       "ostrun",
       {"4", "10", "801FFF00", "0", "@prog.exe"},
       [](const ScanRun& r) { return same(ram_at(r, kTarget, kLength), kUpload, "program"); }},
      {"video memory upload",
       "ostvid",
       {"1", "8", "16", "64", "32", "@up.bmp"},
       [](const ScanRun& r) { return same(vram_rect(r.state("vram.bin")), kPixels, "rectangle"); }},
      {"video memory download",
       "ostvid",
       {"0", "8", "16", "64", "32", "@down.bmp"},
       [](const ScanRun& r) {
         return same(slice(read_bytes(r.file("down.bmp")), 54, kPixels.size()),
                     vram_rect(r.state("vram.bin")), "download");
       },
       true},
      {"card image upload",
       "ostmem",
       {"1", "0", "@card.mcr"},
       [](const ScanRun& r) {
         return same(r.state("card0.mcr"), read_bytes(r.file("card.mcr")), "card");
       }},
      {"card image download",
       "ostmem",
       {"0", "0", "@down.mcr"},
       [](const ScanRun& r) {
         return same(read_bytes(r.file("down.mcr")), r.state("card0.mcr"), "download");
       }},
      {"save write", "ostsave", {"0", "@save.bin"}, one_new_save},
      {"cheat list upload",
       "ostcheat",
       {"1", "@cheats.bin"},
       [](const ScanRun& r) { return same(r.state("cheats.bin"), kCheats, "cheat list"); }},
      {"cheat list download",
       "ostcheat",
       {"0", "@cheats.out"},
       [](const ScanRun& r) {
         return same(read_bytes(r.file("cheats.out")), r.state("cheats.bin"), "download");
       }},
  };
}

// One console per adapter, filled so that every wrong place holds other bytes than the
// right one: memory and video memory with patterns, two different cards, a cheat list.
void make_template(const std::string& vc, const std::string& adapter) {
  ost::test::init_console(vc, {"adapter=" + adapter, "latency=0"});
  write_bytes(vc + "/ram.bin", seeded_bytes(0x200000, 1));
  write_bytes(vc + "/vram.bin", seeded_bytes(1024 * 512 * 2, 2));
  write_bytes(vc + "/cheats.bin", cheat_list(20, 3));
  write_bytes(vc + "/card0.mcr", cards::card_with({{kSaveName, "OLD"}, {"BESLES-00000KEEP", "K"}}));
  write_bytes(vc + "/card1.mcr", cards::card_with({{"BESLES-00000SLOT2", "TWO"}}));
}

void make_files(const std::string& dir) {
  write_bytes(dir + "/up.bin", kUpload);
  write_bytes(dir + "/prog.exe", exe(kUpload));
  write_bytes(dir + "/up.bmp", bmp(kPixels));
  write_bytes(dir + "/cheats.bin", kCheats);
  write_bytes(dir + "/card.mcr", cards::card_with({{"BESLES-00000UP", "UP", 2}}));
  const auto header = ost::savefile::make_header(kSaveName);
  ASSERT_TRUE(header);
  Bytes save(header->begin(), header->end());
  save.insert(save.end(), kSaveData.begin(), kSaveData.end());
  write_bytes(dir + "/save.bin", save);
}

// The slots flipped: every slot of the opening, then samples of the body and of what comes
// after it (the closing and the confirmation's reads).
std::vector<unsigned> flipped_slots(bool body_too) {
  std::vector<unsigned> slots{0};  // 0: no flip, the run that must succeed
  for (unsigned s = 1; s <= 24; ++s)
    slots.push_back(s);
  if (body_too)
    for (unsigned s : {40u, 1500u, 4100u, 4125u, 4180u, 8220u, 131100u, 131150u})
      slots.push_back(s);
  return slots;
}

// One case for each adapter and operation, so that the cases run side by side.
struct ScanCase {
  std::size_t adapter;
  std::size_t operation;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << ost::link::kAdapters[c.adapter].name << ", " << operations()[c.operation].name;
}

class FlipScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FlipScan, NoGarbledTransferEndsAsDone) {
  const ost::link::AdapterInfo& adapter = ost::link::kAdapters[GetParam().adapter];
  const Operation op = operations()[GetParam().operation];
  TempDir root;
  const std::string tpl = root.file("template");
  make_template(tpl, std::string(adapter.setting));
  unsigned succeeded = 0;
  for (unsigned slot : flipped_slots(!op.body_unchecked)) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const ScanRun run{root.file("vc"), root.file("pc")};
    fs::remove_all(run.vc);
    fs::remove_all(run.dir);
    fs::copy(tpl, run.vc, fs::copy_options::recursive);
    fs::create_directories(run.dir);
    make_files(run.dir);
    if (slot != 0)
      std::ofstream(run.vc + "/settings", std::ios::app) << "fault.flip_slot = " << slot << "\n";
    std::vector<std::string> args{std::to_string(adapter.number), "378"};
    for (const std::string& a : op.args)
      args.push_back(a.starts_with("@") ? run.file(a.substr(1)) : a);
    RunOptions options;
    options.terminal = false;
    options.separate_error = true;
    options.env = {"OST_LINK_TIMEOUT=1"};
    const auto r = ost::test::run_with_console(run.vc, op.tool, args, options);
    // Without a flip the run succeeds and the check finds the data in place: the check and
    // the files are right, so the flipped runs' checks mean something.
    if (slot == 0) {
      ASSERT_EQ(r.exit_code, 0) << r.output << r.error;
    }
    if (r.exit_code != 0) continue;
    ++succeeded;
    EXPECT_EQ(op.check(run), "") << "exit 0 with the data not where it must be\n" << r.error;
  }
  RecordProperty("succeeded", static_cast<int>(succeeded));
}

// On Windows the scan runs on one adapter: the confirmations are the same code on every
// platform, every adapter is scanned on Linux, and a run under the emulator costs many times
// as much.
std::vector<ScanCase> all_cases() {
#ifdef _WIN32
  constexpr std::size_t adapters = 1;
#else
  constexpr std::size_t adapters = ost::link::kAdapters.size();
#endif
  std::vector<ScanCase> cases;
  for (std::size_t a = 0; a < adapters; ++a)
    for (std::size_t o = 0; o < operations().size(); ++o)
      cases.push_back({a, o});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FlipScan, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<ScanCase>& scan) {
                           std::string name =
                               std::string(ost::link::kAdapters[scan.param.adapter].name) + "_" +
                               operations()[scan.param.operation].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
