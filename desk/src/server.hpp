// The workbench's HTTP server: loopback only, one thread for the network, the requests
// answered by the Desk, the event streams kept open and fed with its job changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desk.hpp"

namespace ost::desk {

class Server {
 public:
  // Listens on 127.0.0.1:`port` (0: a free one). Throws nothing: valid() says whether it
  // listens, error() why not.
  explicit Server(std::uint16_t port);
  ~Server();
  bool valid() const;
  const std::string& error() const;
  std::uint16_t port() const;  // the port it listens on

  // Serves `desk` until it asks to quit or stop() is called (from any thread, or a signal).
  void run(Desk& desk);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ost::desk
