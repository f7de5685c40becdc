#pragma once
// The rows of the filter panel: "All" first, then the visible saved filters of the library by
// name. Reserved filters (names beginning with "~") have no row.

#include "model/filter_list.h"

#include <QAbstractListModel>
#include <QFont>

#include <memory>

namespace driftwell::store {
class FilterLibrary;
}

namespace driftwell::ui {

class FilterListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The library must outlive the model. The rows are taken from it now and on reload().
    explicit FilterListModel(const store::FilterLibrary& library, QObject* parent = nullptr);

    // Takes the library's visible filters anew; call after every change of the library.
    void reload();

    // The filter shown in a row: null for "All" and for rows past the list.
    std::shared_ptr<model::FilterGroup> filterAt(int row) const;

    // The visible filters plus one.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const store::FilterLibrary& library_;
    model::FilterList visible_;
    QFont allFont_;
    QFont nameFont_;
};

} // namespace driftwell::ui
