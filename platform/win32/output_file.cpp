// Unfinished outputs on Windows: there are no terminating signals to settle them (a closed
// console ends the process at once), so the signal-time parts do nothing. The target is
// unchanged either way; the new file stays beside it.
#include "ost/platform/output_file.hpp"
#include "common/unfinished_registry.hpp"

namespace ost::platform {

void ByteWriter::write_out_after_signal() const {}

void UnfinishedOutput::settle_after_signal() const {}

DeferTerminatingSignals::DeferTerminatingSignals() = default;
DeferTerminatingSignals::~DeferTerminatingSignals() = default;

void detail::install_terminate_handlers() {}

}  // namespace ost::platform
