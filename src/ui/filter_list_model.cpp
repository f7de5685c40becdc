/*
 * Presents the library's visible filters to a Qt view and turns drops on that view into requests
 * to its owner. The rows come from a snapshot, visible_, so changes to the library stay unseen
 * until reload(). In the main list the filters start at row 1, below "All", and firstFilterRow()
 * carries that offset between rows and snapshot positions. A drop never reorders rows here: it is
 * checked and passed to the drop handler, whose owner changes the library and calls reload().
 */
#include "ui/filter_list_model.h"

#include "presentation/filter_naming.h"
#include "store/filter_library.h"
#include "ui/system_font.h"

#include <QMimeData>

#include <optional>

namespace driftwell::ui {

namespace {

QString dragType() {
    return QString::fromUtf8(presentation::kFilterDragType.data(),
                             static_cast<qsizetype>(presentation::kFilterDragType.size()));
}

} // namespace

FilterListModel::FilterListModel(const store::FilterLibrary& library, QObject* parent)
    : FilterListModel(library, Kind::Main, parent) {}

FilterListModel::FilterListModel(const store::FilterLibrary& library, Kind kind, QObject* parent)
    : QAbstractListModel(parent), library_(library), kind_(kind),
      visible_(library.visibleFilterGroups()), allFont_(boldSystemFont(12)),
      nameFont_(systemFont(12)) {}

void FilterListModel::reload() {
    // A reset makes attached views drop their selection and current row, so the caller has to
    // restore them.
    beginResetModel();
    visible_ = library_.visibleFilterGroups();
    endResetModel();
}

std::shared_ptr<model::FilterGroup> FilterListModel::filterAt(int row) const {
    const int position = row - firstFilterRow();
    // With three filters in the main list, row 0 gives position -1 and row 4 gives 3, both null;
    // row 3 gives 2, the last filter.
    if (position < 0 || static_cast<std::size_t>(position) >= visible_.size()) {
        return nullptr;
    }
    return visible_[static_cast<std::size_t>(position)];
}

int FilterListModel::rowOf(const model::FilterGroup* filter) const {
    if (filter == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        // Matched by address, so filters with equal names stay distinct. One added since the last
        // reload() is not found.
        if (visible_[i].get() == filter) {
            return static_cast<int>(i) + firstFilterRow();
        }
    }
    return -1;
}

int FilterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size()) + firstFilterRow();
}

QVariant FilterListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0) {
        return {};
    }
    const int row = index.row();
    const bool allRow = kind_ == Kind::Main && row == 0;
    switch (role) {
    case Qt::DisplayRole:
        if (allRow) {
            return QStringLiteral("All");
        }
        if (const auto group = filterAt(row)) {
            return QString::fromStdString(
                kind_ == Kind::Main ? group->name() : presentation::managerRowTitle(group->name()));
        }
        return QString();
    case Qt::FontRole:
        return allRow ? allFont_ : nameFont_;
    default:
        return {};
    }
}

Qt::ItemFlags FilterListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // Drops land between rows, never onto one.
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // "All" has no filter behind it, so it can be selected but not dragged.
    if (filterAt(index.row())) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList FilterListModel::mimeTypes() const {
    return {dragType()};
}

QMimeData* FilterListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<std::int64_t> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.model() == this) {
            rows.push_back(index.row());
        }
    }
    if (!presentation::canStartFilterDrag(kind_, rows)) {
        // Qt's views start no drag when they get null.
        return nullptr;
    }
    auto* data = new QMimeData;
    // The rows travel with the list's kind, as the same number means different filters in the two
    // lists: main row 2 is manager row 1.
    data->setData(dragType(),
                  QByteArray::fromStdString(presentation::encodeFilterDrag({kind_, rows})));
    return data;
}

Qt::DropActions FilterListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

Qt::DropActions FilterListModel::supportedDropActions() const {
    // After a move Qt's view asks the model to remove the dragged rows; this class does not
    // override removeRows(), so that request has no effect.
    return Qt::MoveAction;
}

std::optional<std::pair<presentation::FilterDrag, int>>
FilterListModel::offeredDrop(const QMimeData* data, Qt::DropAction action, int row,
                             const QModelIndex& parent) const {
    if (data == nullptr || action != Qt::MoveAction || !data->hasFormat(dragType())) {
        return std::nullopt;
    }
    // A drop onto a row comes with that row as parent; below the last row, with no row at all.
    const bool ontoRow = parent.isValid();
    // With four rows, a drop in the space below them arrives as row -1 without a parent and
    // becomes gap 4.
    const int gap = row < 0 && !ontoRow ? rowCount() : row;
    if (!presentation::filterDropAllowed(kind_, gap, rowCount(), ontoRow)) {
        return std::nullopt;
    }
    auto drag = presentation::decodeFilterDrag(data->data(dragType()).toStdString());
    if (!drag) {
        return std::nullopt;
    }
    return std::make_pair(std::move(*drag), gap);
}

bool FilterListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                      const QModelIndex& parent) const {
    return offeredDrop(data, action, row, parent).has_value();
}

bool FilterListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
    const auto drop = offeredDrop(data, action, row, parent);
    // The handler may reload the model before it returns; the payload is held in drop, so it stays
    // intact.
    return drop && dropHandler_ && dropHandler_(drop->first, drop->second);
}

} // namespace driftwell::ui
