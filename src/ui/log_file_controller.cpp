/*
 * Imports and exports log files while the main window stays responsive. Files are read and written
 * on worker threads, which report back through queued calls; dialogs, the merge and the record
 * store are handled on the main thread. An import goes from reading through the append or replace
 * choice to a merge in short slices and one commit, an export from a choice and a file name to a
 * snapshot that is written out. busy_ admits one operation at a time and stays set until endImport
 * or endExport. Large data that is no longer needed is released on a separate queue.
 */
#include "ui/log_file_controller.h"

#include "base/serial_queue.h"
#include "presentation/log_import_merge.h"
#include "store/log_export_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <thread>
#include <utility>

namespace driftwell::ui {

using presentation::AlertText;
using presentation::ImportChoice;

namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

std::string pathText(const QString& path) {
    return path.toStdString();
}

// The main thread's share of the merge per turn of the event loop.
constexpr qint64 kMergeSliceMs = 8;
// The clock is looked at only between batches, so a slice can overrun its limit by up to one
// batch. A larger batch makes that overrun longer.
constexpr std::size_t kMergeBatch = 16384;
constexpr int kProgressPollMs = 50;

} // namespace

// Shared by the controller, the worker, the progress closures and the queued completion call, so
// it lives until the last of them lets go. The worker writes result, and the main thread reads it
// only after joining; until then the two communicate through progress.
struct LogFileController::ReadJob {
    QString path;
    bool askChoice = false;
    // The filters in force when the read began, tested on the parsing threads; stale once they
    // change (main thread).
    model::FilterChain::Predicate filter;
    bool filterStale = false;
    store::LogFileReadOptions options;
    store::LogFileReadProgress progress;
    store::LogFileReadResult result;
    std::thread thread;
};

// What a finished read produced, kept while the user is asked whether to append or replace.
// readRecords_ points to the same object as the waiting closure, so a filter change during the
// question still reaches it.
struct LogFileController::ReadRecords {
    presentation::EntryList records;
    model::PassingRecords displayed; // which passed the filters of the read
    bool filterStale = false;
};

// Holds its own list of records, so the writing thread never goes back to the record store.
// Outcome and error fields are read on the main thread after the join.
struct LogFileController::ExportJob {
    QString path;
    std::vector<store::ExportRecord> records;
    store::LogExportProgress progress;
    store::LogExportOutcome outcome = store::LogExportOutcome::Failed;
    std::string error;
    int errorCode = 0;
    std::thread thread;
};

// The timer is only prepared here; showProgressLater starts it. A tick while progressText_ is
// empty does nothing.
LogFileController::LogFileController(Host host, QObject* parent)
    : QObject(parent), host_(std::move(host)),
      disposer_(std::make_unique<base::SerialQueue>("com.orvanta.logcat.release")) {
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressPollMs);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        if (progressText_) {
            progressText_();
        }
    });
}

// The workers use this to queue their completion, so they must be stopped and joined before the
// controller goes; destroying a joinable std::thread would also end the program. The progress
// dialog is a child of the host's window and would otherwise outlive the controller.
LogFileController::~LogFileController() {
    if (readJob_ && readJob_->thread.joinable()) {
        readJob_->progress.cancelRequested = true;
        readJob_->thread.join();
    }
    if (exportJob_ && exportJob_->thread.joinable()) {
        exportJob_->progress.cancelRequested = true;
        exportJob_->thread.join();
    }
    delete progress_.data();
}

// Moves value into a holder that is emptied on the release queue, so freeing a long list doesn't
// stall the main thread. The shared holder keeps the closure copyable even for a move-only value
// such as merge_. Pass the value with std::move: an lvalue would be copied and the original freed
// where it stands.
template <typename T> void LogFileController::dispose(T&& value) {
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    disposer_->async([holder = std::move(holder)]() mutable { holder.reset(); });
}

// The queue runs its jobs in order, so the empty job returns only after the releases queued before
// it.
void LogFileController::waitForReleases() {
    disposer_->sync([] {});
}

// Returns at once; done runs later with the position of the clicked button in text.buttons, or -1
// when none matches. Without titles a single OK button is made, which reports 0. Callers therefore
// continue their work inside done, not after the call.
void LogFileController::showAlert(const AlertText& text, bool warning,
                                  std::function<void(int button)> done) {
    auto* box = new QMessageBox(host_.window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box->setWindowTitle(qtext(text.message));
    box->setText(qtext(text.message));
    box->setInformativeText(qtext(text.informative));
    std::vector<QAbstractButton*> buttons;
    if (text.buttons.empty()) {
        buttons.push_back(box->addButton(QMessageBox::Ok));
    } else {
        for (const std::string& title : text.buttons) {
            // The role can affect where the dialog places a button, so the reported position is
            // taken from the buttons vector and not from the layout.
            const QMessageBox::ButtonRole role =
                title == "Cancel" ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
            buttons.push_back(box->addButton(qtext(title), role));
        }
    }
    // The order of the titles matters: Enter takes the first, Escape and the title bar take the
    // last.
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box->setEscapeButton(buttons.back());
    connect(box, &QMessageBox::finished, this, [box, buttons, done = std::move(done)] {
        int index = -1;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) {
                index = static_cast<int>(i);
            }
        }
        if (done) {
            done(index);
        }
    });
    box->open();
}

// Replaces any progress dialog already there. Since hideProgress also clears progressText_,
// callers must set their progressText_ after this call, not before it.
void LogFileController::showProgressLater(const QString& title, std::function<void()> onCancel) {
    hideProgress();
    auto* dialog = new QProgressDialog(host_.window);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setLabelText(title);
    dialog->setRange(0, 1000);
    // Reaching the maximum must not hide or reset the dialog; hideProgress alone decides when it
    // goes.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(420);
    dialog->reset(); // hidden until shown below
    dialog->hide();
    connect(dialog, &QProgressDialog::canceled, this, [onCancel = std::move(onCancel)] {
        if (onCancel) {
            onCancel();
        }
    });
    progress_ = dialog;
    // The dialog is the timer's context, so an operation that ends before the delay deletes the
    // dialog and the timer never shows it.
    QTimer::singleShot(progressDelayMs_, dialog, [dialog] {
        dialog->show();
        dialog->raise();
    });
    progressTimer_->start();
}

// Clearing progressText_ also drops the reference to the job that its closure holds.
void LogFileController::hideProgress() {
    progressTimer_->stop();
    progressText_ = nullptr;
    if (progress_) {
        // Deletion is deferred because this can run inside the dialog's own canceled signal, by
        // way of cancelMerge.
        progress_->deleteLater();
        progress_->hide();
        progress_ = nullptr;
    }
}

// Import.

void LogFileController::importLogs() {
    // The flag covers import and export alike and stays set while their alerts and file dialogs
    // are open, so a second request only beeps.
    if (busy_) {
        QApplication::beep();
        return;
    }
    // A host without isConnected counts as not connected. The refusal also ends in endImport, so
    // importFinished is emitted for it too.
    if (host_.isConnected && host_.isConnected()) {
        busy_ = true;
        showAlert(presentation::cannotImportWhileConnectedAlert(), true,
                  [this](int) { endImport(); });
        return;
    }
    busy_ = true;
    auto* dialog = new QFileDialog(host_.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Import Logs"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Log files (*.log *.txt)"));
    // The dialog deletes itself on closing, but deferred, so its selection can still be read in
    // this handler.
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            endImport();
            return;
        }
        startRead(files.front(), true);
    });
    dialog->open();
}

// The same checks as importLogs, for a path that is already known.
void LogFileController::importFile(const QString& path) {
    if (busy_) {
        QApplication::beep();
        return;
    }
    busy_ = true;
    if (host_.isConnected && host_.isConnected()) {
        showAlert(presentation::cannotImportWhileConnectedAlert(), true,
                  [this](int) { endImport(); });
        return;
    }
    startRead(path, true);
}

// With an empty store there is nothing to replace, so the file is appended without asking;
// otherwise the user chooses. When busy it returns without a beep or a signal.
void LogFileController::openFileAtStart(const QString& path) {
    if (busy_) {
        return;
    }
    busy_ = true;
    startRead(path, !host_.records->allEntries().empty());
}

// Expects busy_ to be set already; from here each outcome leads to endImport.
void LogFileController::startRead(const QString& path, bool askChoice) {
    auto job = std::make_shared<ReadJob>();
    job->path = path;
    job->askChoice = askChoice;
    job->options = readOptions_;
    job->filter =
        (host_.filterPredicate ? host_.filterPredicate() : model::FilterChain().makePredicate())
            .detached();
    // A plain pointer into the job: it stays valid because the job is held by shared pointer and
    // never copied or moved while the worker runs.
    job->options.filter = &job->filter;
    readJob_ = job;
    // The reading first: the progress dialog is made while it runs.
    job->thread = std::thread([this, job] {
        job->result = store::readLogFile(pathText(job->path), job->options, &job->progress);
        // Queued, so readFinished runs on the main thread from the event loop, after startRead has
        // assigned job->thread and set up the progress display.
        QMetaObject::invokeMethod(
            this, [this, job] { readFinished(job); }, Qt::QueuedConnection);
    });
    const QString name = qtext(presentation::fileNameOfPath(pathText(path)));
    showProgressLater(QStringLiteral("Reading \u201c%1\u201d\u2026").arg(name),
                      [job] { job->progress.cancelRequested = true; });
    progressText_ = [this, job, name] {
        if (!progress_) {
            return;
        }
        const std::uint64_t total = job->progress.totalBytes.load();
        const std::uint64_t read = job->progress.bytesRead.load();
        progress_->setLabelText(QStringLiteral("Reading \u201c%1\u201d\u2026\n").arg(name) +
                                qtext(presentation::importReadProgressText(
                                    job->progress.linesParsed.load(), read, total)));
        // In thousandths, matching the dialog's range: 3,000,000 of 12,000,000 bytes give 250.
        // While the total is still 0 the bar stays at 0, which also avoids a division by zero.
        progress_->setValue(total > 0 ? static_cast<int>(read * 1000 / total) : 0);
    };
}

// Queueing this call was the worker's last act, so the join is short. It must come before result
// is touched.
void LogFileController::readFinished(const std::shared_ptr<ReadJob>& job) {
    if (job->thread.joinable()) {
        job->thread.join();
    }
    readJob_.reset();
    store::LogFileReadResult& result = job->result;
    dispose(std::move(result.scratch));
    hideProgress();
    // Cancel may have been pressed after the read ended, before this turn of the main loop came:
    // the records it made are dropped as well.
    if (result.failure == store::LogFileReadFailure::Cancelled ||
        job->progress.cancelRequested.load()) {
        dispose(std::move(result.records));
        endImport();
        return;
    }
    if (!result.ok()) {
        showAlert(presentation::importFailedAlert(result.failure), true,
                  [this](int) { endImport(); });
        return;
    }
    auto read = std::make_shared<ReadRecords>();
    read->records = std::move(result.records);
    read->displayed = std::move(result.passing);
    // The mark moves from the job to the records here; from now on filtersChanged sets it on
    // readRecords_. The closure below reads it only when the user answers, so changes made during
    // the question count.
    read->filterStale = job->filterStale;
    readRecords_ = read;
    const QString path = job->path;
    // Takes the records over from the waiting stage. Each branch either ends the import or hands
    // the records to startMerge.
    auto choose = [this, read, path](ImportChoice choice) {
        readRecords_.reset();
        if (choice == ImportChoice::cancel) {
            dispose(std::move(*read));
            endImport();
            return;
        }
        if (read->records.empty()) {
            // The store stays as it was, also after "Replace".
            showAlert(presentation::noEntriesFoundAlert(), true, [this](int) { endImport(); });
            return;
        }
        startMerge(path, choice, std::move(read->records), std::move(read->displayed),
                   read->filterStale);
    };
    if (!job->askChoice) {
        choose(ImportChoice::append);
        return;
    }
    showAlert(presentation::importChoiceAlert(host_.records->allEntries().size()), false,
              [choose](int button) { choose(presentation::importChoiceForButton(button)); });
}

void LogFileController::startMerge(const QString& path, ImportChoice choice,
                                   presentation::EntryList records, model::PassingRecords displayed,
                                   bool filterStale) {
    using Mode = presentation::LogImportMerge::Mode;
    merge_ = std::make_unique<presentation::LogImportMerge>(
        choice == ImportChoice::replace ? Mode::replace : Mode::append, std::move(records),
        std::move(displayed));
    if (filterStale) {
        // The filters changed after the read: the records are filtered again, in steps.
        merge_->refilter(host_.filterPredicate ? host_.filterPredicate()
                                               : model::FilterChain().makePredicate());
    }
    mergePath_ = path;
    showProgressLater(QStringLiteral("Adding entries\u2026"), [this] { cancelMerge(); });
    progressText_ = [this] {
        if (!progress_ || !merge_) {
            return;
        }
        progress_->setLabelText(
            qtext(presentation::importMergeProgressText(merge_->workDone(), merge_->workTotal())));
        progress_->setValue(merge_->workTotal() > 0
                                ? static_cast<int>(merge_->workDone() * 1000 / merge_->workTotal())
                                : 0);
    };
    // Posted instead of called, so that the event loop can serve the Cancel button before the
    // first slice and between slices.
    QTimer::singleShot(0, this, [this] { mergeStep(); });
}

// An import is in one of three stages: reading, waiting for the choice, or merging. During the
// first two a mark is enough, and the filter that the parsing threads are using is left alone;
// startMerge then filters again. A running merge is told at once.
void LogFileController::filtersChanged() {
    if (readJob_) {
        readJob_->filterStale = true;
    }
    if (readRecords_) {
        readRecords_->filterStale = true;
    }
    if (merge_) {
        merge_->refilter(host_.filterPredicate ? host_.filterPredicate()
                                               : model::FilterChain().makePredicate());
    }
}

void LogFileController::mergeStep() {
    // A step that was already posted when the merge was cancelled finds nothing to do here.
    if (!merge_) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    // At least one batch is done per turn, so the merge always advances. With batches of 3 ms the
    // clock reads 3, 6 and 9, and the slice ends after the third.
    while (!(done = merge_->step(kMergeBatch)) && clock.elapsed() < kMergeSliceMs) {
    }
    if (!done) {
        QTimer::singleShot(0, this, [this] { mergeStep(); });
        return;
    }
    // Taken out of the member before the commit, so a filter change or cancel during the host's
    // rebuild no longer finds this merge.
    std::unique_ptr<presentation::LogImportMerge> merge = std::move(merge_);
    hideProgress();
    const std::uint64_t imported = merge->importedCount();
    const bool replaced = merge->mode() == presentation::LogImportMerge::Mode::replace;
    presentation::EntryList previous;
    // The closure refers to local variables, and previous is disposed of right afterwards, so the
    // host must run it before rebuildAround returns.
    host_.rebuildAround([&] { previous = merge->commit(*host_.records); }, replaced);
    dispose(std::move(previous));
    merge.reset();
    if (host_.setWindowTitle) {
        host_.setWindowTitle(qtext(presentation::importedWindowTitle(
            host_.baseWindowTitle ? host_.baseWindowTitle().toStdString() : std::string(),
            pathText(mergePath_))));
    }
    if (host_.setStatusText) {
        // The counts are read after the commit and therefore include the imported records.
        host_.setStatusText(qtext(
            presentation::importedStatusText(imported, host_.records->displayedEntries().size(),
                                             host_.records->allEntries().size())));
    }
    endImport();
}

// The merge is given the record store only at the commit, so cancelling before that leaves the
// store as it was.
void LogFileController::cancelMerge() {
    if (merge_) {
        dispose(std::move(merge_));
    }
    hideProgress();
    endImport();
}

void LogFileController::endImport() {
    // Cleared before the signal, so a slot may start the next import or export straight away.
    busy_ = false;
    emit importFinished();
}

// Export.

void LogFileController::exportLogs() {
    if (busy_) {
        QApplication::beep();
        return;
    }
    busy_ = true;
    const presentation::RecordStore& records = *host_.records;
    showAlert(
        presentation::exportChoiceAlert(records.allEntries().size(),
                                        records.displayedEntries().size()),
        false, [this](int button) {
            const presentation::ExportChoice choice = presentation::exportChoiceForButton(button);
            if (choice == presentation::ExportChoice::cancel) {
                endExport();
                return;
            }
            const bool filteredOnly = choice == presentation::ExportChoice::filteredOnly;
            // Looked up after the answer, because the lists may have changed since the alert
            // counted them.
            const presentation::EntryRows list =
                filteredOnly ? presentation::EntryRows(host_.records->displayedEntries())
                             : presentation::EntryRows(host_.records->allEntries());
            if (list.empty()) {
                showAlert(presentation::noEntriesToExportAlert(), true,
                          [this](int) { endExport(); });
                return;
            }
            auto* dialog = new QFileDialog(host_.window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setWindowTitle(QStringLiteral("Export Logs"));
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setNameFilters(
                {QStringLiteral("Log files (*.log)"), QStringLiteral("Text files (*.txt)")});
            // Added to a name typed without a suffix: "session" becomes "session.log".
            dialog->setDefaultSuffix(QStringLiteral("log"));
            dialog->selectFile(QString::fromUtf8(presentation::kExportProposedFileName.data(),
                                                 presentation::kExportProposedFileName.size()));
            connect(dialog, &QFileDialog::finished, this, [this, dialog, filteredOnly](int result) {
                const QStringList files = dialog->selectedFiles();
                if (result != QDialog::Accepted || files.isEmpty()) {
                    endExport();
                    return;
                }
                startExport(files.front(), filteredOnly);
            });
            dialog->open();
        });
}

void LogFileController::startExport(const QString& path, bool filteredOnly) {
    auto job = std::make_shared<ExportJob>();
    job->path = path;
    // The chosen list as it is now: records that arrived while the dialog was open are in.
    const presentation::EntryRows list =
        filteredOnly ? presentation::EntryRows(host_.records->displayedEntries())
                     : presentation::EntryRows(host_.records->allEntries());
    job->records.reserve(list.size());
    for (const model::LogEntryPtr& entry : list) {
        // The entry pointer and app() are taken here on the main thread, so the worker needs
        // nothing but the job.
        job->records.push_back({entry, entry->app()});
    }
    exportJob_ = job;
    const std::uint64_t total = job->records.size();
    showProgressLater(QStringLiteral("Exporting\u2026"),
                      [job] { job->progress.cancelRequested = true; });
    progressText_ = [this, job, total] {
        if (!progress_) {
            return;
        }
        const std::uint64_t done = job->progress.recordsWritten.load();
        progress_->setLabelText(QStringLiteral("Exporting\u2026\n") +
                                qtext(presentation::exportProgressText(
                                    done, total, job->progress.bytesWritten.load())));
        progress_->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    };
    job->thread = std::thread([this, job] {
        job->outcome = store::writeLogExport(pathText(job->path), job->records, {}, &job->progress,
                                             &job->error, &job->errorCode);
        QMetaObject::invokeMethod(
            this, [this, job] { exportDone(job); }, Qt::QueuedConnection);
    });
}

// Only a failure is reported to the user; a finished and a cancelled export both end without an
// alert. The records go to the release queue, since the snapshot may hold the last references to
// entries that the store has dropped meanwhile.
void LogFileController::exportDone(const std::shared_ptr<ExportJob>& job) {
    if (job->thread.joinable()) {
        job->thread.join();
    }
    exportJob_.reset();
    hideProgress();
    dispose(std::move(job->records));
    if (job->outcome == store::LogExportOutcome::Failed) {
        showAlert(presentation::exportFailedAlert(presentation::fileNameOfPath(pathText(job->path)),
                                                  job->errorCode),
                  true, [this](int) { endExport(); });
        return;
    }
    endExport();
}

void LogFileController::endExport() {
    // As in endImport, the flag is cleared first so that a slot can begin another operation.
    busy_ = false;
    emit exportFinished();
}

} // namespace driftwell::ui
