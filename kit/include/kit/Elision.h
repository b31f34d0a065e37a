#pragma once

// Shortening a path to a width so that its end stays visible, as a label with
// `pathellipsis` shows it: the folder the path names matters more than where it lies.
//
//   D:\QUILLA Games\苍澜之冠2\VESK2            fits: as it is
//   D:\…\苍澜之冠2\VESK2                      the root, "…", then as many whole folders
//                                          from the end as fit; then more of the start
//   …\苍澜之冠2\VESK2                         not even the root fits beside the end
//   …冠2\VESK2                               not even the last folder fits whole: its end
//
// Separators are '/' and '\'. Cuts fall between characters, never inside one or
// before a mark that combines with the character in front of it.

#include <functional>
#include <string>
#include <string_view>

namespace kit {

// The ellipsis put in place of what is left out (U+2026).
inline constexpr std::string_view kEllipsis = "\u2026";

// `path` (UTF-8) shortened to fit `width`, measured with `measure` (the width of a text
// in the same units). A path that fits is answered as it is; a width too small even for
// "…" and the last character answers "…".
std::string elidePath(std::string_view path, int width,
                      const std::function<int(std::string_view)>& measure);

}  // namespace kit
