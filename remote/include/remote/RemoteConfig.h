#pragma once

// The remote document, interpreted: the recommended accelerators, the newest tool version
// and a few links. A document is taken whole or not at all.

#include <string>
#include <string_view>
#include <vector>

#include "remote/AppVersion.h"  // kAppVersion

namespace boosters {

// At most this many accelerators are read from a document; later entries are never looked at.
inline constexpr std::size_t kMaxBoosterItems = 4;

// One recommended accelerator. All texts are UTF-8.
struct BoosterItem {
    std::string name;         // display name, never empty in an accepted document
    std::string duration;     // the free time the code grants, as display text
    std::string code;         // the redemption code copied to the clipboard
    std::string tutorialUrl;  // opened by the row's tutorial button

    bool operator==(const BoosterItem&) const = default;
};

struct RemoteConfig {
    std::vector<BoosterItem> items;    // 0 to kMaxBoosterItems rows, in document order
    std::string moreUrl;               // behind the "more" button
    bool translationDisabled = false;  // the service refuses new installs (restores stay allowed)
    std::string updateVersion{kAppVersion};  // newest tool version, shown as is
    std::string updateUrl;                   // download page of the newest version
    std::string websiteUrl;                  // the tool's website

    bool operator==(const RemoteConfig&) const = default;
};

// Interprets a downloaded body. `out` is reset to the defaults first; on true it holds the
// document, on false it keeps the defaults. Rejected: an empty body or one over 1 MiB,
// anything but strict UTF-8 (one leading byte-order mark is allowed), malformed JSON, a top
// level that is not an object, duplicate keys in any object, nesting deeper than 64 levels,
// numbers beyond the range of a double; `items` missing or not an array; one of its first
// four elements not an object or without a non-empty string `name`; `translationDisabled`
// present and not a boolean; a known string member present and not a string (null
// included) or containing U+0000. Other keys are ignored. The document must be one JSON
// value and nothing else: bytes after it (a NUL byte and what follows included) refuse it.
bool parseRemoteConfig(std::string_view body, RemoteConfig& out);

// The same, and on false `reason` names the rule the document breaks, in a short English
// phrase for people reading a diagnosis (it may quote a few bytes of the document); on
// true it is empty.
bool parseRemoteConfig(std::string_view body, RemoteConfig& out, std::string& reason);

// True exactly when the document names a version other than kAppVersion. There is no
// ordering of versions: any other text, an older one or the empty one included, counts.
bool isUpdateAvailable(const RemoteConfig& config);

}  // namespace boosters
