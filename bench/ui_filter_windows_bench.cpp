// The filter windows on a filter of 2,000 conditions in nested groups (offscreen, windows shown,
// queued events and paints included): opening the filter editor on it, opening the filter
// manager and loading it there, and one keystroke in a value field of the editor's outline.

#include "ui_bench_support.h" // first: see there

#include "model/filter_condition.h"
#include "model/filter_group.h"
#include "store/filter_library.h"
#include "ui/condition_outline_model.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_editor_controller.h"
#include "ui/filter_list_controller.h"
#include "ui/filter_manager_controller.h"
#include "ui/ui_fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using namespace driftwell;

constexpr int kGroups = 20;         // at the top level, OR
constexpr int kSubgroups = 2;       // in each group, AND
constexpr int kConditionsEach = 50; // in each subgroup: 20 x 2 x 50 = 2,000 conditions

std::shared_ptr<model::FilterGroup> bigFilter() {
    static const char* const fields[] = {"app", "tag", "message", "level", "pid", "tid"};
    auto root = model::FilterGroup::groupWithName("Big", model::kCombinationOr);
    int n = 0;
    for (int g = 0; g < kGroups; ++g) {
        auto group = model::FilterGroup::groupWithName("", model::kCombinationAnd);
        for (int s = 0; s < kSubgroups; ++s) {
            auto subgroup = model::FilterGroup::groupWithName("", model::kCombinationOr);
            for (int c = 0; c < kConditionsEach; ++c, ++n) {
                subgroup->children().push_back(model::FilterCondition::conditionWithField(
                    fields[n % 6], n % 8, "value " + std::to_string(n)));
            }
            group->children().push_back(subgroup);
        }
        root->children().push_back(group);
    }
    return root;
}

// A main window whose library holds the big filter (and one small one after it).
std::unique_ptr<ui::testing::ControllerHarness> makeHarness() {
    auto harness = std::make_unique<ui::testing::ControllerHarness>();
    model::FilterList groups = {bigFilter(), model::FilterGroup::groupWithName("Small")};
    store::writeFilterFile(harness->directory.filePath("support/com.orvanta.logcat/filters.json"),
                           groups);
    harness->restart();
    bench::processEventsUntilIdle();
    return harness;
}

void BM_OpenEditor(benchmark::State& state) {
    auto harness = makeHarness();
    ui::FilterListController& filters = harness->controller->filterList();
    for (auto _ : state) {
        filters.filterTableDoubleClick(1);
        bench::processEventsUntilIdle();
        state.PauseTiming();
        benchmark::DoNotOptimize(filters.editor().panel());
        filters.editor().cancelFilterEdit();
        bench::processEventsUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenManagerOnTheFilter(benchmark::State& state) {
    auto harness = makeHarness();
    ui::FilterListController& filters = harness->controller->filterList();
    ui::FilterManagerController& manager = filters.manager();
    for (auto _ : state) {
        filters.showFilterManager();
        QTableView* list = manager.filterListTable();
        list->selectRow(0); // loads the big filter into the right pane
        bench::processEventsUntilIdle();
        state.PauseTiming();
        if (manager.outlineView() == nullptr) {
            state.SkipWithError("the filter did not load");
            break;
        }
        list->clearSelection(); // commit now, so closing stores nothing new
        manager.closeWindow();
        bench::processEventsUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenManagerOnTheFilter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_KeystrokeInAValueField(benchmark::State& state) {
    auto harness = makeHarness();
    ui::FilterListController& filters = harness->controller->filterList();
    filters.filterTableDoubleClick(1);
    bench::processEventsUntilIdle();
    ui::ConditionOutlineView& outline = *filters.editor().conditionOutlineView();
    // A condition two groups deep, in the rows on screen.
    const QModelIndex group = outline.model()->index(0, 0);
    const QModelIndex subgroup = outline.model()->index(0, 0, group);
    const QModelIndex value =
        outline.model()->index(3, ui::ConditionOutlineModel::ValueColumn, subgroup);
    outline.scrollTo(value);
    outline.edit(value);
    bench::processEventsUntilIdle();
    QLineEdit* field = outline.activeValueField();
    if (field == nullptr) {
        state.SkipWithError("no value field");
        return;
    }
    field->end(false);
    int typed = 0;
    for (auto _ : state) {
        QTest::keyClick(field, 'a' + char(typed % 26));
        bench::processEventsUntilIdle();
        if (++typed == 200) {
            state.PauseTiming();
            field->setText(QString());
            bench::processEventsUntilIdle();
            typed = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_KeystrokeInAValueField)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    driftwell::bench::OffscreenApplication application(argc, argv);
    return driftwell::bench::runBenchmarks(argc, argv);
}
