#include "app/music_toggle.h"

#include "app/catalogue.h"

namespace tolvex::app {

MusicToggle::MusicToggle(Game& game, platform::Group& parent, float x, float y)
    : game_(game), parent_(parent), layoutX_(x) {
    make(x, y);
    if (!game_.g.withBackgroundMousic) {
        game_.platform.audio().stop(0);
    }
}

MusicToggle::~MusicToggle() {
    ignoreTaps();
}

void MusicToggle::make(float x, float y) {
    const float side = catalogue::buttons.soundButtonDimention;
    const char* image =
        game_.g.withBackgroundMousic ? catalogue::buttons.soundPause : catalogue::buttons.soundPlay;
    btnSound_ = game_.platform.stage().newImageAt(parent_, image, side, side, x, y);
    fitScreen();
    btnSound_->name = "music";
    btnSound_->onTap = [this] { tapped(); };
}

void MusicToggle::tapped() {
    const float x = layoutX_, y = btnSound_->y;
    btnSound_->removeSelf();
    if (game_.g.withBackgroundMousic) {
        game_.g.withBackgroundMousic = false;
        make(x, y);
        game_.platform.audio().stop(0);
    } else {
        game_.g.withBackgroundMousic = true;
        make(x, y);
        game_.playTheme();
    }
}

void MusicToggle::fitScreen() {
    // Whole on the screen, however little margin it has beside the content area.
    btnSound_->x = platform::wholeAcross(game_.platform.screen(), layoutX_, btnSound_->width());
}

void MusicToggle::toFront() {
    btnSound_->toFront();
}

} // namespace tolvex::app
