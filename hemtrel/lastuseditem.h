#pragma once

// The template of every new configuration: a copy of the last configuration added or edited
// in the main dialog. It lives as long as the program; GUI thread only.

#include "hm_api/project/projectitem.h"

namespace hm {
namespace gui {

extern ProjectItem lastUsedItem;

} // namespace gui
} // namespace hm
