/*
 * Tests FilterPanel as a widget on its own, with a plain string list standing behind its table, so
 * no filter library is involved. The first tests check its look and geometry: texts, fonts, exact
 * pixel gaps and how the table takes up extra height. The others send mouse and key events and
 * watch the panel's signals, which report the selected row, double clicks and the four buttons.
 * Tests that measure or click call show() first, because positions are settled only once the
 * layout has run.
 */
#include "ui/filter_panel.h"
#include "ui/system_font.h"

#include "named_child.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace driftwell::ui {
namespace {

// A control of the panel by its object name.
template <typename T> T* part(const QWidget& panel, const char* name) {
    return &testing::namedChild<T>(panel, name);
}

// One past the last pixel, unlike QRect::right(), so subtracting it from the next widget's x gives
// the gap itself. A button at 4 with a width of 30 ends at 34, and one starting at 36 leaves a gap
// of 2.
int rightEdge(const QWidget* widget) {
    return widget->x() + widget->width();
}

int bottomEdge(const QWidget* widget) {
    return widget->y() + widget->height();
}

class FilterPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.setStringList(
            {QStringLiteral("Errors only"), QStringLiteral("Network"), QStringLiteral("My app")});
        panel.setModel(&model);
    }

    // Waits until the window is exposed and then runs the layout at once, so that the geometry
    // read afterwards is final. The ASSERT ends only this helper, not the test that called it.
    void show() {
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.layout()->activate();
        // Saves a picture of the panel only when the variable is set. Each test that calls show()
        // writes the same file, so the last one to run is the one kept.
        const QByteArray dir = qgetenv("DRIFTWELL_UI_SNAPSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromUtf8(dir));
            panel.grab().save(QString::fromUtf8(dir) + QStringLiteral("/filter_panel.png"));
        }
    }

    // Declared before the panel, so it is destroyed after it and the table never holds a model
    // that is gone.
    QStringListModel model;
    FilterPanel panel;
};

TEST_F(FilterPanelTest, TextsFontsAndTable) {
    // The panel has not been shown or resized yet, so this is the size it gives itself.
    EXPECT_EQ(panel.size(), QSize(200, 400));
    EXPECT_EQ(part<QLabel>(panel, "titleLabel")->text(), QStringLiteral("Filters"));
    EXPECT_EQ(part<QLabel>(panel, "titleLabel")->font().family(), QApplication::font().family());
    EXPECT_DOUBLE_EQ(fontPoints(part<QLabel>(panel, "titleLabel")->font()), 13);
    EXPECT_TRUE(part<QLabel>(panel, "titleLabel")->font().bold());

    const std::vector<std::pair<QToolButton*, const char*>> buttons = {
        {part<QToolButton>(panel, "addButton"), "+"},
        {part<QToolButton>(panel, "editButton"), "Edit"},
        {part<QToolButton>(panel, "copyButton"), "Copy"},
        {part<QToolButton>(panel, "removeButton"), "-"},
    };
    for (const auto& [button, text] : buttons) {
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
    }
    EXPECT_DOUBLE_EQ(fontPoints(part<QToolButton>(panel, "editButton")->font()), 11);
    EXPECT_DOUBLE_EQ(fontPoints(part<QToolButton>(panel, "copyButton")->font()), 11);
    EXPECT_EQ(part<QToolButton>(panel, "copyButton")->toolTip(),
              QStringLiteral("Duplicate the selected filter (name suffixed with Copied)."));

    QTableView* table = part<QTableView>(panel, "filterTableView");
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_FALSE(table->showGrid());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_NE(table->frameShape(), QFrame::NoFrame);
    EXPECT_GT(table->frameWidth(), 0);
}

TEST_F(FilterPanelTest, LayoutGapsAndRows) {
    show();
    const QLabel* title = part<QLabel>(panel, "titleLabel");
    const QTableView* table = part<QTableView>(panel, "filterTableView");
    EXPECT_EQ(title->x(), 8);
    EXPECT_EQ(title->y(), 8);
    EXPECT_EQ(table->y() - bottomEdge(title), 6);
    EXPECT_EQ(table->x(), 4);
    EXPECT_EQ(panel.width() - rightEdge(table), 4);

    const std::vector<QToolButton*> buttons = {
        part<QToolButton>(panel, "addButton"), part<QToolButton>(panel, "editButton"),
        part<QToolButton>(panel, "copyButton"), part<QToolButton>(panel, "removeButton")};
    // The buttons need not be equally tall, so the row is measured from the highest top to the
    // lowest bottom. The starting values, the panel's height and 0, are replaced by the first
    // button. It reads the geometry afresh on each call and so serves again after the resize.
    const auto expectButtonRowGaps = [&] {
        int rowTop = panel.height();
        int rowBottom = 0;
        for (QToolButton* button : buttons) {
            rowTop = std::min(rowTop, button->y());
            rowBottom = std::max(rowBottom, bottomEdge(button));
        }
        EXPECT_EQ(rowTop - bottomEdge(table), 4);
        EXPECT_EQ(panel.height() - rowBottom, 4);
    };
    expectButtonRowGaps();
    EXPECT_EQ(part<QToolButton>(panel, "addButton")->x(), 4);
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->x() - rightEdge(buttons[i - 1]), 2) << "button " << i;
    }
    EXPECT_EQ(part<QToolButton>(panel, "addButton")->width(), 30);
    EXPECT_EQ(part<QToolButton>(panel, "removeButton")->width(), 30);
    for (QToolButton* button : buttons) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }

    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(table->rowHeight(row), 24);
    }
    // The single column fills the viewport exactly, which leaves no empty strip beside it and
    // nothing to scroll sideways. It is checked again at the larger size.
    EXPECT_EQ(table->columnWidth(0), table->viewport()->width());

    // The table takes the room a larger panel gains; the title and buttons keep their gaps.
    const int tableHeight = table->height();
    panel.resize(260, 600);
    panel.layout()->activate();
    EXPECT_EQ(panel.width() - rightEdge(table), 4);
    EXPECT_EQ(table->y() - bottomEdge(title), 6);
    expectButtonRowGaps();
    // The panel grew from 400 to 600, and all 200 pixels must go to the table.
    EXPECT_EQ(table->height(), tableHeight + 200);
    EXPECT_EQ(table->columnWidth(0), table->viewport()->width());
}

TEST_F(FilterPanelTest, SelectsOneWholeRowAndDoesNotEditInPlace) {
    show();
    QTableView* table = part<QTableView>(panel, "filterTableView");
    const QRect second = table->visualRect(model.index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    // Ctrl and click would add a second row in a multiple selection. In single selection it must
    // replace row 1, leaving row 2 alone.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualRect(model.index(2, 0)).center());
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().row(), 2);

    // Neither a double click (which opens the filter editor) nor the edit key starts an
    // in-place editor.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second.center());
    QTest::keyClick(table, Qt::Key_F2);
    // Looks for a visible line edit instead of for none at all, so a hidden one kept by the table
    // does no harm.
    for (const QLineEdit* editor : table->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(editor->isVisible());
    }
    EXPECT_EQ(model.stringList().at(1), QStringLiteral("Network"));
}

TEST_F(FilterPanelTest, ReportsSelectionDoubleClicksAndButtons) {
    show();
    QTableView* table = part<QTableView>(panel, "filterTableView");
    QSignalSpy selected(&panel, &FilterPanel::rowSelectionChanged);
    QSignalSpy doubleClicked(&panel, &FilterPanel::rowDoubleClicked);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(model.index(1, 0)).center());
    ASSERT_EQ(selected.count(), 1);
    // Taking the report out empties the spy. The press on row 2 below can add reports of its own,
    // so after clearSelection() only the last one is compared with -1, the value for no selection.
    EXPECT_EQ(selected.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(panel.selectedRow(), 1);
    // The view takes a double click only on the row its press went to.
    const QPoint third = table->visualRect(model.index(2, 0)).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, third);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, third);
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 2);
    table->clearSelection();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).toInt(), -1);
    EXPECT_EQ(panel.selectedRow(), -1);

    using Signal = void (FilterPanel::*)();
    // Pairs each object name with its signal, so a button wired to another button's signal fails
    // under its own name.
    const std::vector<std::pair<const char*, Signal>> buttons = {
        {"addButton", &FilterPanel::addClicked},
        {"editButton", &FilterPanel::editClicked},
        {"copyButton", &FilterPanel::copyClicked},
        {"removeButton", &FilterPanel::removeClicked},
    };
    // The selection was cleared above, so this also shows that the panel reports a click with no
    // row selected and leaves it to the receiver to decide what that means.
    for (const auto& [name, signal] : buttons) {
        QSignalSpy clicked(&panel, signal);
        QTest::mouseClick(part<QToolButton>(panel, name), Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1) << name;
    }
}

} // namespace
} // namespace driftwell::ui

namespace driftwell::ui {
namespace {

TEST_F(FilterPanelTest, AtTheNarrowestDividerTheButtonsStayApartAndWhole) {
    show();
    // Both widths are below the panel's own 200, so the exact sizes and gaps of the roomy layout
    // are not asked for here.
    for (const int width : {120, 150}) {
        panel.resize(width, 400);
        panel.layout()->activate();
        const std::vector<QToolButton*> buttons = {
            part<QToolButton>(panel, "addButton"), part<QToolButton>(panel, "editButton"),
            part<QToolButton>(panel, "copyButton"), part<QToolButton>(panel, "removeButton")};
        EXPECT_EQ(buttons.front()->x(), 4) << width;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QToolButton* button = buttons[i];
            // The measure is the bare text width, less than the size hint demanded at full width:
            // a button may lose its padding but must not cut its text.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << width << " " << button->text().toStdString();
            if (i > 0) {
                // Touching is allowed, overlapping is not; the usual gap of 2 may shrink to 0.
                EXPECT_GE(button->x(), rightEdge(buttons[i - 1]))
                    << width << " " << button->text().toStdString();
            }
        }
        // The last button must end inside the panel, which together with the checks above keeps
        // the whole row within it.
        EXPECT_LE(rightEdge(buttons.back()), width) << width;
    }
}

} // namespace
} // namespace driftwell::ui
