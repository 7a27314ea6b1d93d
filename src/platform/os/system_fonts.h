#pragma once

#include <array>
#include <string>

namespace tolvex::platform::os {

/// Where Debian puts the sans-serif font, regular and bold: the answer when the system cannot tell,
/// and the place the web page's data keeps its copy of the font.
inline constexpr std::array<const char*, 2> kFallbackFonts = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

/// The system sans-serif font files, regular and bold, found once per process.
const std::array<std::string, 2>& systemFontFiles();

} // namespace tolvex::platform::os
