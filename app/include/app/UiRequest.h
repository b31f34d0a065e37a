#pragma once

// The seam between the main window and the program around it: the record of one outward
// request of the window and the observer that may receive such requests instead of the
// window performing them. The download operation the window's loader runs is
// boosters::FetchOperation (remote/Fetch.h).
//
// Header-only (target vesk2::app_seam), so that the user interface can name these types
// without depending on the program's entry.

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// One outward request of the window. The kind values are fixed; no other value is ever
// produced.
struct UiRequest {
    // A click on a row's copy button: copy that row's redemption code.
    static constexpr std::int32_t CopyCode = 5;
    // A click on a row's tutorial button: open that row's tutorial link.
    static constexpr std::int32_t OpenTutorial = 6;
    // A click on the "more" button: open the document's "more" link (index -1).
    static constexpr std::int32_t OpenMore = 7;

    std::int32_t kind = 0;
    std::int32_t edition = 0;  // game::GameEdition as stored: Steam 0, Quilla 1
    std::string gamePath;      // the game path shown when the request was made (UTF-8)
    std::int32_t index = -1;   // the accelerator row, from 0; -1 when not about a row

    bool operator==(const UiRequest&) const = default;
};

// Receives every request of the window, complete and synchronously on the UI thread; the
// window then performs nothing else for that request.
using UiRequestObserver = std::function<void(const UiRequest& request)>;

}  // namespace app
