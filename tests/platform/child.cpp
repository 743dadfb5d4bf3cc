// A program for the platform tests to start:
//
//   platform_child OUT CODE [--hold=FILE] [ARGS...]
//
// writes what it received to the file OUT (one line "LENGTH:TEXT" per argument after CODE,
// then "env:" and the value of OST_PLATFORM_CHILD_VALUE or "(unset)"), waits until FILE
// exists when asked (at most 20 s), and exits with the decimal exit status CODE.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  int first = 3;
  if (argc > 3 && std::string_view(argv[3]).starts_with("--hold=")) {
    const std::filesystem::path release(argv[3] + 7);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (!std::filesystem::exists(release, ec) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    first = 4;
  }
  std::string text;
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    text += std::to_string(arg.size()) + ":" + std::string(arg) + "\n";
  }
  const char* value = std::getenv("OST_PLATFORM_CHILD_VALUE");
  text += std::string("env:") + (value != nullptr ? value : "(unset)") + "\n";
  {
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string part = std::string(argv[1]) + ".part";
    std::ofstream out(part, std::ios::binary);
    out << text;
    if (!out.flush()) return 101;
  }
  std::error_code ec;
  std::filesystem::rename(std::string(argv[1]) + ".part", argv[1], ec);
  if (ec) return 102;
  return std::atoi(argv[2]);
}
