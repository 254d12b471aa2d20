#include "hemtrel/lastuseditem.h"

namespace hm {
namespace gui {

ProjectItem lastUsedItem;

} // namespace gui
} // namespace hm
