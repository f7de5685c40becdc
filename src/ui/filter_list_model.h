#pragma once
// The rows of a list of saved filters, by name. In the main window's filter panel "All" comes
// first, then the visible saved filters; in the filter manager's list only the visible filters,
// "(unnamed)" standing for a filter without a name. Reserved filters (names beginning with "~")
// have no row. Both lists reorder the library by drag and drop between rows.

#include "model/filter_list.h"
#include "presentation/filter_drag.h"

#include <QAbstractListModel>
#include <QFont>

#include <functional>
#include <memory>

namespace driftwell::store {
class FilterLibrary;
}

namespace driftwell::ui {

class FilterListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using Kind = presentation::FilterListKind;
    // A drop at gap (the row above which it lies); true when it was taken.
    using DropHandler = std::function<bool(const presentation::FilterDrag& drag, int gap)>;

    // The library must outlive the model. The rows are taken from it now and on reload().
    explicit FilterListModel(const store::FilterLibrary& library, QObject* parent = nullptr);
    FilterListModel(const store::FilterLibrary& library, Kind kind, QObject* parent = nullptr);

    Kind kind() const { return kind_; }

    // Takes the library's visible filters anew; call after every change of the library.
    void reload();

    // The filter shown in a row: null for "All" and for rows past the list.
    std::shared_ptr<model::FilterGroup> filterAt(int row) const;
    // The row that shows filter, or -1.
    int rowOf(const model::FilterGroup* filter) const;

    // Called for every drop the list offers; without a handler drops are refused.
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

    // The visible filters, plus one for "All" in the main list.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Drag and drop under the type "com.orvanta.logcat.filterDrag", moves only.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    // The payload and gap of a drop the list offers, or none.
    std::optional<std::pair<presentation::FilterDrag, int>>
    offeredDrop(const QMimeData* data, Qt::DropAction action, int row,
                const QModelIndex& parent) const;
    int firstFilterRow() const { return kind_ == Kind::Main ? 1 : 0; }

    const store::FilterLibrary& library_;
    Kind kind_ = Kind::Main;
    model::FilterList visible_;
    QFont allFont_;
    QFont nameFont_;
    DropHandler dropHandler_;
};

} // namespace driftwell::ui
