#include "run/run_sounds.h"

#include "app/catalogue.h"

namespace tolvex::run {

namespace catalogue = app::catalogue;

void RunSounds::load() {
    ids_.jump = audio_.load(catalogue::sounds.jump);
    ids_.life = audio_.load(catalogue::sounds.life);
    ids_.magnet = audio_.load(catalogue::sounds.magnet);
    ids_.gift = audio_.load(catalogue::sounds.gift);
    ids_.punch = audio_.load(catalogue::sounds.punch);
    ids_.run = audio_.load(catalogue::sounds.run);
}

void RunSounds::startRunLoop() {
    stopRunLoop();
    runChannel_ = audio_.play(ids_.run, -1);
}

void RunSounds::stopRunLoop() {
    if (runChannel_ == 0) {
        return;
    }
    // The music button may have stopped every sound since, and the channel may carry another sound
    // by now: stop it only while it still plays the run loop.
    for (const auto& s : audio_.playing()) {
        if (s.channel == runChannel_ && s.asset == catalogue::sounds.run) {
            audio_.stop(runChannel_);
            break;
        }
    }
    runChannel_ = 0;
}

} // namespace tolvex::run
