#include "platform/os/system_fonts.h"

namespace tolvex::platform::os {

// A page has no font configuration: its data carries the font at Debian's own place.
const std::array<std::string, 2>& systemFontFiles() {
    static const std::array<std::string, 2> files = {kFallbackFonts[0], kFallbackFonts[1]};
    return files;
}

} // namespace tolvex::platform::os
