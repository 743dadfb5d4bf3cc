// ostcard VERB ...: looks into and changes memory card image files on the PC, with no
// console: lists the saves, takes one out as a single save file or puts one in, deletes and
// brings back saves, formats, checks and repairs the directory, converts between the card
// image forms and writes a save's icon as a PNG. A changed card or any other output is
// written beside its target and put in place only when complete.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ost/formats/card_edit.hpp"
#include "ost/formats/card_icon.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/formats/png.hpp"
#include "ost/formats/single_save.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/output_file.hpp"
#include "ost/platform/standard_dirs.hpp"

namespace {

namespace ci = ost::cardimage;
namespace ss = ost::singlesave;
using ost::platform::OutputFile;

// Exit statuses, shared with the suite's other off-line programs: 0 done, 1 wrong arguments,
// 2 a file that cannot be read or written (or put in place), 4 a card, save or request refused
// for what it holds; `check` gives 4 when it finds damage that stays.
constexpr int kExitUsage = 1;
constexpr int kExitFile = 2;
constexpr int kExitRefused = 4;

// What went wrong, as one line for standard error, and the exit status it earns.
struct Problem {
  std::string text;
  // The default suits callees that only fill in text as a reason: a refusal needs no status of its
  // own, while file failures set kExitFile explicitly.
  int status = kExitRefused;
};

constexpr std::string_view kUsage =
    "usage: ostcard VERB ARGUMENTS...\n"
    "\n"
    "  list CARD [--json]        the saves, their slots, names, regions, blocks and titles\n"
    "  extract CARD SLOT OUT     one save to a single save file (.mcs, or else a save file)\n"
    "  insert CARD SAVE          a single save file (save file, .mcs or .psv) onto the card\n"
    "  delete CARD SLOT          deletes a save (undelete brings it back while it can)\n"
    "  undelete CARD SLOT        brings back a deleted save whose blocks are still its own\n"
    "  format CARD [--force]     writes a freshly formatted card\n"
    "  check CARD [--repair]     checks the directory; repairs what needs no guess\n"
    "  convert IN OUT            between raw (.mcr .mcd .mc .bin .srm), .gme, .vgs/.mem, .vmp\n"
    "  icon CARD SLOT OUT.png    the save's icon, its frames side by side\n"
    "\n"
    "A slot is the number of the save's first block, 1 to 15, as list shows it.\n"
    "ostcard VERB --help tells more about one verb.\n";

// One verb as the user sees it and as main runs it. The args given to run hold the positional
// arguments in order, already counted by main, and then the verb's option text if it was given.
struct Verb {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  int (*run)(const std::vector<std::string>& args);
};

// Flushes standard output first, so that what a verb has already printed comes out ahead of the
// error line. Returns the status unchanged, so a verb can fail and return in one statement.
int fail(const std::string& text, int status) {
  ost::platform::out_flush();
  ost::platform::err_text("ostcard: " + text + "\n");
  return status;
}

int fail(const Problem& problem) {
  return fail(problem.text, problem.status);
}

int refuse(const std::string& text) {
  return fail(text, kExitRefused);
}

// A positional argument that cannot be what its place asks for.
int bad_argument(const std::string& text) {
  return fail(text, kExitUsage);
}

int usage_error(const Verb& verb, const std::string& text) {
  ost::platform::out_flush();
  ost::platform::err_text("ostcard " + std::string(verb.name) + ": " + text + "\nusage: ostcard " +
                          std::string(verb.usage) + "\n");
  return kExitUsage;
}

// ---- Files ------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t max,
                                                   Problem* why) {
  // On every failure *why is filled in and nullopt returned; on success *why is left alone.
  // Failures to open, size or read earn status 2, and a file over max earns 4, since it was
  // readable but cannot be what was asked for.
  auto file = ost::platform::File::open(path, ost::platform::OpenMode::read);
  if (!file) {
    *why = {path + ": cannot be opened: " + file.error(), kExitFile};
    return std::nullopt;
  }
  const auto size = file.size();
  if (!size) {
    *why = {path + ": its size cannot be read", kExitFile};
    return std::nullopt;
  }
  // The limit is checked before the buffer is allocated, so a huge file named by mistake costs no
  // memory. A file of exactly max bytes passes.
  if (*size > max) {
    *why = {path + ": " + std::to_string(*size) + " bytes, more than any file of its kind",
            kExitRefused};
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  // A short count is a failure as well as an error is: a file that shrank after its size was taken
  // would otherwise pass on with zeros at its end.
  const auto got = file.read_full(bytes);
  if (!got || *got != bytes.size()) {
    *why = {path + ": cannot be read", kExitFile};
    return std::nullopt;
  }
  return bytes;
}

// Creates, writes and commits in that order. Returns false with *why filled in, at status 2, if
// any of the steps fails.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, Problem* why) {
  auto out = OutputFile::create(path);
  if (!out) {
    *why = {path + ": cannot be created: " + out.error(), kExitFile};
    return false;
  }
  // The || stops at the first failure, so a file whose write failed is not committed. The error
  // text is taken before discard, while it still tells of the failed step.
  if (!out.write(bytes) || !out.commit()) {
    *why = {path + ": cannot be written: " + out.error(), kExitFile};
    out.discard();
    return false;
  }
  return true;
}

// A loaded card, apart from the file form it came in. The image is the plain card, addressed from
// block 0, so the save in slot n starts at n * ci::kBlockSize whatever the container; form
// remembers the container, so that save_card can wrap the image again.
struct Card {
  std::string path;
  ci::ContainerInfo form;
  std::vector<std::uint8_t> image;
};

// Gives status 2 when the file cannot be read, and 4 when it is too large or its bytes are no card
// image.
std::optional<Card> load_card(const std::string& path, Problem* why) {
  const auto bytes = read_file(path, ci::kMaxImageFileSize, why);
  if (!bytes) return std::nullopt;
  // Only the bytes are passed, so the form is recognised by content and the file's extension plays
  // no part in it.
  auto loaded = ci::load_image(*bytes);
  if (!loaded.found) {
    *why = {path + ": not a card image: " + loaded.problem, kExitRefused};
    return std::nullopt;
  }
  return Card{path, *loaded.found, std::move(loaded.image)};
}

// Writes a changed card back in the form it was read in.
bool save_card(const Card& card, Problem* why) {
  std::string reason;
  // The whole file is built in memory before the target is touched. A form that can be read but
  // not written, as the help says of .vmp, is therefore refused here with the card on disk as it
  // was, which the message promises.
  const auto bytes = ci::make_image_file(card.form.container, card.image, &reason);
  if (!bytes) {
    *why = {card.path + ": the changed card cannot be written back: " + reason +
                "; nothing was changed",
            kExitRefused};
    return false;
  }
  return write_file(card.path, *bytes, why);
}

// An output that would replace the card it is made from (a save or an icon written over the
// card image) is refused: the card would be lost. Like a source and destination that are the
// same file elsewhere in the suite, this is a file that cannot be written.
bool replaces_card(const std::string& out, const std::string& card, Problem* why) {
  // The plain comparison settles the common case; same_file then catches the same file reached
  // under another spelling of its path. Call this before write_file, because afterwards the card
  // has already been replaced.
  if (out != card && !ost::platform::same_file(out, card)) return false;
  *why = {out + ": is the card image itself; name another file", kExitFile};
  return true;
}

std::string no_slot(const std::string& text) {
  return "'" + text + "' is no slot: a slot is a number from 1 to 15";
}

// Reads the whole text as a decimal number from 1 to ci::kDataBlocks, or gives nullopt.
std::optional<unsigned> parse_slot(std::string_view text) {
  unsigned v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Each test stops a different input: ec catches empty text, a sign, letters and overflow; ptr
  // catches trailing text, so "3x" fails although 3 was read; the range drops 0, which is the
  // directory's block, and 16. "07" is accepted as 7.
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || v < 1 || v > ci::kDataBlocks)
    return std::nullopt;
  return v;
}

// ---- Listing ----------------------------------------------------------------------------

// The length of the well-formed UTF-8 character that starts text[i], or 0 when the bytes
// there are not one (a stray continuation byte, a cut or over-long sequence, a surrogate,
// beyond U+10FFFF).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // Goes through unsigned char because plain char may be signed, and bytes from 0x80 up would then
  // compare as negative numbers. The index i must be inside the text.
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin over-long forms of ASCII, and 0x80 to
  // 0xBF because they are continuation bytes; both fall through to the return of 0.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // Below 0xA0 the sequence would be over-long: E0 80 80 would encode U+0000 in three bytes.
    if (b == 0xE0) low = 0xA0;
    // Above 0x9F lie the surrogates: ED A0 80 would be U+D800.
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    // The same narrowing for four bytes: F0 needs a second byte of at least 0x90 to reach U+10000,
    // and F4 one of at most 0x8F to stay within U+10FFFF.
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This must come before the continuation bytes are read, since a character cut off at the end of
  // the text would have them read past it.
  if (i + n > text.size()) return 0;
  // Only the second byte has the narrowed range; the third and fourth, checked below, may be
  // anything from 0x80 to 0xBF.
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

// Steps from character to character by utf8_length and stops at the first bad byte. Empty text is
// valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped, and any
// byte that is not part of a well-formed character replaced by U+FFFD, so the output is
// valid JSON in UTF-8 whatever it is given.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so reading picks up
      // again at the next possible start: a three-byte character cut after two bytes gives two
      // replacements, and a good character after it is kept.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

// A file name from the command line as UTF-8: unchanged when it is UTF-8 already, otherwise
// taken from the locale's encoding through Shift-JIS where it has that form (json_string
// replaces whatever is left that is not UTF-8).
std::string name_as_utf8(const std::string& name) {
  // Returning UTF-8 names untouched avoids a trip through Shift-JIS, which cannot hold every
  // character. If the conversion fails, the raw bytes are returned and may not be valid UTF-8.
  if (valid_utf8(name)) return name;
  const auto sjis = ost::platform::locale_text_to_shift_jis(name);
  return sjis ? ost::platform::shift_jis_to_utf8(*sjis) : name;
}

// The width counts bytes, not characters, so a double-byte Shift-JIS character uses up two of it.
// Longer text is returned whole, not cut.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Builds the complete object in one string and prints it at the end. Names and titles are
// Shift-JIS on the card, so each is converted to UTF-8 before json_string escapes it.
int list_json(const Card& card) {
  std::string out = "{\"card\": " + json_string(name_as_utf8(card.path)) +
                    ", \"form\": " + json_string(card.form.name) +
                    ", \"formatted\": " + (ci::formatted(card.image) ? "true" : "false") +
                    ", \"saves\": [";
  bool first = true;
  for (const auto& f : ci::files(card.image)) {
    const auto block = std::span(card.image).subspan(f.blocks.front() * ci::kBlockSize);
    // The separator goes before each entry, not after it, so no comma trails the last one. The
    // deleted list below works the same way.
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += "{\"slot\": " + std::to_string(f.blocks.front()) +
           ", \"name\": " + json_string(ost::platform::shift_jis_to_utf8(f.name)) +
           ", \"region\": " + json_string(ci::region(f.name)) +
           ", \"blocks\": " + std::to_string(f.blocks.size()) +
           ", \"complete\": " + (f.chain_complete ? "true" : "false") +
           ", \"title\": " + json_string(ost::platform::shift_jis_to_utf8(ci::title(block))) + "}";
  }
  // An empty list closes at once as [], while a filled one closes on a line of its own.
  out += first ? "], \"deleted\": [" : "\n], \"deleted\": [";
  first = true;
  for (const auto& d : ci::deleted_files(card.image)) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += "{\"slot\": " + std::to_string(d.slot) +
           ", \"name\": " + json_string(ost::platform::shift_jis_to_utf8(d.name)) +
           ", \"blocks\": " + std::to_string(d.blocks.size()) +
           ", \"recoverable\": " + (d.intact ? "true" : "false") + "}";
  }
  out += first ? "]" : "\n]";
  out += ", \"free_blocks\": " + std::to_string(ci::free_blocks(card.image)) + "}\n";
  ost::platform::out_bytes(out);
  return 0;
}

int verb_list(const std::vector<std::string>& args) {
  Problem why;
  const auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  // A second element can only be --json, which main appends after the positional argument. The
  // branch comes before the formatted test, so an unformatted card gives an object with
  // "formatted": false and status 0, where the plain listing refuses it with status 4.
  if (args.size() > 1) return list_json(*card);
  if (!ci::formatted(card->image))
    return refuse(card->path + ": the card is not formatted (no \"MC\" header frame)");
  ost::platform::out_text("slot  name                  region   blocks  title\n");
  for (const auto& f : ci::files(card->image)) {
    const auto block = std::span(card->image).subspan(f.blocks.front() * ci::kBlockSize);
    char head[8];
    std::snprintf(head, sizeof head, "%4u  ", f.blocks.front());
    ost::platform::out_text(head);
    // Text from the card goes through out_shift_jis and the program's own text through out_text,
    // so one line of the list is printed in several pieces.
    ost::platform::out_shift_jis(pad(f.name, 20) + "  ");
    char mid[32];
    // The copy into a std::string gives %s the zero-terminated text it needs.
    std::snprintf(mid, sizeof mid, "%-7s  %6zu  ", std::string(ci::region(f.name)).c_str(),
                  f.blocks.size());
    ost::platform::out_text(mid);
    ost::platform::out_shift_jis(ci::title(block));
    ost::platform::out_text(f.chain_complete ? "\n" : "  (links broken: see check)\n");
  }
  for (const auto& d : ci::deleted_files(card->image)) {
    char head[8];
    std::snprintf(head, sizeof head, "%4u  ", d.slot);
    ost::platform::out_text(head);
    ost::platform::out_shift_jis(pad(d.name, 20));
    ost::platform::out_text(d.intact ? "  deleted, can be brought back\n"
                                     : "  deleted, blocks used again\n");
  }
  ost::platform::out_text("free blocks: " + std::to_string(ci::free_blocks(card->image)) + "\n");
  return 0;
}

// ---- Saves in and out -------------------------------------------------------------------

// The card named first and the save whose first block is the slot named second.
struct SlotSave {
  // Holds the card's whole image as well as the save, since the save's blocks are read out of that
  // image later.
  Card card;
  unsigned slot = 0;
  ci::CardFile file;
};

// Finds it; the exit status when the slot, the card or the save is not there, else 0.
int find_save(const std::vector<std::string>& args, SlotSave* found) {
  Problem why;
  // The slot is parsed before the card is opened, so a mistyped number earns status 1 without any
  // file being read.
  const auto slot = parse_slot(args[1]);
  if (!slot) return bad_argument(no_slot(args[1]));
  auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  // From here on the card was readable, so a slot where no save is found is a refusal, status 4.
  // *found is assigned only after this test, and callers must not use it when the status is not 0.
  const auto file = ci::file_at(card->image, *slot);
  if (!file) return refuse(card->path + ": slot " + args[1] + " holds no save");
  *found = {std::move(*card), *slot, *file};
  return 0;
}

int verb_extract(const std::vector<std::string>& args) {
  SlotSave found;
  // find_save has already printed its message, so its status is only passed on.
  if (const int status = find_save(args, &found)) return status;
  const Card& card = found.card;
  // With a broken chain the list of blocks is not the whole save, and writing it would give a file
  // that looks complete but is not.
  if (!found.file.chain_complete)
    return refuse(card.path + ": the save '" + found.file.name + "' in slot " + args[1] +
                  " has broken block links, so it cannot be taken out whole");
  Problem why;
  ss::Save save;
  save.name = found.file.name;
  save.data = ci::contents(card.image, found.file);
  // The directory frame of the save's first block goes along with the data because the .mcs form
  // stores it.
  const auto f = ci::frame(card.image, found.slot);
  std::copy(f.begin(), f.end(), save.frame.begin());
  // Checked before write_file, which would put the save in the place of the card.
  if (replaces_card(args[2], args[0], &why)) return fail(why);
  // The form comes from the output's extension alone. A form that cannot be written gives no bytes
  // and leaves its reason in why.text, and no output file is created.
  const auto bytes = ss::write(ss::format_for_name(args[2]), save, &why.text);
  if (!bytes) return refuse(args[2] + ": " + why.text);
  if (!write_file(args[2], *bytes, &why)) return fail(why);
  return 0;
}

int verb_insert(const std::vector<std::string>& args) {
  Problem why;
  auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  const auto bytes = read_file(args[1], ss::kMaxFileSize, &why);
  if (!bytes) return fail(why);
  // The save's form is recognised from its bytes, so a wrong extension does no harm here.
  const auto parsed = ss::parse(*bytes);
  if (!parsed.format) return refuse(args[1] + ": not a single save: " + parsed.problem);
  // Changes only the image in memory. A refusal for lack of room or for a name already present
  // returns before save_card, so the card file stays as it was.
  const auto slot = ci::insert_save(card->image, parsed.save.name, parsed.save.data, &why.text);
  if (!slot)
    return refuse(card->path + ": '" + parsed.save.name + "' cannot go onto it: " + why.text);
  // Saving comes before the message, so a slot is reported only once the card with the save in it
  // has been written.
  if (!save_card(*card, &why)) return fail(why);
  ost::platform::out_text("'");
  ost::platform::out_shift_jis(parsed.save.name);
  ost::platform::out_text("' is in slot " + std::to_string(*slot) + "\n");
  return 0;
}

int change_card(
    const std::vector<std::string>& args,
    const std::function<bool(std::span<std::uint8_t>, unsigned, std::string*)>& change) {
  // The shared course of delete and undelete: parse the slot, load the card, change the image in
  // memory, write it back. The change function returns false with its reason in the string, and
  // the file is then not written.
  Problem why;
  const auto slot = parse_slot(args[1]);
  if (!slot) return bad_argument(no_slot(args[1]));
  auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  if (!change(card->image, *slot, &why.text)) return refuse(card->path + ": " + why.text);
  if (!save_card(*card, &why)) return fail(why);
  return 0;
}

int verb_delete(const std::vector<std::string>& args) {
  return change_card(args, ci::delete_save);
}

int verb_undelete(const std::vector<std::string>& args) {
  return change_card(args, ci::undelete_save);
}

// ---- The whole card ---------------------------------------------------------------------

// "3 blocks", "1 block".
std::string count_of(unsigned n, std::string_view one, std::string_view many) {
  // Only exactly 1 takes the singular, so 0 would read "0 blocks".
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Why format will not erase a card that holds what saves are made of, listing what it found.
std::string format_refusal(const std::string& path, const ci::SaveTraces& traces,
                           bool header_intact) {
  std::vector<std::string> found;
  if (traces.live_frames != 0)
    found.push_back(count_of(traces.live_frames, "directory frame", "directory frames") +
                    " of saves");
  if (traces.deleted_frames != 0)
    found.push_back(count_of(traces.deleted_frames, "directory frame", "directory frames") +
                    " of deleted saves");
  if (traces.titled_blocks != 0)
    found.push_back(count_of(traces.titled_blocks, "data block", "data blocks") +
                    " beginning with a save's title frame");
  std::string list;
  // Joins the parts as a sentence would: two give "a and b", three give "a, b and c". The last
  // part is the one where i + 1 equals the size; the first never has anything before it.
  for (std::size_t i = 0; i < found.size(); ++i)
    list += (i == 0 ? "" : (i + 1 == found.size() ? " and " : ", ")) + found[i];
  return path + ": the card holds " + list +
         (header_intact ? "" : ", though its header frame is damaged") +
         "; not formatted. 'ostcard check --repair " + path +
         "' may bring saves back; 'ostcard format --force " + path + "' erases everything";
}

int verb_format(const std::vector<std::string>& args) {
  const std::string& path = args[0];
  const bool force = args.size() > 1;
  Problem why;
  // Raw stands when the path does not exist yet and its extension names no form.
  ci::Container form = ci::Container::raw;
  if (ost::platform::path_exists(path)) {
    const auto card = load_card(path, &why);
    // A file that exists but does not load as a card stops the format, even with --force, so a
    // mistyped name cannot erase some other file. The added words explain this, and the status
    // stays the one load_card chose.
    if (!card) {
      why.text += " (format writes a card image, and replaces only one)";
      return fail(why);
    }
    // Whatever a save could be made of counts, whether or not the header frame is intact:
    // a card whose header was damaged still holds its saves, and check --repair may bring
    // them back.
    const auto traces = ci::save_traces(card->image);
    // An existing card with no traces of saves is formatted without --force, as nothing on it
    // could be brought back.
    if (traces.any() && !force)
      return refuse(format_refusal(path, traces, ci::formatted(card->image)));
    // The container found in the file wins over its extension, so a card keeps its form even when
    // its name suggests another.
    form = card->form.container;
  } else if (const auto by_name = ci::container_for_name(path)) {
    form = *by_name;
  }
  // Starts from a zero-filled image of full card size, not from the old one, so no data of earlier
  // saves remains in the blocks after a format.
  Card fresh{path, ci::info(form), std::vector<std::uint8_t>(ci::kCardSize)};
  ci::format_card(fresh.image);
  if (!save_card(fresh, &why)) return fail(why);
  return 0;
}

int verb_check(const std::vector<std::string>& args) {
  Problem why;
  auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  const bool repair = args.size() > 1;
  const auto findings = ci::check_card(card->image);
  // Every finding is printed before any repair is tried, so the output keeps a record of the state
  // the card was in.
  for (const auto& f : findings) {
    ost::platform::out_shift_jis(f.text);
    ost::platform::out_text(f.repairable ? " (repairable)\n" : "\n");
  }
  if (findings.empty()) {
    ost::platform::out_text("no damage found\n");
    return 0;
  }
  // Without --repair, damage of either kind ends in status 4, even if all of it could be repaired.
  if (!repair) return kExitRefused;
  const std::size_t repaired = ci::repair_card(card->image);
  // The file is rewritten only if something was repaired; otherwise it is not touched. Saving
  // comes before the summary, so "repaired" is not printed for a card that could not be written.
  if (repaired != 0 && !save_card(*card, &why)) return fail(why);
  // The repaired image is checked afresh, so the number left and the exit status tell what is
  // still wrong: if three findings shrink to one, the status is still 4, and it is 0 only when
  // none are left.
  const auto left = ci::check_card(card->image);
  ost::platform::out_text("repaired " + std::to_string(repaired) + "; " +
                          std::to_string(left.size()) + " left\n");
  return left.empty() ? 0 : kExitRefused;
}

int verb_convert(const std::vector<std::string>& args) {
  Problem why;
  // The output form is settled before the input is read, so an unknown extension is reported as a
  // wrong argument, status 1, without loading the card.
  const auto form = ci::container_for_name(args[1]);
  if (!form)
    return bad_argument(
        args[1] +
        ": its extension names no card image form (.mcr .mcd .mc .bin .srm for a raw "
        "image, .gme, .vgs or .mem, .vmp)");
  const auto card = load_card(args[0], &why);
  if (!card) return fail(why);
  // Only the wrapping changes: the image goes in as it was loaded, with no check or repair of its
  // directory on the way.
  const auto bytes = ci::make_image_file(*form, card->image, &why.text);
  if (!bytes) return refuse(args[1] + ": " + why.text);
  if (!write_file(args[1], *bytes, &why)) return fail(why);
  return 0;
}

int verb_icon(const std::vector<std::string>& args) {
  SlotSave found;
  if (const int status = find_save(args, &found)) return status;
  const Card& card = found.card;
  Problem why;
  // Only the save's first block is passed, since the title frame and icon are at its start. For
  // slot 2 the view runs from 2 * kBlockSize up to 3 * kBlockSize, block 0 being the directory.
  const auto block = std::span(card.image).subspan(found.slot * ci::kBlockSize, ci::kBlockSize);
  const auto icon = ci::decode_icon(block, &why.text);
  if (!icon) return refuse(card.path + ": slot " + args[1] + ": " + why.text);
  // As in verb_extract, the test has to come before write_file.
  if (replaces_card(args[2], args[0], &why)) return fail(why);
  ost::formats::RgbaImage image;
  image.width = icon->width;
  image.height = icon->height;
  image.pixels = icon->rgba;
  const auto png = ost::formats::encode_png(image);
  if (!png) return fail(args[2] + ": the PNG could not be made", kExitFile);
  if (!write_file(args[2], *png, &why)) return fail(why);
  return 0;
}

// ---- Verbs ------------------------------------------------------------------------------

struct VerbEntry {
  Verb verb;
  std::size_t arguments;    // the positional arguments it takes
  std::string_view option;  // its one option, or empty
};

// The table main searches by name. Each verb with an option takes exactly one positional argument,
// and list, format and check rely on that when they test args.size() > 1 to see whether it was
// given. A verb with more arguments and an option would need another test.
const VerbEntry kVerbs[] = {
    {{"list", "list CARD [--json]",
      "Lists every save on the card: its slot (the number of its first block), file name,\n"
      "region, block count and title (Shift-JIS on the card, shown in the locale's encoding),\n"
      "then the deleted saves and the free blocks. --json prints the same as one JSON object,\n"
      "in UTF-8 whatever the locale.\n",
      verb_list},
     1,
     "--json"},
    {{"extract", "extract CARD SLOT OUT",
      "Writes the save in SLOT to OUT as a single save file. OUT's extension chooses the\n"
      "form: .mcs (its directory frame and blocks); .psv is refused (its signature needs a\n"
      "key ostcard does not hold); any other name gets the save file that ostsave uploads\n"
      "(54-byte header with the name, then the blocks).\n",
      verb_extract},
     3,
     {}},
    {{"insert", "insert CARD SAVE",
      "Puts a single save (a save file, .mcs or .psv, recognised by content) onto the card\n"
      "in free blocks, with its directory frames linked and their checksums right. Refused,\n"
      "with the card unchanged, when the card lacks free blocks or holds a save of that name.\n",
      verb_insert},
     2,
     {}},
    {{"delete", "delete CARD SLOT",
      "Deletes the save in SLOT the way the console does: its blocks are marked deleted and\n"
      "keep their data, so undelete can bring the save back until another save takes them.\n",
      verb_delete},
     2,
     {}},
    {{"undelete", "undelete CARD SLOT",
      "Brings back the deleted save in SLOT when all its blocks are still its own and no\n"
      "save on the card bears its name.\n",
      verb_undelete},
     2,
     {}},
    {{"format", "format CARD [--force]",
      "Writes a freshly formatted card to CARD: in CARD's own form when it is a card image\n"
      "already, otherwise in the form its extension names (raw for any other). A card that\n"
      "holds anything a save could be made of (directory frames of saves, deleted or not,\n"
      "or data blocks beginning with a title frame), whatever the state of its header, is\n"
      "formatted only with --force; check --repair may bring its saves back first.\n",
      verb_format},
     1,
     "--force"},
    {{"check", "check CARD [--repair]",
      "Checks the header frame and its copy, every directory frame's checksum and state,\n"
      "every save's block links and size field, blocks in use that no save reaches, and\n"
      "saves that share one name. Exit status 0 when nothing is wrong, 4 when something\n"
      "is. --repair mends what needs no guess (the header from its copy, a size field from\n"
      "intact links, an unreachable block marked deleted) and writes the card back; the\n"
      "rest is only reported (of two saves of one name, delete the one you do not want).\n",
      verb_check},
     1,
     "--repair"},
    {{"convert", "convert IN OUT",
      "Copies the card in IN (any form, recognised by content) to OUT in the form OUT's\n"
      "extension names: .mcr .mcd .mc .bin .srm raw, .gme DexDrive, .vgs or .mem VgsM.\n"
      ".vmp is read but not written: its signature needs a key ostcard does not hold.\n",
      verb_convert},
     2,
     {}},
    {{"icon", "icon CARD SLOT OUT.png",
      "Writes the icon of the save in SLOT as a PNG: its 1 to 3 frames of 16 x 16 pixels side\n"
      "by side, with the save's palette applied (colour 0 transparent).\n",
      verb_icon},
     3,
     {}},
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  // With no verb at all the same usage text is printed, but the status is 1; when help was asked
  // for it is 0.
  if (all.empty() || all[0] == "--help" || all[0] == "-h") {
    ost::platform::out_text(kUsage);
    return all.empty() ? kExitUsage : 0;
  }
  for (const VerbEntry& entry : kVerbs) {
    if (entry.verb.name != all[0]) continue;
    std::vector<std::string> args;
    bool option = false;
    for (std::size_t i = 1; i < all.size(); ++i) {
      // Help is looked for before the arguments are counted, so "ostcard extract --help" works
      // with nothing else given.
      if (all[i] == "--help" || all[i] == "-h") {
        ost::platform::out_text("usage: ostcard " + std::string(entry.verb.usage) + "\n\n" +
                                std::string(entry.verb.help));
        return 0;
      }
      // Tested before the unknown-option branch, because the option begins with a dash too. It may
      // stand anywhere among the arguments, and giving it twice is the same as once.
      if (!entry.option.empty() && all[i] == entry.option) {
        option = true;
      } else if (all[i].size() > 1 && all[i][0] == '-' && all[i] != "-") {
        return usage_error(entry.verb, "unknown option '" + all[i] + "'");
      } else {
        // A lone "-" and an empty argument land here as well and count as positional arguments.
        args.push_back(all[i]);
      }
    }
    if (args.size() != entry.arguments)
      return usage_error(entry.verb, std::to_string(entry.arguments) + " argument" +
                                         (entry.arguments == 1 ? "" : "s") + " wanted, " +
                                         std::to_string(args.size()) + " given");
    // Appended only after the count was checked, so the option is not counted as a positional
    // argument and is the last element a verb sees.
    if (option) args.push_back(std::string(entry.option));
    return entry.verb.run(args);
  }
  // Reached only when no table entry bears the name: an entry that matches returns from inside the
  // loop.
  ost::platform::err_text("ostcard: unknown verb '" + all[0] + "'\n\n");
  ost::platform::out_text(kUsage);
  return kExitUsage;
}
