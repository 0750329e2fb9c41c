// The temporaries that a process ended before it could rename or remove
// them: partial copies of documents and viewer copies, a partial config.json
// or jobs.db. They are swept once per run, at start-up, so that no command
// pays for the listing.
#pragma once

#include "platform/shell/app_handle.hpp"

namespace kelm::documents {

// Removes the abandoned temporaries from the folders the host copies into:
// the current data folder, its documents folder and every application folder
// there; the default data folder, its viewer cache and every application
// folder there. A temporary that a live call, of this process or another,
// still writes is passed over. Creates nothing and reports nothing: what
// cannot be removed waits for the next run.
void remove_abandoned_temps(const shell::AppHandle& app);

}  // namespace kelm::documents
