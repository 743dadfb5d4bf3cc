// ostsave LINK PORT SLOT FILENAME: writes one single save file onto the memory card in a
// slot (the suite's save file, or a .mcs or .psv single save). The file is checked, the slot's
// directory is printed, and a card file bearing the save's name is kept on the PC and removed
// (a card that holds several of that name is refused: a card keeps one save per name). The
// save data goes to the firmware, which creates the card file with the blocks it grants, and
// the card is read back to confirm it holds the save, once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cardlist.hpp"
#include "cardread.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/formats/save_file.hpp"
#include "ost/formats/single_save.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/standard_dirs.hpp"
#include "ost/platform/system.hpp"

using namespace ost::link;
namespace savefile = ost::savefile;

namespace {

constexpr std::string_view kUsage =
    "\r\n機能:\r\n    ostrelで個別セーブデータファイルを送信\r\n\r\n書式:\r\n"
    "    ostsave <link> <port> <slot> <filename>\r\n\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
    "        slot        転送先スロット\r\n"
    "                        0: SLOT1\r\n"
    "                        1: SLOT2\r\n"
    "        filename    転送元ファイル名\r\n\r\n"
    "用例:\r\n    ostsave 3 3BC 0 SAVEDATA.M00\r\n\r\n"
    "備考:\r\n    強制終了は'A'キー\r\n    上書きは各自で注意\r\n";

constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link},
    {"port", ArgumentKind::port},
    {"slot", ArgumentKind::slot},
    {"filename", ArgumentKind::text},
};

struct CheckedSave {
  std::string name;
  std::vector<std::uint8_t> data;  // the save data: whole blocks after the 54-byte header
};

void note(const std::string& line) {
  ost::platform::out_flush();
  ost::platform::err_text(line + "\n");
}

// A .mcs or .psv single save: read whole (they are small) and taken apart by the shared
// reader; a damaged one is refused with what is wrong.
CheckedSave check_other_single_save(const std::string& path, std::uint64_t size) {
  auto refuse = [&](const std::string& why) { refuse_file(path, "not a save file: " + why); };
  if (size > ost::singlesave::kMaxFileSize)
    refuse(std::to_string(size) + " bytes, more than any single save holds");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const auto n = tool_file().seek(0, ost::platform::File::Whence::begin)
                     ? tool_file().read_full(bytes)
                     : std::nullopt;
  if (!n || *n != bytes.size()) refuse("it cannot be read");
  auto parsed = ost::singlesave::parse(bytes);
  if (!parsed.format) refuse(parsed.problem);
  return {std::move(parsed.save.name), std::move(parsed.save.data)};
}

// The file checks before the link is used: 128 to 122934 bytes, a save name that ends
// inside the 54-byte header and is not empty, "SC" (either case per letter) at the start of
// the save data, and save data of whole 8192-byte blocks. A refused file gets one line
// saying what is wrong after the file message.
CheckedSave check_save_file(const std::string& path) {
  auto refuse = [&](const std::string& why) { refuse_file(path, "not a save file: " + why); };
  const auto size = tool_file().size();
  if (!size) refuse("its size cannot be read");
  std::array<std::uint8_t, savefile::kHeadSize> head{};
  std::size_t got = 0;
  if (*size >= savefile::kHeadSize) {
    const auto n = tool_file().read_full(head);
    if (!n) refuse("it cannot be read");
    got = *n;
  }
  const auto form = ost::singlesave::recognise(std::span(head).first(got), *size);
  if (form && *form != ost::singlesave::Format::save_file)
    return check_other_single_save(path, *size);
  const auto check = savefile::check_head(std::span(head).first(got), *size);
  if (check.problem != savefile::HeadProblem::none)
    refuse(savefile::describe(check.problem, *size));
  CheckedSave save{check.name, std::vector<std::uint8_t>(check.blocks * savefile::kBlockSize)};
  const auto n = tool_file().seek(savefile::kHeaderSize, ost::platform::File::Whence::begin)
                     ? tool_file().read_full(save.data)
                     : std::nullopt;
  if (!n || *n != save.data.size()) refuse("it cannot be read");
  return save;
}

// A name beside the new save file for keeping the card's old save: "NAME.old.M00", then
// "NAME.old2.M00" and so on (the extension stays last, so the copy is a save file to the
// eye and to the launcher's filters too).
std::string keep_name(const std::string& save_path, unsigned n) {
  const auto sep = save_path.find_last_of(ost::platform::kWindows ? "/\\" : "/");
  const std::size_t base = sep == std::string::npos ? 0 : sep + 1;
  auto dot = save_path.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = save_path.size();
  const std::string tag = n == 1 ? ".old" : ".old" + std::to_string(n);
  return save_path.substr(0, dot) + tag + save_path.substr(dot);
}

// Writes the card's old save as a single save file beside the new one, never over an
// existing file: written whole under a .part name, then moved to a name that is free.
// Returns the name, or nothing when it could not be kept.
std::optional<std::string> keep_old_save(const std::string& save_path, const std::string& name,
                                         const std::vector<std::uint8_t>& data) {
  const auto header = savefile::make_header(name);
  if (!header) return std::nullopt;
  std::vector<std::uint8_t> bytes(header->size() + data.size());
  std::copy(header->begin(), header->end(), bytes.begin());
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header->size()));
  for (unsigned n = 1; n <= 999; ++n) {
    const std::string target = keep_name(save_path, n);
    const std::string part = target + ".part";
    if (ost::platform::path_exists(target) || ost::platform::path_exists(part)) continue;
    if (!ost::platform::write_whole_file(part, bytes)) {
      (void)ost::platform::remove_file(part);
      return std::nullopt;
    }
    if (ost::platform::move_file(part, target)) return target;
    (void)ost::platform::remove_file(part);  // the name was taken meanwhile: try the next
  }
  return std::nullopt;
}

// Ends a run that the card's state refuses before anything was removed or written: the mode
// is left and the run ends as a control failure saying why.
[[noreturn]] void refuse_on_card(const std::string& why) {
  report_result(leave_mode());
  fail_with_result(RESULT_CONTROL_FAILED, why);
}

std::string slot_name(std::uint8_t slot) {
  return "SLOT" + std::to_string(slot + 1);
}

// Before the card file that bears the save's name is removed: the card is read (verified),
// the file is found in it at the listing's position, and it is kept on the PC. Refuses
// before anything is removed when the new save cannot fit once the old one is gone, or the
// old one cannot be kept whole. Returns where the old save is kept.
std::string prepare_replacement(std::uint8_t slot, std::uint32_t position, const CheckedSave& save,
                                const std::string& save_path) {
  std::vector<std::uint8_t> image(kCardImageSize);
  report_result(ost::cardlist::read_card_image(slot, image));
  const auto files = ost::cardimage::files(image);
  const std::string where = "the card in " + slot_name(slot);
  if (position >= files.size() || files[position].name != save.name)
    refuse_on_card(where + " does not show '" + save.name + "' at position " +
                   std::to_string(position) + " as its directory did; nothing was removed");
  const auto& old = files[position];
  if (!old.chain_complete)
    refuse_on_card(where + " holds '" + save.name +
                   "' with broken block links, so it cannot be kept; nothing was removed");
  const std::size_t needed = save.data.size() / savefile::kBlockSize;
  const unsigned free = ost::cardimage::free_blocks(image);
  if (free + old.blocks.size() < needed)
    refuse_on_card(where + " has " + std::to_string(free) + " free blocks and the old '" +
                   save.name + "' holds " + std::to_string(old.blocks.size()) +
                   ": the new save needs " + std::to_string(needed) + "; nothing was removed");
  const auto kept = keep_old_save(save_path, save.name, ost::cardimage::contents(image, old));
  if (!kept) {
    report_result(leave_mode());
    report_file_failure("the old '" + save.name + "' on " + where +
                        " could not be written beside '" + save_path + "'; nothing was removed");
  }
  note("The old '" + save.name + "' on " + where + " is kept in '" + *kept + "'.");
  return *kept;
}

// After the write, the card is read back (verified): it must hold exactly one file of the
// save's name, with exactly the save data. A second one means the old save was not removed
// (the directory read before the write may have come from the other slot, whose command
// carries no checksum). Anything else is a failure, never a success.
void confirm_write(std::uint8_t slot, const CheckedSave& save, const std::string& kept) {
  std::vector<std::uint8_t> image(kCardImageSize);
  report_result(ost::cardlist::read_card_image(slot, image));
  const auto files = ost::cardimage::files(image);
  std::vector<const ost::cardimage::CardFile*> found;
  for (const auto& f : files)
    if (f.name == save.name) found.push_back(&f);
  const std::string old = kept.empty() ? "" : " (the old save is kept in '" + kept + "')";
  const std::string where = "the card in " + slot_name(slot);
  auto holds_save = [&](const ost::cardimage::CardFile& f) {
    return f.chain_complete && ost::cardimage::contents(image, f) == save.data;
  };
  if (found.empty()) {
    report_result(leave_mode());
    fail_with_result(RESULT_CONTROL_FAILED,
                     where + " holds no '" + save.name + "' after the write" + old);
  }
  if (found.size() > 1) {
    const auto equal =
        std::count_if(found.begin(), found.end(), [&](const auto* f) { return holds_save(*f); });
    const std::string removed =
        kept.empty() ? "; the directory read before the write showed none, so nothing was "
                       "removed or kept on the PC (that read may have come from the other slot: "
                       "its command's slot may have been garbled on the way)"
                     : "; the old one was to be removed and is still there" + old;
    report_result(leave_mode());
    fail_with_result(RESULT_CHECKSUM_MISMATCH,
                     where + " now holds " + std::to_string(found.size()) + " saves named '" +
                         save.name + "', " + std::to_string(equal) +
                         " of them equal to the one sent" + removed +
                         ". Copy the card with ostmem and delete the one you do not want with "
                         "ostcard delete, then write the card back");
  }
  if (!holds_save(*found.front())) {
    report_result(leave_mode());
    fail_with_result(RESULT_CHECKSUM_MISMATCH,
                     where + " does not hold '" + save.name + "' as it was sent" + old);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTSAVE.EXE for ostrel 24/10/10", kArguments, kUsage};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const auto slot = static_cast<std::uint8_t>(args[2]);
  const std::string path = argv[4];

  open_input_file_or_exit(path);
  const CheckedSave save = check_save_file(path);

  connect_link(link, port);
  report_result(enter_mode(1));
  std::uint32_t match = 0;
  std::vector<std::string> names;
  report_result(ost::cardlist::list_card_directory(slot, save.name, &match, &names));
  // A card keeps one save per name: one that already holds several of this name is left as
  // it is (which of them the new save should replace is the user's choice).
  const auto same_name = std::count(names.begin(), names.end(), save.name);
  if (same_name > 1) {
    refuse_on_card("the card in " + slot_name(slot) + " already holds " +
                   std::to_string(same_name) + " saves named '" + save.name +
                   "'; nothing was removed or written. Copy the card with ostmem, delete the ones "
                   "you do not want with ostcard delete, write the card back, then run ostsave "
                   "again");
  }
  std::string kept;
  if (match != 0) {
    // The removal command carries the position in one byte. A position beyond it could
    // only name another file, so nothing is removed and the run ends as a control failure.
    if (match - 1 > 0xFF) {
      fail_with_result(RESULT_CONTROL_FAILED,
                       "'" + save.name + "' is file " + std::to_string(match - 1) +
                           " of the card's directory, more than the removal command can name; "
                           "nothing was removed");
    }
    kept = prepare_replacement(slot, match - 1, save, path);
    report_result(remove_card_file(slot, static_cast<std::uint8_t>(match - 1)));
  }

  const auto* name = reinterpret_cast<const std::uint8_t*>(save.name.data());
  std::uint32_t capacity = 0;
  report_result(begin_card_file_write(slot, std::span(name, save.name.size()),
                                      static_cast<std::uint32_t>(save.data.size()), &capacity));

  print_progress_ruler();
  Progress progress{0, capacity};
  // Exactly the capacity goes out, as the protocol wants; a capacity other than the save's
  // size shows in the read-back below.
  for (std::uint32_t i = 0; i < capacity; ++i) {
    report_result(send_body_byte(i < save.data.size() ? save.data[i] : 0));
    advance_progress(progress);
  }
  end_progress_line();
  report_result(end_card_file_write());

  if (capacity == 0) {
    // No block was granted (the card is full, for one): the save was not written. The
    // firmware got its whole protocol; the mode is left and the run reports the failure.
    report_result(leave_mode());
    fail_with_result(RESULT_CONTROL_FAILED,
                     "the console granted no blocks for '" + save.name + "': nothing was written" +
                         (kept.empty() ? "" : " (the old save is kept in '" + kept + "')"));
  }
  confirm_write(slot, save, kept);
  finish_tool();
}
