#include "ost/port/parport.hpp"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define OST_HAVE_RAW_IO 1
#endif

namespace ost::port {

namespace fs = std::filesystem;

std::vector<ParportEntry> list_parports(const std::string& proc_root) {
  std::vector<ParportEntry> result;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proc_root, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("parport", 0) != 0 || name.size() == 7) continue;
    int number = 0;
    bool digits = true;
    for (std::size_t i = 7; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9' || number > 9999) {
        digits = false;
        break;
      }
      number = number * 10 + (name[i] - '0');
    }
    if (!digits) continue;
    std::ifstream in(e.path() / "base-addr");
    long base = -1;
    if (!(in >> base) || base < 0 || base > 0xFFFF) continue;
    result.push_back({number, static_cast<std::uint16_t>(base)});
  }
  std::sort(result.begin(), result.end(),
            [](const ParportEntry& a, const ParportEntry& b) { return a.number < b.number; });
  return result;
}

std::optional<ParportEntry> find_parport(std::uint16_t port,
                                         const std::vector<ParportEntry>& ports) {
  for (const auto& p : ports) {
    if (port >= p.base && port - p.base <= 2) return p;
  }
  return std::nullopt;
}

std::uint8_t RegisterTranslator::read(std::uint16_t port) {
  switch (static_cast<std::uint16_t>(port - base_)) {
    case 0:
      return ops_.read_data();
    case 1:
      return ops_.read_status();
    case 2:
      return control_;
    default:
      return 0xFF;
  }
}

void RegisterTranslator::write(std::uint16_t port, std::uint8_t value) {
  switch (static_cast<std::uint16_t>(port - base_)) {
    case 0:
      ops_.write_data(value);
      break;
    case 2: {
      const bool input = (value & 0x20) != 0;
      if (input != input_) {
        ops_.set_data_input(input);
        input_ = input;
      }
      ops_.write_control(static_cast<std::uint8_t>(value & 0x0F));
      control_ = value;
      break;
    }
    default:
      break;  // the status register is read-only
  }
}

namespace {

std::string hex_port(std::uint16_t port) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", port);
  return buf;
}

class PpdevFile final : public PpdevOps {
 public:
  explicit PpdevFile(int fd) : fd_(fd) {}
  ~PpdevFile() override {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }
  std::uint8_t read_data() override {
    unsigned char v = 0xFF;
    ::ioctl(fd_, PPRDATA, &v);
    return v;
  }
  void write_data(std::uint8_t v) override {
    unsigned char b = v;
    ::ioctl(fd_, PPWDATA, &b);
  }
  std::uint8_t read_status() override {
    unsigned char v = 0xFF;
    ::ioctl(fd_, PPRSTATUS, &v);
    return v;
  }
  void write_control(std::uint8_t v) override {
    unsigned char b = v;
    ::ioctl(fd_, PPWCONTROL, &b);
  }
  void set_data_input(bool input) override {
    int dir = input ? 1 : 0;
    ::ioctl(fd_, PPDATADIR, &dir);
  }

 private:
  int fd_;
};

class PpdevBackend final : public Backend {
 public:
  PpdevBackend(int fd, std::uint16_t base, bool can_input, std::string device)
      : file_(fd), translator_(file_, base), can_input_(can_input), device_(std::move(device)) {}
  std::uint8_t read(std::uint16_t port) override { return translator_.read(port); }
  void write(std::uint16_t port, std::uint8_t value) override {
    if ((value & 0x20) != 0 && !can_input_ && port == translator_.base() + 2) {
      std::fprintf(stderr,
                   "port %s (%s): the port cannot switch its data lines to input, which this "
                   "adapter needs. Set the port to a bidirectional mode (PS/2, EPP or ECP) in the "
                   "firmware setup.\n",
                   hex_port(translator_.base()).c_str(), device_.c_str());
      std::exit(1);
    }
    translator_.write(port, value);
  }
  std::uint16_t base() const override { return translator_.base(); }

 private:
  PpdevFile file_;
  RegisterTranslator translator_;
  bool can_input_;
  std::string device_;
};

#ifdef OST_HAVE_RAW_IO
class RawIoBackend final : public Backend {
 public:
  explicit RawIoBackend(std::uint16_t base) : base_(base) {}
  std::uint16_t base() const override { return base_; }
  std::uint8_t read(std::uint16_t port) override { return inb(port); }
  void write(std::uint16_t port, std::uint8_t value) override { outb(value, port); }

 private:
  std::uint16_t base_;
};
#endif

bool usb_printer_present(const std::string& dev_root) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(dev_root) / "usb", ec)) {
    if (e.path().filename().string().rfind("lp", 0) == 0) return true;
  }
  return false;
}

std::unique_ptr<Backend> open_ppdev(const ParportEntry& entry, const std::string& dev_root,
                                    std::string* reason) {
  const std::string device =
      (fs::path(dev_root) / ("parport" + std::to_string(entry.number))).string();
  int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO) {
      *reason = device + " is missing: load the ppdev module (modprobe ppdev)";
    } else if (e == EACCES || e == EPERM) {
      *reason = device + ": " + std::strerror(e) +
                ": add your user to the group that owns it (usually lp) and log in again";
    } else {
      *reason = device + ": " + std::strerror(e);
    }
    return nullptr;
  }
  // Exclusive access must be asked for before the claim.
  if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == ENXIO || e == EBUSY) {
      *reason = device + " is held by another driver such as lp: unload it (rmmod lp)";
    } else {
      *reason = device + ": cannot claim the port: " + std::strerror(e);
    }
    return nullptr;
  }
  unsigned int modes = 0;
  const bool can_input =
      ::ioctl(fd, PPGETMODES, &modes) == 0 && (modes & PARPORT_MODE_TRISTATE) != 0;
  return std::make_unique<PpdevBackend>(fd, entry.base, can_input, device);
}

}  // namespace

std::unique_ptr<Backend> open_port(std::uint16_t port, std::string* error,
                                   const std::string& proc_root, const std::string& dev_root,
                                   bool allow_raw_io) {
  std::string ppdev_reason;
  const auto ports = list_parports(proc_root);
  if (auto entry = find_parport(port, ports)) {
    if (auto b = open_ppdev(*entry, dev_root, &ppdev_reason)) return b;
  } else if (ports.empty()) {
    ppdev_reason =
        "the kernel knows no parallel port: load the parport_pc module (modprobe parport_pc)";
  } else {
    ppdev_reason = "no parallel port at this address; the kernel has";
    for (const auto& p : ports)
      ppdev_reason += " parport" + std::to_string(p.number) + " at " + hex_port(p.base);
    ppdev_reason += ": give that address as the port argument";
  }

  std::string raw_reason;
#ifdef OST_HAVE_RAW_IO
  const std::uint16_t base = static_cast<std::uint16_t>(port & ~3u);
  if (!allow_raw_io) {
    raw_reason = "raw I/O: not tried";
  } else if (::ioperm(base, 3, 1) == 0) {
    return std::make_unique<RawIoBackend>(base);
  } else {
    const int e = errno;
    raw_reason = std::string("raw I/O: ") + std::strerror(e);
    if (e == EPERM) raw_reason += " (raw I/O needs root or the CAP_SYS_RAWIO capability)";
  }
#else
  (void)allow_raw_io;
  raw_reason = "raw I/O is not available on this processor";
#endif

  if (error != nullptr) {
    *error = "port " + hex_port(port) +
             ": cannot reach the parallel port.\n  ppdev: " + ppdev_reason + "\n  " + raw_reason +
             "\n";
    if (usb_printer_present(dev_root)) {
      *error +=
          "  A USB printer adapter is present: such adapters cannot do register access and "
          "cannot drive a link adapter; use an on-board or PCIe parallel port.\n";
    }
  }
  return nullptr;
}

}  // namespace ost::port
