/*
 * Maps a playback status to fixed English text; a value outside the named cases, such as a cast
 * integer, gives an empty string.
 */
#include "VitrineCore/PlayerTimeControlStatus.hpp"

namespace vitrinecore {

std::string description(PlayerTimeControlStatus status) {
    switch (status) {
        case PlayerTimeControlStatus::paused:
            return "Paused";
        case PlayerTimeControlStatus::waitingToPlayAtSpecifiedRate:
            return "Waiting To Play At Specified Rate";
        case PlayerTimeControlStatus::playing:
            return "Playing";
    }
    return "";
}

}  // namespace vitrinecore
