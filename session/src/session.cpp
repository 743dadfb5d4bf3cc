// The session's worker and queue: see session.hpp.
#include "ost/session/session.hpp"

#include <future>

namespace ost::session {

Session::Session(LinkSettings settings) : settings_(settings) {
  // Started in the body, when every member is constructed, because the worker uses the mutex and
  // the queue at once.
  thread_ = std::thread([this] { worker(); });
}

Session::~Session() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock, so the worker can start none of them; their callbacks run below,
    // after the join and without the lock, on the destroying thread.
    dropped.swap(queue_);
    if (running_work_ != nullptr) running_work_->cancel();
  }
  wake_.notify_all();
  thread_.join();
  const Outcome aborted{link::RESULT_ABORTED, failure_line(link::RESULT_ABORTED, "cancelled")};
  for (Entry& e : dropped)
    if (e.done) e.done(aborted);
}

std::uint64_t Session::submit(std::string name, Job job, ProgressFn progress, DoneFn done) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Numbered under the same lock as the push, so ids rise in queue order. They start at 1, which
    // leaves 0 to mean that no job runs.
    id = next_id_++;
    queue_.push_back(
        Entry{id, std::move(name), std::move(job), std::move(progress), std::move(done)});
  }
  wake_.notify_all();
  return id;
}

bool Session::cancel(std::uint64_t id) {
  DoneFn done;
  {
    std::lock_guard lock(mutex_);
    if (id == running_id_ && running_work_ != nullptr) {
      // Only sets the flag: the job may still be running on return, and its done callback comes
      // later from the worker.
      running_work_->cancel();
      return true;
    }
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->id != id) continue;
      done = std::move(it->done);
      queue_.erase(it);
      break;
    }
  }
  if (!done) return false;
  // Called without the lock, so the callback may use the session.
  done(
      Outcome{link::RESULT_ABORTED, failure_line(link::RESULT_ABORTED, "cancelled before it ran")});
  std::lock_guard lock(mutex_);
  // Removing the last queued job can make the session idle without the worker taking part, so the
  // waiters are woken here.
  if (queue_.empty() && running_work_ == nullptr) idle_.notify_all();
  return true;
}

std::vector<JobState> Session::jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<JobState> out;
  // The pointer stays valid while the lock is held, since the worker clears it under this lock
  // before it destroys the work.
  if (running_work_ != nullptr)
    out.push_back(
        {running_id_, running_name_, true, running_work_->done(), running_work_->total()});
  for (const Entry& e : queue_)
    out.push_back({e.id, e.name, false, 0, 0});
  return out;
}

// Must not be called from a job: that job itself counts as running, so the wait would not end.
void Session::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_work_ == nullptr; });
}

void Session::set_link(LinkSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

LinkSettings Session::link() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

// Must not be called on the worker thread, which would then wait for itself. The callback may hold
// a reference to the local promise because get() does not return before it is set.
Outcome Session::run(std::string name, Job job, ProgressFn progress) {
  std::promise<Outcome> result;
  auto future = result.get_future();
  submit(std::move(name), std::move(job), std::move(progress),
         [&result](const Outcome& o) { result.set_value(o); });
  return future.get();
}

void Session::worker() {
  for (;;) {
    Entry entry;
    LinkSettings settings;
    std::unique_ptr<Work> work;
    {
      // Taken from the queue and marked running at once, so that nobody sees the session
      // idle in between.
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is looked at, so stopping wins over jobs that still wait.
      if (stopping_) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
      // Copied together with the entry, so a set_link() during the job affects only the next one.
      settings = settings_;
      work = std::make_unique<Work>(entry.progress);
      running_id_ = entry.id;
      running_name_ = entry.name;
      running_work_ = work.get();
    }
    link::select_link(settings.link);
    link::set_link_port(settings.port);
    set_current_work(work.get());
    Outcome outcome = entry.job(*work);
    set_current_work(nullptr);
    // Both conditions are needed: an abort from another cause keeps its own line, and a job that
    // finished despite a late cancel keeps its result.
    if (outcome.result == link::RESULT_ABORTED && work->cancelled())
      outcome.line = failure_line(link::RESULT_ABORTED, "'" + entry.name + "' was cancelled");
    {
      std::lock_guard lock(mutex_);
      running_id_ = 0;
      running_name_.clear();
      // Cleared before the callback, so cancel() can no longer reach a work that is about to be
      // destroyed.
      running_work_ = nullptr;
    }
    if (entry.done) entry.done(outcome);
    std::lock_guard lock(mutex_);
    // Looked at afresh, because the callback may have queued another job.
    if (queue_.empty() && running_work_ == nullptr) idle_.notify_all();
  }
}

}  // namespace ost::session
