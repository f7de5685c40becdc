/*
 * Builds a non-modal tool dialog around one filter edit session and turns its buttons into calls
 * on that session and on the host. The session must be in place before the panel is built, because
 * the controls are filled from it. Apply and Save both begin in nameToStore, hand the name and the
 * chosen AND / OR to the session, and end in libraryStored. A close by the user ends in
 * windowWillClose, which drops panel and session together, while a replacement goes through
 * closePanel, which leaves the session to be overwritten.
 */
#include "ui/filter_editor_controller.h"

#include "presentation/filter_library_edits.h"
#include "presentation/filter_naming.h"
#include "store/filter_library.h"
#include "ui/combination_control.h"
#include "ui/condition_outline_model.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_form_widgets.h"
#include "ui/filter_windows_host.h"
#include "ui/main_toolbar.h"
#include "ui/system_font.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace driftwell::ui {

namespace {

// Keeps the mouse out of a read-only name field, so its text cannot be selected either.
class IgnoreMouse : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, before the field sees it; ContextMenu is listed so that
    // no menu opens either. Events not listed go on, among them ToolTip, so the field can still
    // show why its name is fixed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

FilterEditorController::FilterEditorController(FilterWindowsHost& host, QObject* parent)
    : QObject(parent), host_(host) {}

// The panel is parented to the main window, not to this object, so it has to be deleted here. If
// the main window has already deleted it, the QPointer is null and nothing is left to do. The
// disconnect comes first so that no signal of the dying dialog reaches a controller that is itself
// being destroyed.
FilterEditorController::~FilterEditorController() {
    if (QDialog* panel = panel_) {
        panel->disconnect(this);
        delete panel;
    }
}

// The session is assigned before buildPanel, which dereferences session_ without a check.
void FilterEditorController::showFilterEditWindow(presentation::FilterEditSession session) {
    closePanel();
    session_ = std::move(session);
    buildPanel();
}

void FilterEditorController::closePanel() {
    if (!panel_) {
        return;
    }
    // Replaced by a new panel: no close notification, so the new editing state is kept.
    QDialog* old = panel_;
    // The disconnect has to come before the hide: if finished reached windowWillClose, that would
    // reset session_. With deleteLater the old dialog lives until the event loop runs again, so a
    // call that started in one of its own widgets can still return through it.
    old->disconnect(this);
    old->hide();
    old->deleteLater();
    forgetPanel();
}

// Apart from panel_, these are plain pointers to children of the dialog and would dangle once it
// is deleted. Null also means "no panel" to the actions, which test outline_ or panel_ before they
// act. The session is left alone, since closePanel must not lose it; windowWillClose resets it
// separately.
void FilterEditorController::forgetPanel() {
    panel_ = nullptr;
    nameField_ = nullptr;
    combination_ = nullptr;
    hint_ = nullptr;
    outline_ = nullptr;
    addConditionButton_ = nullptr;
    addGroupButton_ = nullptr;
    removeButton_ = nullptr;
    copyFromButton_ = nullptr;
    copyFromMenu_ = nullptr;
    cancelButton_ = nullptr;
    applyButton_ = nullptr;
    saveButton_ = nullptr;
}

// Asks the session anew each time, so the call after Apply shows whatever isNewFilter answers once
// the filter is stored.
void FilterEditorController::updateTitle() {
    if (QDialog* panel = panel_; panel != nullptr && session_) {
        panel->setWindowTitle(session_->isNewFilter() ? QStringLiteral("New Filter")
                                                      : QStringLiteral("Edit Filter"));
    }
}

// Besides returning the row, this sets nameField_ and combination_. Both are only filled here:
// later changes stay in the controls until Apply or Save reads them.
QWidget* FilterEditorController::buildTopRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* nameLabel = makeFormLabel(QStringLiteral("Name:"), row);
    nameField_ = makeFilterNameField(200, row);
    nameField_->setText(QString::fromStdString(session_->editingGroup().name()));
    // Read-only alone would still let the field take focus and have its text selected, so the
    // focus policy shuts out the keyboard and the event filter the mouse. The filter object is a
    // child of the field and is deleted with it.
    if (session_->isReserved()) {
        nameField_->setReadOnly(true);
        nameField_->setFocusPolicy(Qt::NoFocus);
        nameField_->installEventFilter(new IgnoreMouse(nameField_));
        QPalette palette = nameField_->palette();
        palette.setColor(QPalette::Text, secondaryLabelColor(palette));
        nameField_->setPalette(palette);
        nameField_->setToolTip(kReservedNameToolTip);
    }
    QLabel* rootLabel = makeFormLabel(QStringLiteral("Root:"), row);
    combination_ = new CombinationControl(row);
    combination_->setCombination(session_->editingGroup().combination());
    layout->addWidget(nameLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(6);
    layout->addWidget(nameField_, 0, Qt::AlignVCenter);
    layout->addSpacing(16);
    layout->addWidget(rootLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(4);
    layout->addWidget(combination_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

void FilterEditorController::buildPanel() {
    auto* panel = new QDialog(host_.mainWindow(), Qt::Tool);
    panel_ = panel;
    // Closing only hides the dialog; windowWillClose is the one place that deletes it after a
    // close, so there is no second owner.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setModal(false);
    panel->setSizeGripEnabled(false);
    panel->resize(kWidth, kHeight);
    panel->setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(0);
    layout->addWidget(buildTopRow(panel));
    layout->addSpacing(6);
    hint_ = makeFilterHint(panel);
    layout->addWidget(hint_);
    layout->addSpacing(4);
    outline_ = new ConditionOutlineView(ConditionOutlineView::kEditorValueColumnWidth, panel);
    // The outline works on the session's own editing tree, so condition edits need no copying back
    // before a store, unlike the name and the combination.
    outline_->setRootGroup(session_->editingGroupPtr());
    connect(outline_, &ConditionOutlineView::returnPressed, this, [this] { saveFilterEdit(); });
    layout->addWidget(outline_, 1);
    layout->addSpacing(6);

    auto* rowButtons = new QHBoxLayout;
    rowButtons->setSpacing(0);
    addConditionButton_ = makeSmallSquareButton(QStringLiteral("+ Condition"), 11, panel);
    addGroupButton_ = makeSmallSquareButton(QStringLiteral("+ Group"), 11, panel);
    removeButton_ = makeSmallSquareButton(QStringLiteral("Remove"), 11, panel);
    copyFromButton_ = new QPushButton(QStringLiteral("Copy from\u2026"), panel);
    copyFromButton_->setFont(systemFont(11));
    copyFromButton_->setAutoDefault(false);
    copyFromButton_->setToolTip(
        QStringLiteral("Replace current conditions with a deep copy from another saved filter."));
    copyFromMenu_ = new QMenu(copyFromButton_);
    copyFromButton_->setMenu(copyFromMenu_);
    // As small as the square buttons beside it, so it centres on them.
    copyFromButton_->setFixedHeight(addConditionButton_->sizeHint().height());
    rowButtons->addWidget(addConditionButton_, 0, Qt::AlignBottom);
    rowButtons->addSpacing(4);
    rowButtons->addWidget(addGroupButton_, 0, Qt::AlignBottom);
    rowButtons->addSpacing(8);
    rowButtons->addWidget(removeButton_, 0, Qt::AlignBottom);
    rowButtons->addSpacing(16);
    rowButtons->addWidget(copyFromButton_, 0, Qt::AlignVCenter);
    rowButtons->addStretch(1);
    layout->addLayout(rowButtons);
    layout->addSpacing(14);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), panel);
    applyButton_ = new QPushButton(QStringLiteral("Apply"), panel);
    saveButton_ = new QPushButton(QStringLiteral("Save"), panel);
    // A push button in a QDialog is autoDefault unless told otherwise and becomes the default
    // while it has focus. Turning that off here, as for the copy button above, keeps Enter on
    // Save.
    cancelButton_->setAutoDefault(false);
    applyButton_->setAutoDefault(false);
    saveButton_->setDefault(true);
    bottom->addWidget(cancelButton_);
    bottom->addWidget(applyButton_);
    bottom->addWidget(saveButton_);
    layout->addLayout(bottom);

    connect(addConditionButton_, &QToolButton::clicked, this, [this] { addConditionAction(); });
    connect(addGroupButton_, &QToolButton::clicked, this, [this] { addGroupAction(); });
    connect(removeButton_, &QToolButton::clicked, this, [this] { removeConditionAction(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelFilterEdit(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyFilterEdit(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveFilterEdit(); });
    // The close button and Escape end here too.
    connect(panel, &QDialog::finished, this, [this] { windowWillClose(); });

    // Only possible now: the menu needs its button and the session, and the title needs panel_.
    rebuildCopyFromMenu();
    updateTitle();

    // Centres the starting size in the usable area of the primary screen. With 1920 x 1080 free
    // from (0, 0), the centre is (959, 539) and the panel's corner lands on (650, 315). Without a
    // screen the corner stays at (0, 0).
    QRect frame(QPoint(0, 0), QSize(kWidth, kHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    panel->move(frame.topLeft());
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void FilterEditorController::rebuildCopyFromMenu() {
    if (!copyFromMenu_ || !session_) {
        return;
    }
    // Clearing deletes the menu's own actions and with them their connections, so repeated
    // rebuilds do not pile up handlers.
    copyFromMenu_->clear();
    const model::FilterList& groups = host_.filterLibrary().filterGroups();
    const auto edited = session_->editedFilter();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& filter = groups[i];
        // Leaves out empty entries, the filter being edited, compared by identity, and the
        // reserved filters.
        if (!filter || filter == edited || model::isReservedFilterName(filter->name())) {
            continue;
        }
        // The number is the place in the whole library, skipped entries included. If index 0 is
        // reserved and index 1 is being edited, the first item listed comes from index 2 and gets
        // number 3.
        const std::string title =
            presentation::copyFromItemTitle(filter->name(), static_cast<std::int64_t>(i) + 1);
        QAction* item = copyFromMenu_->addAction(QString::fromStdString(title));
        // The item holds the filter itself, not its place, which may change while it is open.
        std::weak_ptr<model::FilterGroup> source = filter;
        connect(item, &QAction::triggered, this,
                [this, source] { copyFromExistingFilter(source); });
    }
    // With no other filter to offer, the button is disabled instead of opening an empty menu.
    copyFromButton_->setEnabled(!copyFromMenu_->isEmpty());
}

void FilterEditorController::copyFromExistingFilter(
    const std::weak_ptr<model::FilterGroup>& source) {
    // The lock keeps the source alive during the copy. A filter taken out of the library may still
    // be held elsewhere, so a successful lock is not enough and its place in the list is checked
    // too.
    const auto filter = source.lock();
    if (!session_ || !outline_ || !filter ||
        presentation::positionOf(host_.filterLibrary().filterGroups(), filter.get()) < 0) {
        host_.beep();
        return;
    }
    // An open row edit ends first, while the row it belongs to still exists. The copy runs inside
    // changeTree because it replaces the tree the outline is showing.
    outline_->endEditing();
    outline_->outlineModel().changeTree([&] { session_->copyFrom(*filter); });
    // The store reads the combination from this control, not from the tree, so it has to follow
    // the copied filter. The name field keeps its text.
    combination_->setCombination(session_->editingGroup().combination());
}

void FilterEditorController::addConditionAction() {
    if (outline_) {
        outline_->addConditionRow();
    }
}

void FilterEditorController::addGroupAction() {
    if (outline_ && !outline_->addGroupRow()) {
        host_.beep();
    }
}

void FilterEditorController::removeConditionAction() {
    if (outline_) {
        outline_->removeSelectedRow();
    }
}

// Rejecting emits finished, which runs windowWillClose; panel and session are gone from this
// object when the call returns.
void FilterEditorController::cancelFilterEdit() {
    if (QDialog* panel = panel_) {
        panel->reject();
    }
}

// The common first step of Apply and Save. An empty name is refused before endEditing, so an edit
// open in the outline stays open; otherwise that edit ends here, before the session reads the
// tree.
std::optional<std::string> FilterEditorController::nameToStore() {
    if (!panel_ || !session_) {
        return std::nullopt;
    }
    std::string name = nameField_->text().toStdString();
    if (name.empty()) {
        host_.beep();
        return std::nullopt;
    }
    outline_->endEditing();
    return name;
}

// The rebuild is requested outright because the library controller's own reload compares only
// which filter is active and would miss one changed in place. Passing this as the source keeps the
// notice from coming back to this editor.
void FilterEditorController::libraryStored() {
    host_.rebuildDisplayedEntries();
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

void FilterEditorController::applyFilterEdit() {
    const std::optional<std::string> name = nameToStore();
    if (!name) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    const auto stored = session_->apply(groups, *name, combination_->selectedSegment());
    if (!stored) {
        return;
    }
    updateTitle();
    // Activation comes before libraryStored, so the entries are rebuilt under the filter just
    // stored.
    host_.activateFilter(stored->filter.get());
    libraryStored();
    // The host skips the source of a change, so the editor has to refresh its own menu.
    rebuildCopyFromMenu();
    if (QDialog* panel = panel_) {
        panel->raise();
        panel->activateWindow();
    }
}

// Unlike Apply, this does not make the stored filter the active one. If the name is refused or the
// session stores nothing, the panel stays open.
void FilterEditorController::saveFilterEdit() {
    const std::optional<std::string> name = nameToStore();
    if (!name) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    // The outline shows the editing tree, which Save prunes in place.
    std::optional<presentation::FilterEditSession::Stored> stored;
    outline_->outlineModel().changeTree(
        [&] { stored = session_->save(groups, *name, combination_->selectedSegment()); });
    if (!stored) {
        return;
    }
    // Accepting emits finished, so windowWillClose has reset the session and nulled the controls
    // when this returns. What follows may use only the host.
    if (QDialog* panel = panel_) {
        panel->accept();
    }
    libraryStored();
}

// Called by the host for changes from elsewhere; without a panel the rebuild returns at once.
void FilterEditorController::filterLibraryDidChange() {
    rebuildCopyFromMenu();
}

// Runs inside the dialog's own finished signal, so the dialog must not be deleted on the spot;
// deleteLater waits until the signal has returned. forgetPanel comes after, as it nulls panel_.
void FilterEditorController::windowWillClose() {
    if (panel_) {
        QDialog* panel = panel_;
        panel->disconnect(this);
        panel->deleteLater();
    }
    forgetPanel();
    session_.reset();
}

} // namespace driftwell::ui
