#include "remote/Fetch.h"

#include "Transfer.h"
#include "remote/SiteHost.h"

namespace boosters {

Response fetch(const std::atomic<bool>& cancel) {
    // No CA file of our own: the system's trusted roots decide.
    return detail::transfer(cancel, kDocumentUrl, {});
}

Response fetchFrom(const std::atomic<bool>& cancel, const std::string& url,
                   const std::string& caFile) {
    return detail::transfer(cancel, url, caFile);
}

}  // namespace boosters
