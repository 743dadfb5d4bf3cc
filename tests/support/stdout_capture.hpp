// Catches what this process writes to its standard output (into a temporary file, so a
// writer never blocks however much it prints), so a test can see the bytes a call printed,
// one call at a time. Only one capture at a time.
#pragma once

#include <memory>
#include <string>

namespace ost::test {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Everything written since the last take(), byte for byte.
  std::string take();

  struct State;  // the system's side

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ost::test
