#include "app.hpp"

namespace kelm::shell {

std::vector<std::unique_ptr<Plugin>> core_plugins() { return {}; }

}  // namespace kelm::shell
