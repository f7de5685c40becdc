#include "ui/filter_list_model.h"

#include "store/filter_library.h"
#include "ui/system_font.h"

namespace driftwell::ui {

FilterListModel::FilterListModel(const store::FilterLibrary& library, QObject* parent)
    : QAbstractListModel(parent), library_(library), visible_(library.visibleFilterGroups()),
      allFont_(boldSystemFont(12)), nameFont_(systemFont(12)) {}

void FilterListModel::reload() {
    beginResetModel();
    visible_ = library_.visibleFilterGroups();
    endResetModel();
}

std::shared_ptr<model::FilterGroup> FilterListModel::filterAt(int row) const {
    if (row < 1 || static_cast<std::size_t>(row) > visible_.size()) {
        return nullptr;
    }
    return visible_[static_cast<std::size_t>(row) - 1];
}

int FilterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size()) + 1;
}

QVariant FilterListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0) {
        return {};
    }
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        if (row == 0) {
            return QStringLiteral("All");
        }
        if (const auto group = filterAt(row)) {
            return QString::fromStdString(group->name());
        }
        return QString();
    case Qt::FontRole:
        return row == 0 ? allFont_ : nameFont_;
    default:
        return {};
    }
}

Qt::ItemFlags FilterListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace driftwell::ui
