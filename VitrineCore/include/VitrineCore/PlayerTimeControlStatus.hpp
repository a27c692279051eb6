#pragma once
// The media player's time-control status and the text the playback
// observer writes into its log lines.

#include <string>

namespace vitrinecore {

enum class PlayerTimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };

// "Paused", "Waiting To Play At Specified Rate" or "Playing".
std::string description(PlayerTimeControlStatus status);

}  // namespace vitrinecore
