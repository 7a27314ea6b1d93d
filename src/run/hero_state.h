#pragma once

#include <optional>

namespace tolvex::run {

enum class HeroState { None, Run, Jump, DoubleJump, Fall, Dead };
/// "run", "jump", "double_jump", "fall", "dead" (null before the hero exists).
const char* heroStateName(HeroState s);

/// The jump a touch starts, if any: a jump from the ground, and in the air one double jump per
/// airborne period (rising from a jump, or falling with the air jump not yet used; the drop at the
/// run's start counts as not used).
inline std::optional<HeroState> jumpOnTouch(HeroState s, std::optional<bool> doubleJumpUsed) {
    if (s == HeroState::Run) {
        return HeroState::Jump;
    }
    if (s == HeroState::Jump || (s == HeroState::Fall && !doubleJumpUsed.value_or(false))) {
        return HeroState::DoubleJump;
    }
    return std::nullopt;
}

} // namespace tolvex::run
