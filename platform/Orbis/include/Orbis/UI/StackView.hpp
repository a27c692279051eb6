#pragma once
// Lays out its arranged subviews in a row or a column: along the axis by the
// distribution (fill, fill equally, equal spacing, ...) with spacing between
// them (or custom spacing after a view), across the axis by the alignment.
// Hidden arranged views take no space. Sizes come from the arranged views'
// fitting sizes and their size constraints.

#include <memory>
#include <vector>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class StackView : public View {
public:
    enum class Axis { horizontal, vertical };
    enum class Distribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
    enum class Alignment { fill, leading, firstBaseline, center, trailing, lastBaseline };
    static constexpr double useDefaultSpacing = -1;

    StackView();
    explicit StackView(std::vector<std::shared_ptr<View>> arrangedSubviews);

    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    void setCustomSpacing(double spacing, const View& after);
    double customSpacing(const View& after) const;
    bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
    void setLayoutMarginsRelativeArrangement(bool relative);

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(std::shared_ptr<View> view);
    void insertArrangedSubview(std::shared_ptr<View> view, std::size_t index);
    // Stops arranging the view; it stays a subview.
    void removeArrangedSubview(const View& view);

    Size intrinsicContentSize() const override;
    Size systemLayoutSizeFitting(std::optional<double> targetWidth) const override;
    Size sizeThatFits(Size) const override { return systemLayoutSizeFitting(std::nullopt); }
    void layoutSubviews() override;
    void willRemoveSubview(View& subview) override;

private:
    std::vector<View*> visibleArranged() const;
    Size contentSize(std::optional<double> width) const;
    EdgeInsets arrangementInsets() const;

    Axis axis_ = Axis::horizontal;
    Distribution distribution_ = Distribution::fill;
    Alignment alignment_ = Alignment::fill;
    double spacing_ = 0;
    bool marginsRelative_ = false;
    std::vector<std::shared_ptr<View>> arranged_;
    std::vector<std::pair<const View*, double>> customSpacing_;
};

}  // namespace orbis::ui
