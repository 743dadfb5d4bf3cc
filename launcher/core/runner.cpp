#include "ost/launcher/runner.hpp"

namespace ost::launcher {

PlanResult plan_run(const EntryFields& fields, std::string_view path, const SystemDirs& dirs,
                    PathStyle style) {
  const std::string& filter = field(fields, Field::tail_filter);
  if (path.size() > kTextMax || filter.size() > kTextMax) return {{}, Refusal::too_long};
  if (!passes_tail_filter(filter, path, style.code_page)) return {{}, Refusal::filtered};

  const FileVariables vars = file_variables(path, dirs, style);
  RunPlan plan;
  if (const std::string& dir = field(fields, Field::working_directory); !dir.empty()) {
    auto expanded = expand(dir, vars);
    if (!expanded) return {{}, Refusal::too_long};
    plan.directory = std::move(expanded->text);
  }
  plan.hidden = !field(fields, Field::hide_window).empty();
  plan.wait = field(fields, Field::no_wait).empty();
  for (Field f : {Field::command1, Field::command2, Field::command3, Field::command4}) {
    const std::string& text = field(fields, f);
    if (text.empty()) continue;
    auto expanded = expand(text, vars);
    if (!expanded) return {{}, Refusal::too_long};
    plan.commands.push_back({expanded->text, split_words(*expanded)});
  }
  return {std::move(plan), std::nullopt};
}

std::string start_failure_message(const Command& command, std::string_view reason) {
  return "cannot start '" + command.text + "': " + std::string(reason);
}

void execute(const RunPlan& plan, RunHost& host) {
  if (host.stopping()) return;
  if (plan.directory) host.change_directory(*plan.directory);
  for (const Command& c : plan.commands) {
    if (host.stopping()) return;
    if (auto reason = host.start(c, plan.hidden, plan.wait))
      host.report(start_failure_message(c, *reason));
  }
}

std::optional<Refusal> run_file(const EntryFields& fields, std::string_view path,
                                const SystemDirs& dirs, RunHost& host, PathStyle style) {
  PlanResult r = plan_run(fields, path, dirs, style);
  if (r.plan) execute(*r.plan, host);
  return r.refusal;
}

}  // namespace ost::launcher
