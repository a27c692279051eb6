/*
 * Shows a four-section form for a store's Kelda ID, country, brand and address, and sends the
 * entries along with a test result. cellForRowAt builds the rows and keeps pointers to their
 * inputs, which viewDidAppear wires up and saveUserInputToResult later reads. Submitting stores
 * the input in the result, shows a progress alert and starts the upload; its outcome then replaces
 * that alert with a success or failure dialog. The address box is a PlaceholderTextView, which
 * swaps its placeholder out when editing begins and back in when editing ends with no text. Button
 * and upload callbacks hold the form weakly, so they do nothing once it is gone.
 */
#include "LinkprobeKit/SubmitInfoViewController.hpp"

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/LinkprobeService.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

constexpr const char* placeholderAddress = "1 Market Street\nSpringfield, ST 12345, United States";

// A prototype whose content view holds a text field as its first subview.
std::shared_ptr<TableViewCell> inputCell(const std::string& identifier) {
    auto cell = std::make_shared<TableViewCell>(CellStyle::default_, identifier);
    auto field = std::make_shared<TextField>();
    // Index 0 matters: cellForRowAt looks only at the front subview and casts it to TextField.
    // With another view in front, keldaIDInput or storeBrandInput would be null and its value
    // would not be saved.
    cell->contentView()->insertSubview(field, 0);
    veneer::constrainToSuperviewMargins(*field);
    cell->setSelectionStyle(CellSelectionStyle::none);
    return cell;
}

}  // namespace

// MARK: - PlaceholderTextView

PlaceholderTextView::PlaceholderTextView() {
    setupPlaceholder();
}

PlaceholderTextView::PlaceholderTextView(Rect frame) : TextView(frame) {
    setupPlaceholder();
}

// Colours go through TextView::setTextColor here, not the override, because the override would
// record the placeholder colour as normalTextColor_ and typed text would then appear in it.
void PlaceholderTextView::setupPlaceholder() {
    placeHolderInUse_ = true;
    setText(placeHolderText_);
    TextView::setTextColor(placeHolderTextColor_);
}

// Text the user has typed is left alone. In that case the new placeholder first appears when
// editing ends with an empty view.
void PlaceholderTextView::setPlaceHolderText(std::string text) {
    placeHolderText_ = std::move(text);
    if (placeHolderInUse_) setText(placeHolderText_);
}

// While the placeholder shows, the colour is only remembered; handleTextViewDidBeginEditing
// applies it when the placeholder goes away.
void PlaceholderTextView::setTextColor(std::optional<Color> color) {
    normalTextColor_ = color;
    if (!placeHolderInUse_) TextView::setTextColor(color);
}

// The base class acts first, and the placeholder is removed only on a real change from not editing
// to editing. A refused request, or a repeated one during editing, leaves the text untouched.
bool PlaceholderTextView::becomeFirstResponder() {
    const bool wasEditing = isEditing();
    const bool became = TextView::becomeFirstResponder();
    if (became && !wasEditing && isEditing()) handleTextViewDidBeginEditing();
    return became;
}

bool PlaceholderTextView::resignFirstResponder() {
    const bool wasEditing = isEditing();
    const bool resigned = TextView::resignFirstResponder();
    if (resigned && wasEditing) handleTextViewDidEndEditing();
    return resigned;
}

// The flag check protects real input: without it, starting to edit a second time would erase what
// was typed before.
void PlaceholderTextView::handleTextViewDidBeginEditing() {
    if (!placeHolderInUse_) return;
    setText("");
    TextView::setTextColor(normalTextColor_);
    placeHolderInUse_ = false;
}

// Only a completely empty view gets its placeholder back; a single space counts as text and stays.
void PlaceholderTextView::handleTextViewDidEndEditing() {
    if (!text().empty()) return;
    placeHolderInUse_ = true;
    setText(placeHolderText_);
    TextView::setTextColor(placeHolderTextColor_);
}

void SubmittingAlertView::awakeFromNib() {
    if (auto body = alertBodyView.lock()) body->layer().cornerRadius = 8;
}

// MARK: - The form

SubmitInfoViewController::SubmitInfoViewController() : TableViewController(TableView::Style::grouped) {
    // The handler captures plain this because self() cannot work in a constructor: no shared_ptr
    // owns the object yet.
    addUnwindAction(scenes::unwindFromSelectedCountryAction,
                    [this](StoryboardSegue& segue) { unwindFromSelectedCountry(segue); });
}

// Works only while a shared_ptr owns the controller; shared_from_this throws otherwise. The cast
// brings the base pointer back to this class.
std::shared_ptr<SubmitInfoViewController> SubmitInfoViewController::self() {
    return std::dynamic_pointer_cast<SubmitInfoViewController>(shared_from_this());
}

void SubmitInfoViewController::viewDidLoad() {
    // The prototypes and the keyboard toolbar of the storyboard.
    auto table = tableView();
    // These identifiers are the ones cellForRowAt dequeues by, so a change to one has to be made
    // in both places.
    table->registerCell("KeldaIDInput", inputCell);
    table->registerCell("StoreBrandInput", inputCell);
    table->registerCell("SelectCountry", [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(CellStyle::default_, id);
        cell->textLabel()->setText("Select Country");
        cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
        return cell;
    });
    table->registerCell("StoreAddressInput", [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(CellStyle::default_, id);
        cell->setSelectionStyle(CellSelectionStyle::none);
        return cell;
    });
    // The form owns the toolbar, which owns its buttons. A strong capture in the Done handler
    // would close that circle and keep the form alive for good.
    std::weak_ptr<SubmitInfoViewController> weak = self();
    doneToolbar = std::make_shared<Toolbar>();
    doneToolbar->setItems({std::make_shared<BarButtonItem>(SystemItem::flexibleSpace),
                           std::make_shared<BarButtonItem>(SystemItem::done, [weak](BarButtonItem&) {
                               if (auto form = weak.lock()) form->didClick();
                           })});
}

void SubmitInfoViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The Submit button set below sits in this bar, so the bar has to be visible;
    // TestProgressViewController hides it on its own screen.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
    std::weak_ptr<SubmitInfoViewController> weak = self();
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>("Submit", BarButtonItemStyle::done, [weak](BarButtonItem&) {
            if (auto form = weak.lock()) form->submitButtonPressed();
        }));
    // The field exists only after cellForRowAt has built its row, hence the null check and the
    // second assignment in viewDidAppear.
    if (keldaIDInput) keldaIDInput->setDelegate(weak);

    auto table = tableView();
    auto label = std::make_shared<Label>();
    label->setFont(Font::preferredFont(TextStyle::body));
    label->setNumberOfLines(0);
    label->setText(LinkprobeKit::localizedString("SubmitStoreInfoInstructions"));
    const double width = table->bounds().width();
    // The label is measured at the width it will really get: 16 points are lost on each side, so a
    // 375-point table gives 343. The infinite height lets the text wrap over as many lines as it
    // needs.
    const double height = label->sizeThatFits({width - 32, std::numeric_limits<double>::infinity()}).height;
    auto container = std::make_shared<View>();
    container->addSubview(label);
    veneer::constrainToSuperview(*label, 16, -16, 8, -8);
    label->heightAnchor().constraintEqualToConstant(height)->setActive(true);
    const Rect frame = container->frame();
    // The 16 extra points are the 8-point insets above and below the label, so a label 60 points
    // high gives a header of 76. The origin is kept and only the size is replaced.
    container->setFrame({frame.origin, {width, height + 16}});
    table->setTableHeaderView(container);
}

void SubmitInfoViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    std::weak_ptr<SubmitInfoViewController> weak = self();
    if (storeBrandInput) storeBrandInput->setDelegate(weak);
    if (keldaIDInput) keldaIDInput->setDelegate(weak);
    if (storeAddressInput) storeAddressInput->setInputAccessoryView(doneToolbar);
}

// The section numbers are shared with cellForRowAt and with the selection methods, which treat 1
// as the country row; reordering sections means changing all of them.
std::optional<std::string> SubmitInfoViewController::titleForHeaderInSection(TableView&, int section) {
    switch (section) {
        case 0:
            return "Store Kelda ID (Required)";
        case 1:
            return "Store Country";
        case 2:
            return "Store Brand";
        case 3:
            return "Store Address";
        default:
            return std::nullopt;
    }
}

// Besides returning a cell, each input section stores its control in a member. Those members are
// what the submit path reads, so they must point at the controls of the row built last.
std::shared_ptr<TableViewCell> SubmitInfoViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    // Gives null for an empty content view or a front subview of another type, and callers then
    // skip the font setup.
    auto firstField = [](TableViewCell& cell) -> std::shared_ptr<TextField> {
        const auto& subviews = cell.contentView()->subviews();
        if (subviews.empty()) return nullptr;
        return std::dynamic_pointer_cast<TextField>(subviews.front());
    };
    switch (indexPath.section) {
        case 0: {
            auto cell = table.dequeueReusableCell("KeldaIDInput", indexPath);
            keldaIDInput = firstField(*cell);
            if (keldaIDInput) keldaIDInput->setFont(Font::preferredFont(TextStyle::body));
            return cell;
        }
        case 1: {
            selectCountryCell = table.dequeueReusableCell("SelectCountry", indexPath);
            // A rebuilt row would otherwise show the prototype's "Select Country" although a
            // country has been chosen.
            if (selectedCountry) selectCountryCell->textLabel()->setText(*selectedCountry);
            return selectCountryCell;
        }
        case 2: {
            auto cell = table.dequeueReusableCell("StoreBrandInput", indexPath);
            storeBrandInput = firstField(*cell);
            if (storeBrandInput) storeBrandInput->setFont(Font::preferredFont(TextStyle::body));
            return cell;
        }
        case 3: {
            auto cell = table.dequeueReusableCell("StoreAddressInput", indexPath);
            // A reused cell still holds the view made for it last time.
            if (storeAddressInput && storeAddressInput->superview() == cell->contentView().get())
                storeAddressInput->removeFromSuperview();
            auto address = std::make_shared<PlaceholderTextView>();
            address->setTranslatesAutoresizingMaskIntoConstraints(false);
            // (The text view of this toolkit has no autocorrection or
            // capitalisation settings.)
            address->setPlaceHolderText(placeholderAddress);
            address->setDelegate(self());
            cell->contentView()->addSubview(address);
            veneer::constrainToSuperview(*address, 16, -16, 8, -8);
            // Together with the 8-point insets above and below, the fixed 150 points give the
            // row's content a height of 166, whatever the length of the address.
            address->heightAnchor().constraintEqualToConstant(150)->setActive(true);
            address->setFont(Font::preferredFont(TextStyle::body));
            storeAddressInput = address;
            return cell;
        }
        default:
            return std::make_shared<TableViewCell>();
    }
}

// Returning nothing refuses the selection, so of the four rows only the country row can go on to
// didSelectRowAt.
std::optional<IndexPath> SubmitInfoViewController::willSelectRowAt(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return indexPath;
    return std::nullopt;
}

void SubmitInfoViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    if (indexPath.section != 1) return;
    table.deselectRow(indexPath, true);
    if (hasSegue(scenes::toSelectCountrySegue)) performSegue(scenes::toSelectCountrySegue, this);
}

// The Done toolbar is attached just before editing starts, so the Kelda ID and brand fields get it
// through their delegate calls, while viewDidAppear gives it to the address view.
bool SubmitInfoViewController::textFieldShouldBeginEditing(TextField& field) {
    field.setInputAccessoryView(doneToolbar);
    return true;
}

bool SubmitInfoViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return false;
}

void SubmitInfoViewController::textViewDidEndEditing(TextView& view) {
    view.resignFirstResponder();
}

// One toolbar serves three inputs and does not know which is being edited, so all are asked to
// resign. For an address view that is not being edited, the override sees wasEditing as false and
// leaves the placeholder state alone.
void SubmitInfoViewController::didClick() {
    if (storeAddressInput) storeAddressInput->resignFirstResponder();
    if (keldaIDInput) keldaIDInput->resignFirstResponder();
    if (storeBrandInput) storeBrandInput->resignFirstResponder();
}

// Coming back without a choice keeps the country picked earlier. The visible cell is updated
// directly because nothing here reloads the table.
void SubmitInfoViewController::unwindFromSelectedCountry(StoryboardSegue& segue) {
    auto* picker = dynamic_cast<SelectCountryViewController*>(&segue.source());
    if (!picker || !picker->selectedCountry) return;
    selectedCountry = picker->selectedCountry;
    if (selectCountryCell) selectCountryCell->textLabel()->setText(*selectedCountry);
}

// An input whose row was never built is stored as no value, while a field left blank is stored as
// an empty string, so the two cases stay distinct.
void SubmitInfoViewController::saveUserInputToResult() {
    if (!result) return;
    result->setUserGivenStoreCountry(selectedCountry);
    result->setUserGivenStoreAddress(
        storeAddressInput ? std::optional<std::string>(storeAddressInput->userEnteredText()) : std::nullopt);
    result->setUserGivenStoreBrand(storeBrandInput ? std::optional<std::string>(storeBrandInput->text())
                                                   : std::nullopt);
    result->setStoreID(keldaIDInput ? std::optional<std::string>(keldaIDInput->text()) : std::nullopt);
    ResultsStorageManager::shared()->save();
}

void SubmitInfoViewController::submitButtonPressed() {
    if (!result) return;
    if (keldaIDInput && keldaIDInput->text().empty()) return displayEmptyStoreKeldaIDField();
    // Has to come before the upload, since submitTestResult is handed this same result object. It
    // also keeps the entries in storage if the upload fails.
    saveUserInputToResult();
    inProgressAlert = std::make_shared<AlertController>(
        "Submitting Results...", "Results are being sent to Kelda. Please wait for the upload to complete.",
        AlertController::Style::alert);
    present(inProgressAlert, true);
    std::weak_ptr<SubmitInfoViewController> weak = self();
    // The local copy keeps the result alive during the upload and makes the error log describe the
    // run that was sent, even if the member changes meanwhile.
    auto run = result;
    LinkprobeService::shared().submitTestResult(run, [weak, run](LinkprobeService::Result<bool> outcome) {
        orbis::DispatchQueue::main().async([weak, run, outcome] {
            auto form = weak.lock();
            if (!form || !form->inProgressAlert) return;
            // The outcome dialog is requested only from the dismissal's completion, and then
            // through the main queue again, so the progress alert is gone before another alert is
            // presented.
            form->inProgressAlert->dismiss(true, [weak, run, outcome] {
                if (outcome.isSuccess()) {
                    orbis::DispatchQueue::main().async([weak] {
                        if (auto form = weak.lock()) form->displaySuccessDialog();
                    });
                    return;
                }
                orbis::DispatchQueue::main().async([weak] {
                    if (auto form = weak.lock()) form->displayFailureDialog();
                });
                if (weak.expired()) return;
                bedrock::Dictionary info;
                // Encoding the result may throw. The details are then dropped and the upload error
                // is still logged, with an empty dictionary.
                try {
                    info.set("testResult", NetworkTestResultEncodable(*run, std::nullopt).jsonString(false));
                } catch (const std::exception&) {
                    info = bedrock::Dictionary();
                }
                logError(*outcome.error(), "Error submitting results.", std::move(info));
            });
        });
    });
}

// Nothing has been saved or sent at this point; the alert closes and the form stays as it was,
// ready for another try.
void SubmitInfoViewController::displayEmptyStoreKeldaIDField() {
    auto alert = std::make_shared<AlertController>(
        "No Store Kelda ID",
        "You did not provide a Store Kelda ID. We require this field to associate the result to your store. Please "
        "enter your store's KeldaID and then submit again.",
        AlertController::Style::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_));
    emptyIDAlert_ = alert;
    present(alert, true);
}

void SubmitInfoViewController::displaySuccessDialog() {
    auto alert = std::make_shared<AlertController>(
        "Submit Successful", "Your results were received by Kelda and will be forwarded to the relevant individuals.",
        AlertController::Style::alert);
    std::weak_ptr<SubmitInfoViewController> weak = self();
    // OK leaves the form by the segue back to the results. The check for that segue makes the
    // button merely close the alert in a scene that does not define it.
    alert->addAction(std::make_shared<AlertAction>("Ok", AlertAction::Style::default_, [weak](AlertAction&) {
        auto form = weak.lock();
        if (form && form->hasSegue(scenes::resultsSubmittedBackToResultsSegue))
            form->performSegue(scenes::resultsSubmittedBackToResultsSegue, form.get());
    }));
    present(alert, true);
}

void SubmitInfoViewController::displayFailureDialog() {
    auto alert = std::make_shared<AlertController>("Submit Failed",
                                                   "We were unable to submit your results. Please try again later.",
                                                   AlertController::Style::alert);
    // No handler is attached, so the form and its entries remain and Submit can be pressed again.
    alert->addAction(std::make_shared<AlertAction>("Ok", AlertAction::Style::default_));
    present(alert, true);
}

}  // namespace linkprobekit
