#pragma once
// Registering and dequeuing cells by class: the reuse identifier is the
// class's nib name (see NibLoadable.hpp). A class with a registered nib is
// built from it, any other with its (style, reuse identifier) constructor for
// table cells, or its default constructor for collection cells.

#include <memory>
#include <stdexcept>

#include "Orbis/UI/CollectionView.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Veneer/NibLoadable.hpp"

namespace veneer {

template <class Cell>
std::string reuseIdentifier() {
    return nibName<Cell>();
}

template <class Cell>
void registerCell(orbis::ui::TableView& table) {
    table.registerCell(reuseIdentifier<Cell>(), [](const std::string& id) -> std::shared_ptr<orbis::ui::TableViewCell> {
        if (NibRegistry::contains(id)) return loadFromNib<Cell>(id);
        if constexpr (std::is_constructible_v<Cell, orbis::ui::CellStyle, std::optional<std::string>>) {
            return std::make_shared<Cell>(orbis::ui::CellStyle::default_, std::optional<std::string>(id));
        } else {
            return std::make_shared<Cell>();
        }
    });
}

// The cell for the row; a class never registered with the table is a fault.
template <class Cell>
std::shared_ptr<Cell> dequeueReusableCell(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(reuseIdentifier<Cell>(), indexPath));
    if (!cell) throw std::logic_error("dequeued cell is not a " + reuseIdentifier<Cell>());
    return cell;
}

template <class Cell>
void registerCell(orbis::ui::CollectionView& collection) {
    collection.registerCell(reuseIdentifier<Cell>(), []() -> std::shared_ptr<orbis::ui::CollectionViewCell> {
        const std::string id = reuseIdentifier<Cell>();
        if (NibRegistry::contains(id)) return loadFromNib<Cell>(id);
        return std::make_shared<Cell>();
    });
}

template <class Cell>
std::shared_ptr<Cell> dequeueReusableCell(orbis::ui::CollectionView& collection, orbis::ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<Cell>(collection.dequeueReusableCell(reuseIdentifier<Cell>(), indexPath));
    if (!cell) throw std::logic_error("dequeued cell is not a " + reuseIdentifier<Cell>());
    return cell;
}

}  // namespace veneer
