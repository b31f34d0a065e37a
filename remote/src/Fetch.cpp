#include "remote/Fetch.h"

#include "Transfer.h"
#include "remote/SiteHost.h"

namespace boosters {

Response fetch(const std::atomic<bool>& cancel) {
    // No CA file of our own: the system's trusted roots decide.
    return detail::transfer(cancel, kDocumentUrl, {});
}

}  // namespace boosters
