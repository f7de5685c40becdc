// Detail panels over a plain window: the fields, several panels, the buttons, the note editor.

#include "ui/detail_panel_controller.h"

#include "presentation/record_clipboard.h"
#include "support/records.h"
#include "ui/log_detail_panel.h"
#include "ui_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::settle;
using testing::waitUntil;

// The window and the list of notes are declared before the controller, so they exist when it is
// built and outlast it. The note callback writes into that list through the captured fixture.
struct PanelFixture {
    PanelFixture()
        : controller(&window,
                     {[](std::string_view level) {
                          // Just one level is red, so a red label shows that the colour came from
                          // this callback for the record's own level.
                          return level == "E" ? QColor(Qt::red) : QColor(Qt::black);
                      },
                      [this](const model::LogEntry& e) { notes.emplace_back(e.note()); }}) {
        window.resize(800, 600);
        window.show();
        settle();
    }
    QWidget window;
    std::vector<std::string> notes;
    DetailPanelController controller;
};

// Returns UTF-8, so that the result can be compared with the bytes a record was made from.
std::string clipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

TEST(DetailPanel, ShowsTheRecordsFieldsAndMessage) {
    PanelFixture f;
    model::LogEntryPtr entry =
        support::makeRecord("E", "AndroidRuntime", "FATAL EXCEPTION: main", "4321", "com.app");
    LogDetailPanel* panel = f.controller.showLogDetailForEntry(entry);
    ASSERT_NE(panel, nullptr);
    settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Log Detail");
    EXPECT_EQ(panel->size(), QSize(650, 520));
    // 400 x 280 at least; more where the fonts need it.
    EXPECT_GE(panel->minimumWidth(), 400);
    EXPECT_GE(panel->minimumHeight(), 280);
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    // In the order of the panel's rows, with the level last, at row 5, which the colour check
    // below uses. The time and the 5678 are not passed above; they are defaults of makeRecord.
    const char* expected[] = {"01-02 03:04:05.678", "com.app", "4321", "5678",
                              "AndroidRuntime",     "E"};
    for (int row = 0; row < LogDetailPanel::kFieldRows; ++row) {
        EXPECT_EQ(panel->valueLabel(row)->text().toStdString(), expected[row]);
        EXPECT_TRUE(panel->valueLabel(row)->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(panel->valueLabel(5)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(panel->messageView()->toPlainText(), "FATAL EXCEPTION: main");
    EXPECT_TRUE(panel->messageView()->isReadOnly());
    EXPECT_EQ(panel->messageView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(panel->noteEditor()->objectName(), "DetailNoteEditor");
    // The message view takes what resizing adds.
    const int before = panel->messageView()->height();
    panel->resize(650, 700);
    settle();
    // The panel grows from 520 to 700, and the message view must take the whole 180 while the note
    // editor keeps its 60.
    EXPECT_EQ(panel->messageView()->height(), before + 180);
    EXPECT_EQ(panel->noteEditor()->height(), 60);

    // At its least size nothing is squeezed or cut but the message view.
    panel->resize(panel->minimumSize());
    settle();
    for (int row = 0; row < LogDetailPanel::kFieldRows; ++row) {
        // A label lower than its size hint would have its text cut.
        EXPECT_GE(panel->valueLabel(row)->height(), panel->valueLabel(row)->sizeHint().height());
    }
    // Keeps a margin under the lowest button: in a panel 280 high, its bottom edge may be at 268
    // at most.
    EXPECT_LE(panel->closeButton()->geometry().bottom(), panel->height() - 12);
    EXPECT_GT(panel->messageView()->height(), 0);
}

TEST(DetailPanel, TwoPanelsForOneRecordAndTheirButtons) {
    PanelFixture f;
    model::LogEntryPtr entry = support::makeRecord("D", "MyTag", "hello \xc3\xa9");
    LogDetailPanel* first = f.controller.showLogDetailForEntry(entry);
    LogDetailPanel* second = f.controller.showLogDetailForEntry(entry);
    settle();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // These pointers become null when a panel is deleted, so the test can tell that without
    // touching a plain pointer that no longer leads anywhere.
    QPointer<LogDetailPanel> firstAlive = first;
    QPointer<LogDetailPanel> secondAlive = second;
    EXPECT_NE(first, second);
    // Two windows, one record: both panels hold the same object and not copies of it.
    EXPECT_EQ(first->entry().get(), second->entry().get());

    second->copyMessageButton()->click();
    EXPECT_EQ(clipboardText(), "hello \xc3\xa9");
    // Plain text must be the sole format offered, so pasting cannot bring any styling along.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    first->copyAllButton()->click();
    EXPECT_EQ(clipboardText(), presentation::clipboardLineForEntry(*entry));
    // The literal pins the format itself, since the comparison above would still pass if the
    // button and the shared function changed together. The brackets are empty because the record
    // has no app name.
    EXPECT_EQ(clipboardText(), "01-02 03:04:05.678 1234 5678 D MyTag []: hello \xc3\xa9");

    first->closeButton()->click();
    // Deletion may come after the click has returned, so it is waited for. From here on the first
    // panel's plain pointer must not be used.
    EXPECT_TRUE(waitUntil([&] { return firstAlive.isNull(); }));
    EXPECT_FALSE(secondAlive.isNull());
    // A sender outside any panel does nothing.
    QPushButton stray;
    // A known text on the clipboard makes an unwanted copy visible. Both a button without a panel
    // and a null sender have to leave it alone.
    QGuiApplication::clipboard()->setText("kept");
    f.controller.detailCopyAllAction(&stray);
    f.controller.detailCopyMessageAction(nullptr);
    EXPECT_EQ(clipboardText(), "kept");
    EXPECT_EQ(DetailPanelController::detailPanelFromSender(second->closeButton()), second);
}

TEST(DetailPanel, NoteFollowsEveryKeystrokeAndEscapeCloses) {
    PanelFixture f;
    model::LogEntryPtr entry = support::makeRecord("I", "T", "m");
    LogDetailPanel* panel = f.controller.showLogDetailForEntry(entry);
    settle();
    ASSERT_NE(panel, nullptr);
    QPointer<LogDetailPanel> alive = panel;
    panel->activateWindow();
    panel->noteEditor()->setFocus();
    settle();
    QTest::keyClicks(panel->noteEditor(), "ok");
    EXPECT_EQ(entry->note(), "ok");
    // Two keys give two calls, and the callback reads the note from the record, so the record must
    // be updated before the callback runs.
    EXPECT_EQ(f.notes, (std::vector<std::string>{"o", "ok"}));

    // A panel opened later shows the note.
    LogDetailPanel* other = f.controller.showLogDetailForEntry(entry);
    settle();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->noteEditor()->toPlainText(), "ok");
    other->close();

    // The record stays with the panel while nobody else holds it.
    model::LogEntry* raw = entry.get();
    entry = nullptr;
    panel->activateWindow();
    panel->noteEditor()->setFocus();
    QTest::keyClicks(panel->noteEditor(), "!");
    // The new character follows the earlier text, as the caret was left at the end when the focus
    // went elsewhere.
    EXPECT_EQ(raw->note(), "ok!");

    // Escape is sent to the note editor, where the focus is, and must close the panel from there
    // instead of being swallowed by the editor.
    QTest::keyClick(panel->noteEditor(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}

} // namespace
} // namespace driftwell::ui
