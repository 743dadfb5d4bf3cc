// One session with the console: the link (adapter and port) and a worker thread that runs
// the suite's operations one at a time, in the order they were asked for. The link is one
// resource, so an operation asked for while another runs waits in the queue; each reports
// its progress, can be cancelled (queued: it never runs; running: it stops as the A key stops
// a tool), and ends with an Outcome. No HTTP, no page: the workbench, and later a C API,
// sit on this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ost/session/operations.hpp"

namespace ost::session {

struct LinkSettings {
  std::uint8_t link = 3;       // the adapter's number, as the tools take it (3: XLink)
  std::uint16_t port = 0x378;  // the port's I/O base address
  bool operator==(const LinkSettings&) const = default;
};

// What the queue holds, for a page to show.
struct JobState {
  std::uint64_t id = 0;
  std::string name;
  bool running = false;
  std::uint64_t done = 0;   // bytes moved so far
  std::uint64_t total = 0;  // bytes in all (as far as announced)
};

class Session {
 public:
  using Job = std::function<Outcome(Work&)>;
  using ProgressFn = Work::ProgressFn;
  using DoneFn = std::function<void(const Outcome&)>;

  // The port functions must be bound already (bind_port_io, or a console in process); the
  // session selects the adapter and port before each operation.
  explicit Session(LinkSettings settings);
  ~Session();  // cancels what runs and what waits, and joins the worker
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Queues a job; `progress` and `done` are called on the worker thread. Returns its id.
  std::uint64_t submit(std::string name, Job job, ProgressFn progress = {}, DoneFn done = {});
  // Cancels a queued or running job: a queued one ends at once with RESULT_ABORTED and never
  // runs; a running one stops at its next byte or wait. False when no such job is left.
  bool cancel(std::uint64_t id);
  // The running job first, then the queued ones in order.
  std::vector<JobState> jobs() const;
  // Waits until nothing runs or waits.
  void wait_idle();

  // The link for the jobs that start from now on.
  void set_link(LinkSettings settings);
  LinkSettings link() const;

  // Runs `job` on the worker and waits for its outcome (for callers that want one result).
  Outcome run(std::string name, Job job, ProgressFn progress = {});

 private:
  struct Entry {
    std::uint64_t id;
    std::string name;
    Job job;
    ProgressFn progress;
    DoneFn done;
  };
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Entry> queue_;
  std::uint64_t next_id_ = 1;
  bool stopping_ = false;
  LinkSettings settings_;
  // The running job: its id, name and work (the work lives on the worker's stack).
  std::uint64_t running_id_ = 0;
  std::string running_name_;
  Work* running_work_ = nullptr;
  std::thread thread_;
};

}  // namespace ost::session
