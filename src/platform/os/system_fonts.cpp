/*
 * Finds the files of the system's regular and bold sans-serif fonts. systemFontFiles() loads a
 * fontconfig configuration, has lookUpFont() ask for each style, and puts a fallback path where no
 * existing file was found.
 */
#include "platform/os/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>

namespace tolvex::platform::os {

namespace {

std::string lookUpFont(FcConfig* config, const char* name) {
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (pattern == nullptr) {
        return file;
    }
    // The user's and system's rules, then the defaults, must be filled in before matching, or
    // aliases such as "sans-serif" would not lead to a real family.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
            // Copied now, because path points into match and dies with it.
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

} // namespace

// The system sans-serif, regular and bold, asked of fontconfig once per process. A private
// configuration, let go after the question, leaves nothing of fontconfig behind.
const std::array<std::string, 2>& systemFontFiles() {
    // Filled on the first call; later calls return the same array, even if fonts change meanwhile.
    static const std::array<std::string, 2> files = [] {
        std::array<std::string, 2> found;
        if (FcConfig* config = FcInitLoadConfigAndFonts()) {
            found[0] = lookUpFont(config, "sans-serif");
            found[1] = lookUpFont(config, "sans-serif:bold");
            FcConfigDestroy(config);
        }
        // Also covers a configuration that could not be loaded, since both entries are then still
        // empty.
        for (int i = 0; i < 2; ++i) {
            std::error_code ec;
            if (found[i].empty() || !std::filesystem::exists(found[i], ec)) {
                found[i] = kFallbackFonts[i];
            }
        }
        return found;
    }();
    return files;
}

} // namespace tolvex::platform::os
