#pragma once

#include <memory>

#include "ost/vconsole/console.hpp"

namespace ost::vconsole {

std::unique_ptr<AdapterEnd> make_adapter_end(Adapter adapter, LinkEnd& link, Noise& noise,
                                             unsigned latency, unsigned bounce);

}  // namespace ost::vconsole
