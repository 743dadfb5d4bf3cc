// Fuzz target: any bytes as a list file. Loads the list and its last entry as the window
// would, then plans a run of the first entry on a fixed path and on a path taken from the
// file, checking what the core promises about lines and expanded command lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "ost/launcher/list_file.hpp"
#include "ost/launcher/runner.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_line(const std::string& line) {
  check(line.size() <= ost::launcher::kTextMax);
  check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ost::launcher;
  std::span<const std::uint8_t> bytes(data, size);

  ListContents list = read_list(memory_source(bytes));
  check(!list.names.empty() && list.names.size() <= size / 2 + 1);
  for (const auto& n : list.names)
    check_line(n);
  for (const auto& f : list.first.fields)
    check_line(f);
  // An entry that cannot be used has nothing in its fields.
  if (list.first.problem) check(list.first.fields == EntryFields{});

  const Entry last_entry = read_entry(memory_source(bytes), list.names.size() - 1);
  const EntryFields& last = last_entry.fields;
  for (const auto& f : last)
    check_line(f);
  if (list.names.size() == 1) check(last == list.first.fields);

  const SystemDirs dirs{"/usr/bin", "/home/u/Desktop", "/opt/ost"};
  for (const std::string& path : {std::string("/g/DEMO.PSX"), last[0]}) {
    PlanResult r = plan_run(list.first.fields, path, dirs);
    check(r.plan.has_value() != r.refusal.has_value());
    if (!r.plan) continue;
    if (r.plan->directory) check(r.plan->directory->size() <= kTextMax);
    for (const auto& c : r.plan->commands) {
      check(c.text.size() <= kTextMax);
      std::size_t word_bytes = 0;
      for (const auto& w : c.words)
        word_bytes += w.size();
      check(word_bytes <= c.text.size());
    }
  }
  return 0;
}
