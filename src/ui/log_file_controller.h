#pragma once
// The log export and import dialogues of the main window: the alerts, the file dialogs, the
// reading and parsing of a file and the writing of an export off the main thread with a
// progress dialog and Cancel, and the imported records joining the store in steps. Every
// dialog is window-modal and opened without a nested event loop.

#include "model/filter_chain.h"
#include "presentation/log_file_dialogue.h"
#include "presentation/record_store.h"
#include "store/log_file_reader.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace driftwell::base {
class SerialQueue;
}
namespace driftwell::presentation {
class LogImportMerge;
}

namespace driftwell::ui {

class LogFileController : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr; // the dialogs' parent
        presentation::RecordStore* records = nullptr;
        std::function<bool()> isConnected;
        std::function<model::FilterChain::Predicate()> filterPredicate;
        // Runs change (which gives the store new contents) inside the rebuild of the displayed
        // list: anchor, table reset, scrolling and status line. replaced: the old records are
        // gone, and the viewport anchor with them.
        std::function<void(const std::function<void()>& change, bool replaced)> rebuildAround;
        std::function<QString()> baseWindowTitle;
        std::function<void(const QString&)> setWindowTitle;
        std::function<void(const QString&)> setStatusText;
    };

    LogFileController(Host host, QObject* parent = nullptr);
    ~LogFileController() override;

    // File > Export Logs... and File > Import Logs...
    void exportLogs();
    void importLogs();
    // A file dropped on the window: the import dialogue from the read on.
    void importFile(const QString& path);
    // A file named on the command line: imported into the empty store without a question.
    void openFileAtStart(const QString& path);

    // The filters changed: records being added in steps are filtered again when they join.
    void filtersChanged();

    // An export or import is under way (a dialog open, a read, a write or a merge).
    bool busy() const { return busy_; }

    // The wait before a progress dialog appears, so that quick work shows none.
    void setProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }
    // How files are read (the number of parsing threads, chunk sizes).
    void setReadOptions(const store::LogFileReadOptions& options) { readOptions_ = options; }
    QProgressDialog* progressDialog() const { return progress_; }
    // Blocks until the records let go of so far are freed (they are freed on a thread of
    // their own), so that a measurement starts from a quiet machine.
    void waitForReleases();

signals:
    // The dialogue ended, whatever its outcome.
    void importFinished();
    void exportFinished();

private:
    struct ReadJob;
    struct ReadRecords;
    struct ExportJob;

    void showAlert(const presentation::AlertText& text, bool warning,
                   std::function<void(int button)> done);
    void startRead(const QString& path, bool askChoice);
    void readFinished(const std::shared_ptr<ReadJob>& job);
    void startMerge(const QString& path, presentation::ImportChoice choice,
                    presentation::EntryList records, model::PassingRecords displayed,
                    bool filterStale);
    void mergeStep();
    void cancelMerge();
    void startExport(const QString& path, bool filteredOnly);
    void exportDone(const std::shared_ptr<ExportJob>& job);

    void showProgressLater(const QString& title, std::function<void()> onCancel);
    void hideProgress();
    void endImport();
    void endExport();
    // Lets go of records on a worker thread: freeing millions takes a while.
    template <typename T> void dispose(T&& value);

    Host host_;
    bool busy_ = false;
    int progressDelayMs_ = 300;
    store::LogFileReadOptions readOptions_;
    QPointer<QProgressDialog> progress_;
    QTimer* progressTimer_ = nullptr;
    std::function<void()> progressText_;
    std::shared_ptr<ReadJob> readJob_;
    // A file's records while the Replace / Append alert is open.
    std::shared_ptr<ReadRecords> readRecords_;
    std::shared_ptr<ExportJob> exportJob_;
    std::unique_ptr<presentation::LogImportMerge> merge_;
    QString mergePath_;
    std::unique_ptr<base::SerialQueue> disposer_;
};

} // namespace driftwell::ui
