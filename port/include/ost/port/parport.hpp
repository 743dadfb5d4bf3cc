// Port access for real hardware on Linux: the parallel port found by its I/O base address
// among the kernel's parport entries, driven through ppdev with raw register semantics, or
// through raw I/O (ioperm) where ppdev cannot be had.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ost::port {

struct ParportEntry {
  int number;          // N of /dev/parportN
  std::uint16_t base;  // I/O base address
};

// The kernel's parallel ports with their base addresses, from
// <proc_root>/parportN/base-addr (decimal numbers; the first is the base).
std::vector<ParportEntry> list_parports(const std::string& proc_root = "/proc/sys/dev/parport");
// The port whose registers (base to base + 2) include `port`.
std::optional<ParportEntry> find_parport(std::uint16_t port,
                                         const std::vector<ParportEntry>& ports);

// The ppdev calls the register translation needs; a seam so tests can record them.
class PpdevOps {
 public:
  virtual ~PpdevOps() = default;
  virtual std::uint8_t read_data() = 0;            // PPRDATA
  virtual void write_data(std::uint8_t v) = 0;     // PPWDATA
  virtual std::uint8_t read_status() = 0;          // PPRSTATUS
  virtual void write_control(std::uint8_t v) = 0;  // PPWCONTROL (bits 0-3)
  virtual void set_data_input(bool input) = 0;     // PPDATADIR
};

// Turns register accesses at base + 0..2 into ppdev calls, keeping the register's own
// semantics for the caller: data and status bytes exactly as the registers hold them, the
// control byte as the control register takes it. Control bit 5 (data lines as input) becomes
// the data-direction call, made only when the direction changes; control reads are answered
// from a shadow, since the kernel keeps only bits 0-3. Other offsets read 0xFF.
class RegisterTranslator {
 public:
  RegisterTranslator(PpdevOps& ops, std::uint16_t base) : ops_(ops), base_(base) {}
  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);
  std::uint16_t base() const { return base_; }

 private:
  PpdevOps& ops_;
  std::uint16_t base_;
  std::uint8_t control_ = 0x0C;  // claiming the port writes 0x0C
  bool input_ = false;
};

// A way to reach the registers of one port.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::uint8_t read(std::uint16_t port) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value) = 0;
  // The base address of the registers this backend reaches.
  virtual std::uint16_t base() const = 0;
};

// Opens the port that holds `port`: ppdev first, raw I/O second. Nothing, and in `error` a
// message naming the port, the reasons and the remedy, when neither works.
std::unique_ptr<Backend> open_port(std::uint16_t port, std::string* error,
                                   const std::string& proc_root = "/proc/sys/dev/parport",
                                   const std::string& dev_root = "/dev", bool allow_raw_io = true);

}  // namespace ost::port
