#pragma once
// The surface that shows a player's video: a view in the UI object model
// whose frame, transform and hidden flag place the picture, and whose gravity
// says how the video fills it. A display back-end draws the player's frames
// where it finds one of these.

#include <memory>

#include "Orbis/UI/View.hpp"

namespace orbis::media {

class Player;

enum class VideoGravity { resizeAspect, resizeAspectFill, resize };

class PlayerLayer : public ui::View {
public:
    explicit PlayerLayer(std::shared_ptr<Player> player = nullptr) : player_(std::move(player)) {
        setUserInteractionEnabled(false);
    }

    const std::shared_ptr<Player>& player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player) { player_ = std::move(player); }
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity) { gravity_ = gravity; }

private:
    std::shared_ptr<Player> player_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
};

}  // namespace orbis::media
