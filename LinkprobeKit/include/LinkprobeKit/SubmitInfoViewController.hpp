#pragma once
// The store details form: staff give the store's Kelda ID (required), its
// country (from the country picker), brand and address, and "Submit" writes
// them into the stored result, saves the store and uploads the result under
// a progress alert, ending with a success or failure dialog. After success
// the form unwinds to the results screen. A scene of the storyboard
// "ManualCheck" (see StoreScenes.hpp).

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/TextView.hpp"

namespace orbis::ui {
class AlertController;
class Label;
class StackView;
class StoryboardSegue;
class Toolbar;
}  // namespace orbis::ui

namespace linkprobekit {

class NetworkTestResult;

// A text view that shows a grey placeholder while it is empty and not being
// edited.
class PlaceholderTextView : public orbis::ui::TextView {
public:
    PlaceholderTextView();
    explicit PlaceholderTextView(orbis::ui::Rect frame);

    bool placeHolderInUse() const { return placeHolderInUse_; }
    // "" while the placeholder shows, else the text.
    std::string userEnteredText() const { return placeHolderInUse_ ? std::string() : text(); }
    const std::string& placeHolderText() const { return placeHolderText_; }
    // Shown at once while the placeholder is in use.
    void setPlaceHolderText(std::string text);
    const orbis::ui::Color& placeHolderTextColor() const { return placeHolderTextColor_; }
    // Takes effect the next time the placeholder shows.
    void setPlaceHolderTextColor(orbis::ui::Color color) { placeHolderTextColor_ = color; }

    // The colour of typed text (none: the default); applied at once unless
    // the placeholder shows.
    std::optional<orbis::ui::Color> textColor() const override { return normalTextColor_; }
    void setTextColor(std::optional<orbis::ui::Color> color) override;

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

private:
    void setupPlaceholder();
    void handleTextViewDidBeginEditing();
    void handleTextViewDidEndEditing();

    bool placeHolderInUse_ = true;
    std::optional<orbis::ui::Color> normalTextColor_;
    std::string placeHolderText_;
    orbis::ui::Color placeHolderTextColor_ = orbis::ui::Color::rgb(0.84, 0.84, 0.84, 1.0);
};

// A custom alert body for interface files; its nib "SubmittingAlertView"
// rounds the body's corners.
class SubmittingAlertView : public orbis::ui::View {
public:
    std::weak_ptr<orbis::ui::View> alertBodyView;
    std::weak_ptr<orbis::ui::Label> alertTitleLabel;
    std::weak_ptr<orbis::ui::TextView> alertDescriptionView;
    std::weak_ptr<orbis::ui::StackView> actionStackView;
    std::string titleText;
    std::string descriptionText;

    void awakeFromNib() override;
};

class SubmitInfoViewController : public orbis::ui::TableViewController,
                                 public orbis::ui::TextFieldDelegate,
                                 public orbis::ui::TextViewDelegate {
public:
    SubmitInfoViewController();

    std::shared_ptr<NetworkTestResult> result;
    std::shared_ptr<orbis::ui::Toolbar> doneToolbar;
    std::shared_ptr<orbis::ui::TextField> storeBrandInput;
    std::shared_ptr<orbis::ui::TextField> keldaIDInput;
    std::shared_ptr<PlaceholderTextView> storeAddressInput;
    std::shared_ptr<orbis::ui::TableViewCell> selectCountryCell;
    std::optional<std::string> selectedCountry;
    std::shared_ptr<orbis::ui::AlertController> inProgressAlert;

    // Ends editing of the address, store ID and brand inputs.
    void didClick();
    void submitButtonPressed();
    void saveUserInputToResult();
    void displayEmptyStoreKeldaIDField();
    void displaySuccessDialog();
    void displayFailureDialog();
    void unwindFromSelectedCountry(orbis::ui::StoryboardSegue& segue);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfSections(orbis::ui::TableView&) override { return 4; }
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;

    bool textFieldShouldBeginEditing(orbis::ui::TextField& field) override;
    bool textFieldShouldReturn(orbis::ui::TextField& field) override;
    void textViewDidEndEditing(orbis::ui::TextView& view) override;

private:
    std::shared_ptr<SubmitInfoViewController> self();
    std::weak_ptr<orbis::ui::AlertController> emptyIDAlert_;
};

}  // namespace linkprobekit
