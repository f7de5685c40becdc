#pragma once
// The main window with its filter windows for one test: a library file written before start,
// the library file read back as names, the beeps of invalid actions counted, and small helpers
// to find a row and click controls the way a user does.

#include "named_child.h"
#include "support/records.h"
#include "ui/filter_list_controller.h"
#include "ui/filter_list_model.h"
#include "ui/filter_panel.h"
#include "ui/main_window.h"
#include "ui_fixture.h"

#include <QDir>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace driftwell::ui::testing {

inline constexpr std::string_view kLibraryFile = "support/com.orvanta.logcat/filters.json";

// {"type": "group", "name": name, "children": [tag is name]}, one element of a library file.
inline std::string filterJson(std::string_view name, std::string_view combination = "AND") {
    nlohmann::json group = {
        {"type", "group"},
        {"name", name},
        {"combination", combination},
        {"children",
         nlohmann::json::array(
             {{{"type", "condition"}, {"field", "tag"}, {"op", "is"}, {"value", name}}})}};
    return group.dump();
}

inline std::string libraryJson(const std::vector<std::string>& filters) {
    std::string text = R"({"version": 1, "filters": [)";
    for (std::size_t i = 0; i < filters.size(); ++i) {
        text += (i > 0 ? "," : "") + filters[i];
    }
    return text + "]}";
}

class FilterWindowsHarness : public ControllerHarness {
public:
    // Starts with a library of filters named names (each: tag is its name).
    explicit FilterWindowsHarness(const std::vector<std::string>& names = {}) {
        if (!names.empty()) {
            std::vector<std::string> filters;
            for (const std::string& name : names) {
                filters.push_back(filterJson(name));
            }
            directory.writeFile(kLibraryFile, libraryJson(filters));
        }
        restart();
    }

    void restart() {
        ControllerHarness::restart();
        filters().setBeepHandler([this] { ++beeps; });
    }

    FilterListController& filters() const { return controller->filterList(); }
    FilterPanel& panel() const { return controller->window()->filterPanel(); }
    QTableView& list() const { return namedChild<QTableView>(panel(), "filterTableView"); }
    QToolButton* panelButton(const char* name) const {
        return &namedChild<QToolButton>(panel(), name);
    }

    // The library file as it is on disk.
    nlohmann::json libraryFile() const {
        const std::string text = directory.readFile(kLibraryFile);
        return nlohmann::json::parse(text, nullptr, false);
    }
    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        const nlohmann::json file = libraryFile();
        if (file.is_object() && file.contains("filters")) {
            for (const auto& filter : file["filters"]) {
                names.push_back(filter.value("name", ""));
            }
        }
        return names;
    }
    // The names of the main list's rows.
    std::vector<std::string> listRows() const {
        std::vector<std::string> rows;
        const auto* model = list().model();
        for (int row = 0; row < model->rowCount(); ++row) {
            rows.push_back(model->index(row, 0).data().toString().toStdString());
        }
        return rows;
    }
    int selectedListRow() const {
        const QModelIndexList rows = list().selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
    void clickListRow(int row) {
        const QRect cell = list().visualRect(list().model()->index(row, 0));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cell.center());
        settle();
    }

    // A press and release, then the double click the window system reports for the second press.
    void doubleClickListRow(int row) {
        QWidget* viewport = list().viewport();
        const QPoint point = list().visualRect(list().model()->index(row, 0)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
        QMouseEvent twice(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &twice);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        settle();
    }

    int beeps = 0;
};

// With DRIFTWELL_UI_SNAPSHOT_DIR set, saves a picture of window there, for looking at it.
inline void saveSnapshot(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("DRIFTWELL_UI_SNAPSHOT_DIR");
    if (!dir.isEmpty() && window != nullptr) {
        QDir().mkpath(QString::fromUtf8(dir));
        window->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

// Clicks near the right end of a value field of the outline, so typing goes after its text.
inline void clickIntoValueField(QAbstractItemView& view, const QModelIndex& index) {
    const QRect cell = view.visualRect(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 8, cell.center().y()));
    settle();
}

// Records whose tags are the names given, one each, all level I.
inline std::vector<model::LogEntryPtr> recordsTagged(const std::vector<std::string>& tags) {
    std::vector<model::LogEntryPtr> records;
    for (const std::string& tag : tags) {
        records.push_back(support::makeRecord("I", tag, "from " + tag));
    }
    return records;
}

} // namespace driftwell::ui::testing
