#include "screens/screens.h"

#include "app/catalogue.h"

#include <array>
#include <string>

namespace tolvex::screens {

namespace {

namespace catalogue = app::catalogue;

constexpr float kPanelWidth = 350;
constexpr float kPanelHeight = 158;
constexpr float kLineSize = 14;
constexpr float kPromptSize = 18;
constexpr float kLineGap = 20;
// The first line starts a little above the panel's centre.
constexpr float kFirstLineAboveCentre = 30;

struct HelpTexts {
    std::array<const char*, 3> lines;
    // From the third line down to the prompt.
    float promptGap;
};

constexpr HelpTexts kFreemodeHelp{{"Collect as many coins as you can", "upgrade magnet and shield",
                                   "in order to get better at world competition"},
                                  35};
constexpr HelpTexts kWorldcompetitionHelp{{"Run as far as you can", "Become worlds number one!", ""}, 15};

class HelpOverlay : public app::GameScene {
public:
    HelpOverlay(app::Game& game, const HelpTexts& texts) : GameScene(game), texts_(texts) {}

    void create(platform::Group& view) override {
        auto& stage = p.stage();
        const float cx = game.g.centerX;
        const float cy = game.g.centerY;
        auto panel =
            stage.newImageAt(view, catalogue::buttons.helpbackground, kPanelWidth, kPanelHeight, cx, cy);
        // Only the panel listens: the texts on it let a tap through to it, and a tap beside it,
        // on this modal overlay, reaches nothing.
        panel->onTap = [this] { goAway(); };

        float y = cy - kFirstLineAboveCentre;
        for (std::size_t i = 0; i < texts_.lines.size(); ++i) {
            if (i > 0) {
                y += kLineGap;
            }
            centredText(view, texts_.lines[i], y, kLineSize);
        }
        centredText(view, "Tap to continue", y + texts_.promptGap, kPromptSize);
    }

private:
    void centredText(platform::Group& view, const std::string& text, float y, float size) {
        auto t = p.stage().newText(view, text, 0, 0, size, false);
        t->x = game.g.centerX;
        t->y = y;
    }

    void goAway() { p.scenes().hideOverlay(platform::Effect::FlipFade); }

    const HelpTexts& texts_;
};

} // namespace

std::unique_ptr<platform::Scene> makeFreemodeHelp(app::Game& game) {
    return std::make_unique<HelpOverlay>(game, kFreemodeHelp);
}

std::unique_ptr<platform::Scene> makeWorldcompetitionHelp(app::Game& game) {
    return std::make_unique<HelpOverlay>(game, kWorldcompetitionHelp);
}

} // namespace tolvex::screens
