#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/music_toggle.h"
#include "competition/competition.h"
#include "competition/proofs.h"

#include <optional>

namespace tolvex::competition {

namespace {

enum class Details { UserDetails, InitialUserDetails };

// Centre lines of the stack, from the upper third down to the play button near the bottom.
constexpr float kLine1Y = 70;
constexpr float kLineStep = 18;
constexpr float kNameLabelY = 133;
constexpr float kNameFieldY = 165;
constexpr float kCountryLabelY = 196;
constexpr float kCountryFieldY = 228;
constexpr float kPlayY = 280;
constexpr float kFieldW = 350;
constexpr float kFieldH = 40;
constexpr float kPlaySide = 40;
constexpr const char* kNamePrompt = "Enter your name";
constexpr const char* kCountryPrompt = "Enter your country";

/// A field's prompt: shown while nothing is stored, never a value. It goes when editing begins, so
/// what the player types is the whole value, and it comes back if the field is left empty while
/// the store still holds nothing for it. A field showing its prompt or holding nothing is not filled.
struct Prompt {
    const char* text = "";
    const char* storeKey = "";
    bool shown = false;

    void show(platform::TextField& field, const std::string& stored) {
        shown = stored.empty();
        field.text = shown ? text : stored;
    }

    /// The pending value after an event of the field.
    std::string follow(platform::TextField& field, platform::TextField::Phase phase, const std::string& typed,
                       const platform::KeyValueStore& store) {
        using Phase = platform::TextField::Phase;
        if (phase == Phase::Began && shown) {
            shown = false;
            field.clear();
            return "";
        }
        if (phase == Phase::Ended && typed.empty() && store.getString(storeKey).value_or("").empty()) {
            show(field, "");
            return "";
        }
        return shown ? "" : typed;
    }
};

/// `userDetails` (before a competition run) and `initialuserdetails` (from the menu): the player's
/// name and country, stored only when a button leaves the screen, and only where something was typed.
class DetailsScene : public app::GameScene {
public:
    DetailsScene(app::Game& game, Details which) : GameScene(game), which_(which) {}

    void create(platform::Group& view) override {
        if (which_ == Details::InitialUserDetails) {
            p.scenes().discardOthers();
        }
        backdrop_ = app::buildVillageBackdrop(game, view, app::BackdropOpacity::Dimmed);
    }

    void enter(platform::Group& view) override {
        auto& stage = p.stage();
        if (which_ == Details::UserDetails) {
            // The competition run comes next: its ticket is asked for while the details are typed.
            if (auto* desk = proofDeskOf(game)) {
                desk->askForTicket();
            }
        }
        if (localGroup_) {
            localGroup_->removeSelf();
        }
        toggle_.reset();
        localGroup_ = stage.newGroup(view);
        auto& group = *localGroup_;

        const char* lines[] = {"If you want your score to be saved ", "please provide name and country",
                               "or continue without setting anything"};
        float y = kLine1Y;
        for (const char* line : lines) {
            centred(stage.newText(group, line, 0, 0, 14), y);
            y += kLineStep;
        }
        centred(stage.newText(group, "Player Name :", 0, 0, 16), kNameLabelY);
        usertextBox_ = stage.newTextField(group, game.g.centerX, kNameFieldY, kFieldW, kFieldH);
        usertextBox_->name = "usertextBox";
        usertextBox_->fontSize = 8;

        localusername_ = game.prefs.getString(app::kUsernameKey).value_or("");
        localusercountry_ = game.prefs.getString(app::kUsercountryKey).value_or("");

        // With nothing stored a field shows its prompt, which is no value of its own.
        namePrompt_ = {kNamePrompt, app::kUsernameKey};
        namePrompt_.show(*usertextBox_, localusername_);
        centred(stage.newText(group, "Country :", 0, 0, 16), kCountryLabelY);
        countrytextBox_ = stage.newTextField(group, game.g.centerX, kCountryFieldY, kFieldW, kFieldH);
        countrytextBox_->name = "countrytextBox";
        countrytextBox_->fontSize = 8;
        countryPrompt_ = {kCountryPrompt, app::kUsercountryKey};
        countryPrompt_.show(*countrytextBox_, localusercountry_);

        auto btnSub = stage.newImageAt(group, app::catalogue::buttons.play, kPlaySide, kPlaySide,
                                       game.g.centerX, kPlayY);
        btnSub->name = "btnSub";
        btnSub->onTap = [this] {
            savePrefss();
            if (which_ == Details::UserDetails) {
                gotoworldcompetition();
            } else {
                gotoMenu();
            }
        };
        const float side = app::catalogue::buttons.soundButtonDimention;
        auto menu = stage.newImageRect(group, app::catalogue::buttons.menu, side, side, 0, 0);
        menu->name = "menu";
        menu->onTap = [this] {
            savePrefss();
            gotoMenu();
        };

        for (const auto& layer : {backdrop_.sky, backdrop_.far2, backdrop_.far, backdrop_.near1}) {
            layer->onTap = [this] { backgroundTap(); };
        }
        usertextBox_->onEvent = [this](platform::TextField::Phase phase, const std::string& text) {
            if (!cutToTheLimit(*usertextBox_, text)) {
                localusername_ = namePrompt_.follow(*usertextBox_, phase, text, game.prefs);
            }
        };
        countrytextBox_->onEvent = [this](platform::TextField::Phase phase, const std::string& text) {
            if (!cutToTheLimit(*countrytextBox_, text)) {
                localusercountry_ = countryPrompt_.follow(*countrytextBox_, phase, text, game.prefs);
            }
        };

        toggle_.emplace(game, group);
        toggle_->toFront();
    }

    void exit() override {
        // The keyboard goes with the screen.
        const auto focused = p.focused();
        if (focused && (focused == usertextBox_ || focused == countrytextBox_)) {
            p.setFocus(nullptr);
        }
    }

    void destroy() override {
        toggle_.reset();
        for (const auto& layer : {backdrop_.sky, backdrop_.far2, backdrop_.far, backdrop_.near1}) {
            if (layer) {
                layer->onTap = nullptr;
            }
        }
        if (usertextBox_) {
            usertextBox_->onEvent = nullptr;
        }
        if (countrytextBox_) {
            countrytextBox_->onEvent = nullptr;
        }
    }

private:
    void centred(const platform::TextPtr& label, float y) {
        label->x = game.g.centerX;
        label->y = y;
    }

    void backgroundTap() { p.setFocus(nullptr); }

    // A paste longer than a name may be is cut where it is typed, so the field shows what is kept;
    // the field then tells the cut text again. True when it was cut.
    static bool cutToTheLimit(platform::TextField& field, const std::string& text) {
        if (text.size() <= app::kMaxPlayerTextBytes) {
            return false;
        }
        std::string kept = app::limitedPlayerText(text); // `text` may be the field's own, cleared next
        field.clear();
        field.type(kept);
        return true;
    }

    // An empty field never clears what is stored: a stored name or country cannot be removed here.
    void savePrefss() {
        if (!localusername_.empty()) {
            game.prefs.setString(app::kUsernameKey, app::limitedPlayerText(localusername_));
        }
        if (!localusercountry_.empty()) {
            game.prefs.setString(app::kUsercountryKey, app::limitedPlayerText(localusercountry_));
        }
        game.g.Mainusername = game.prefs.getString(app::kUsernameKey).value_or("");
        game.g.Mainusercountry = game.prefs.getString(app::kUsercountryKey).value_or("");
        game.prefs.save();
    }

    void gotoworldcompetition() { p.scenes().gotoScene("worldcompetition", platform::Effect::Fade); }

    void gotoMenu() {
        p.scenes().gotoScene("menu", which_ == Details::UserDetails ? platform::Effect::Fade
                                                                    : platform::Effect::None);
    }

    Details which_;
    app::Backdrop backdrop_;
    platform::GroupPtr localGroup_;
    platform::FieldPtr usertextBox_;
    platform::FieldPtr countrytextBox_;
    std::string localusername_;
    std::string localusercountry_;
    Prompt namePrompt_;
    Prompt countryPrompt_;
    std::optional<app::MusicToggle> toggle_;
};

} // namespace

std::unique_ptr<platform::Scene> makeUserDetails(app::Game& game) {
    return std::make_unique<DetailsScene>(game, Details::UserDetails);
}

std::unique_ptr<platform::Scene> makeInitialUserDetails(app::Game& game) {
    return std::make_unique<DetailsScene>(game, Details::InitialUserDetails);
}

} // namespace tolvex::competition
