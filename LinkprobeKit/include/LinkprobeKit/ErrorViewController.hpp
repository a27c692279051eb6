#pragma once
// The screen of a manual check that ended early: its title and message, a
// rerun that unwinds to the progress screen, and a cancel back to the host.

#include <memory>
#include <string>

#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {
class Button;
class Label;
class TextView;
}  // namespace orbis::ui

namespace kerrow {
class PrimaryActionButton;
}

namespace linkprobekit {

class ErrorViewController : public orbis::ui::ViewController {
public:
    static constexpr const char* rerunSegue = "RerunTestingFromError";
    static constexpr const char* defaultTitle = "Unable to Complete Test";
    static constexpr const char* defaultMessage = "Please Try Running the Test Again.";

    ErrorViewController();

    std::string errorTitle = defaultTitle;
    std::string errorMessage = defaultMessage;

    std::shared_ptr<orbis::ui::Label> errorTitleLabel() const { return errorTitleLabel_; }
    std::shared_ptr<orbis::ui::TextView> errorMessageTextField() const { return errorMessageTextField_; }
    std::shared_ptr<kerrow::PrimaryActionButton> rerunButton() const { return rerunButton_; }
    std::shared_ptr<orbis::ui::Button> cancelButton() const { return cancelButton_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void cancelButtonTapped();

private:
    std::shared_ptr<orbis::ui::Label> errorTitleLabel_;
    std::shared_ptr<orbis::ui::TextView> errorMessageTextField_;
    std::shared_ptr<kerrow::PrimaryActionButton> rerunButton_;
    std::shared_ptr<orbis::ui::Button> cancelButton_;
};

}  // namespace linkprobekit
