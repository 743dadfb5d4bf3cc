// The page's files, built into the program from desk/page/.
#pragma once

#include <vector>

#include "desk.hpp"

namespace ost::desk {

std::vector<Asset> page_assets();

}  // namespace ost::desk
