// The update check end to end: the HTTP transport against a server on 127.0.0.1, the decision,
// the alerts as the user sees and answers them, the browser, and the two settings.

#include "app/network_manifest_fetcher.h"
#include "presentation/update_checker.h"
#include "store/settings_keys.h"
#include "support/local_http_server.h"
#include "ui/update_alerts.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace driftwell {
namespace {

using presentation::ManifestResponse;
using Response = support::LocalHttpServer::Response;
using presentation::UpdateChecker;
using ui::testing::waitUntil;

// Passed to the checkers below as the address to open when the manifest offers no usable download
// address, so the download tests look for exactly this text in the recorder.
const std::string kHomepage = "https://home.example.test/";

// Takes the place of the desktop browser: QDesktopServices hands http and https addresses to
// open() instead of launching a program. Qt finds the slot by its name through the meta-object,
// which is why the class needs Q_OBJECT and the .moc include at the end.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Handlers are registered per scheme. An address with another scheme, such as ftp, would not
    // reach this object, so tests judge by how many addresses arrived as well as by their text.
    UrlRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The registration is process-wide, so it is undone with the object; the recorder of the next
    // test then registers itself afresh.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// The real transport, counting the answers it hands back so silent outcomes can be awaited.
class CountingFetcher final : public presentation::ManifestFetcher {
public:
    // The count goes up after done() has returned, not when the response arrives. A test that sees
    // answers grow therefore knows the callback has already run, and can look for an alert or for
    // its absence. The callback captures this, so the fetcher has to outlive its requests.
    void fetch(const std::string& address, std::chrono::milliseconds timeout, std::size_t maxBytes,
               std::function<void(ManifestResponse)> done) override {
        network.fetch(address, timeout, maxBytes, [this, done](ManifestResponse response) {
            done(std::move(response));
            ++answers;
        });
    }
    app::NetworkManifestFetcher network;
    int answers = 0;
};

// Joins a real checker and transport to a local server, in-memory settings, real message boxes, a
// recorded browser and a clock set by hand. A test sets the server's response, makes a checker,
// runs check() and takes the resulting box from nextAlert(). The checker's clock captures the
// fixture, so a checker must not be used after the fixture is gone.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes are collected in the order they are shown, which is the order nextAlert() hands
        // them out.
        QObject::connect(&alerts_, &ui::UpdateAlerts::alertShown,
                         [this](QMessageBox* box) { boxes_.push_back(box); });
    }
    void TearDown() override {
        // A test may leave boxes open. They are application-modal, so one left standing would
        // block input to the windows of the next test. The QPointer reads null for a box that has
        // been deleted meanwhile, and settle() lets work queued by closing run while the members
        // still exist.
        for (const QPointer<QMessageBox>& box : boxes_) {
            if (box != nullptr) {
                box->close();
            }
        }
        ui::testing::settle();
    }

    // The clock is passed as a function that reads now_, so moving now_ also moves time for a
    // checker that already exists. The default timeout of 10 s is below the 20 s limit of
    // waitUntil(), so a stalled request ends as a reported timeout before the wait gives up.
    std::unique_ptr<UpdateChecker>
    makeChecker(std::string current = "2.0",
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return std::make_unique<UpdateChecker>(
            UpdateChecker::Environment{settings_, fetcher_, alerts_, std::move(current),
                                       server_.url(), kHomepage, [this] { return now_; }, timeout});
    }

    // Runs one check and waits for its answer to be handled.
    void check(UpdateChecker& checker, bool automatic) {
        // Taken before the request starts, so answers to earlier checks cannot satisfy the wait.
        // The check has to be accepted as well: tests that expect a refusal call
        // checkForUpdatesAuto() directly instead of going through here.
        const int before = fetcher_.answers;
        ASSERT_TRUE(checker.checkForUpdatesAuto(automatic));
        ASSERT_TRUE(waitUntil([&] { return fetcher_.answers > before; }));
    }

    // The alert shown since the last call, or null.
    QMessageBox* nextAlert() {
        // seen_ counts the boxes already handed out. With two boxes recorded and seen_ at 1, this
        // call returns the second and the next one returns null, which is how tests show that a
        // check raised no further alert.
        if (seen_ >= boxes_.size()) {
            return nullptr;
        }
        return boxes_[seen_++];
    }

    static std::vector<std::string> buttonTexts(QMessageBox* box) {
        // In the order they stand on screen, left to right.
        const QList<QAbstractButton*> all = box->buttons();
        std::vector<QAbstractButton*> buttons(all.begin(), all.end());
        // The order of buttons() need not be the order of the layout, which depends on the
        // platform's style. Global coordinates make the positions comparable whatever the parent
        // widget; the box has to be shown and laid out before they mean anything.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        std::vector<std::string> texts;
        for (QAbstractButton* button : buttons) {
            texts.push_back(button->text().toStdString());
        }
        return texts;
    }

    // Sends a real mouse click, so the button's own handling and the box's reaction run as they do
    // for a user. It returns straight after the click because that may close the box. A missing
    // label is recorded as a failure without ending the test.
    static void click(QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    support::LocalHttpServer server_;
    store::InMemorySettingsStore settings_;
    CountingFetcher fetcher_;
    ui::UpdateAlerts alerts_;
    UrlRecorder browser_;
    // In seconds; tests add 86400 to reach the next day.
    double now_ = 1'800'000'000;
    std::vector<QPointer<QMessageBox>> boxes_;
    std::size_t seen_ = 0;
};

// 1.10 against 1.9 tells a comparison by number from one by text: 10 is greater than 9, while as
// text "1.10" sorts before "1.9".
TEST_F(UpdateCheck, ANewerVersionIsOfferedAndDownloadOpensItsAddress) {
    server_.setJson(R"({"version": "1.10", "dmg": "https://example.test/Driftwell-1.10.deb"})");
    // A skipped version left over from earlier. It is not the one offered, and choosing Download
    // is expected to remove it from the settings.
    store::writeSkippedUpdateVersion(settings_, "1.9.5");
    auto checker = makeChecker("1.9");
    check(*checker, false);

    QMessageBox* box = nextAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), "A new version of Driftwell is available");
    EXPECT_EQ(box->informativeText(),
              "Driftwell 1.10 is available \u2014 you have 1.9.\n\nWould you like to download it?");
    EXPECT_EQ(buttonTexts(box),
              (std::vector<std::string>{"Download", "Skip This Version", "Later"}));
    EXPECT_EQ(box->defaultButton()->text(), "Download");
    click(box, "Download");
    EXPECT_EQ(browser_.opened, std::vector<std::string>{"https://example.test/Driftwell-1.10.deb"});
    EXPECT_FALSE(settings_.objectForKey(store::kSkippedUpdateVersionKey).has_value());
    EXPECT_EQ(nextAlert(), nullptr);

    // One plain GET for the manifest: nothing cached is accepted and no cookie is sent.
    const std::vector<std::string> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /latest.json HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Cache-Control: no-cache"), std::string::npos);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
}

// Both checks go through the same fetcher_, so a cookie kept from the first answer would show up
// in the second request.
TEST_F(UpdateCheck, CookiesAreNotKept) {
    server_.setResponse(
        Response::json(R"({"version": "1.0"})").withHeader("Set-Cookie: session=abc; Path=/"));
    auto checker = makeChecker("2.0");
    check(*checker, false);
    check(*checker, false);
    const std::vector<std::string> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].find("Cookie:"), std::string::npos) << requests[1];
}

TEST_F(UpdateCheck, TheSameOrAnOlderVersionIsUpToDateInAManualCheckOnly) {
    struct Case {
        std::string manifest;
        std::string current;
    };
    // 2.0.0 and 2.0 count as equal although one has a component more, and 1.9.9 is below 2.0, so
    // none of the three is an update.
    const Case cases[] = {{"2.0.0", "2.0"}, {"2.0", "2.0"}, {"1.9.9", "2.0"}};
    for (const Case& c : cases) {
        server_.setJson(R"({"version": ")" + c.manifest + R"("})");
        auto checker = makeChecker(c.current);
        check(*checker, false);
        QMessageBox* box = nextAlert();
        ASSERT_NE(box, nullptr) << c.manifest;
        EXPECT_EQ(box->text(), "You're up to date");
        EXPECT_EQ(box->informativeText(),
                  QString::fromStdString("Driftwell " + c.current + " is the latest version."));
        EXPECT_EQ(buttonTexts(box), std::vector<std::string>{"OK"});
        click(box, "OK");
        EXPECT_FALSE(box != nullptr && box->isVisible());

        // The automatic check of the previous round stored now_, and the clock does not move
        // between rounds. Without removing that time, the second round's automatic check would be
        // refused and check() would fail.
        settings_.removeObjectForKey(store::kLastUpdateCheckDateKey);
        check(*checker, true);
        EXPECT_EQ(nextAlert(), nullptr) << "an automatic check is silent";
    }
}

TEST_F(UpdateCheck, FailuresAreReportedInAManualCheckAndSilentAtLaunch) {
    struct Case {
        const char* what;
        support::LocalHttpServer::Response response;
        const char* message; // nullptr: silent in both modes
        const char* informative;
    };
    // Well-formed JSON announcing version 9.0, 29 bytes longer than 1 MiB (1,048,605 in all). Were
    // the size limit not applied, it would be offered as an update instead of being reported as a
    // failure.
    const std::string oversized =
        R"({"version": "9.0", "pad": ")" + std::string(1024 * 1024, 'x') + "\"}";
    // The 404 row shows that the body decides the message, not the status code. The row without a
    // length makes the transport count bytes as they arrive, since no header announces the size.
    // JSON whose version is missing or not a string is silent even in a manual check, unlike a
    // body that cannot be read as a JSON object.
    const Case cases[] = {
        {"not JSON", Response::json("{version: 9}"), "Update check failed",
         "The update manifest is not valid JSON."},
        {"not an object", Response::json(R"(["9.0"])"), "Update check failed",
         "The update manifest is not valid JSON."},
        {"empty body", Response::json(""), "Update check failed",
         "The update manifest is not valid JSON."},
        {"an error page", Response::with(404, "text/html", "<html>Not Found</html>"),
         "Update check failed", "The update manifest is not valid JSON."},
        {"over 1 MiB", Response::json(oversized), "Update check failed",
         "The update manifest is not valid JSON."},
        {"over 1 MiB, no length", Response::json(oversized).withoutLength(), "Update check failed",
         "The update manifest is not valid JSON."},
        {"a number as version", Response::json(R"({"version": 9.0})"), nullptr, nullptr},
        {"no version", Response::json(R"({"dmg": "https://example.test/"})"), nullptr, nullptr},
        {"a silent server", Response::silence(), "Could not check for updates",
         "The request timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.setResponse(c.response);
        // A short timeout keeps the silent server's two checks, manual and automatic, to about 400
        // ms each.
        auto checker = makeChecker("2.0", std::chrono::milliseconds(400));
        check(*checker, false);
        QMessageBox* box = nextAlert();
        if (c.message == nullptr) {
            EXPECT_EQ(box, nullptr);
        } else {
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), c.message);
            EXPECT_EQ(box->informativeText(), c.informative);
            EXPECT_EQ(buttonTexts(box), std::vector<std::string>{"OK"});
            click(box, "OK");
        }
        settings_.removeObjectForKey(store::kLastUpdateCheckDateKey);
        check(*checker, true);
        EXPECT_EQ(nextAlert(), nullptr) << "an automatic check is silent";
    }
}

TEST_F(UpdateCheck, NoServerGivesTheTransportsReason) {
    // A server is started only to learn a port number and is destroyed at the end of the block, so
    // nothing listens there when the check connects.
    int closedPort = 0;
    {
        support::LocalHttpServer gone;
        closedPort = gone.port();
    }
    // Built by hand because makeChecker() fills in the address of the running server_.
    auto checker = std::make_unique<UpdateChecker>(UpdateChecker::Environment{
        settings_, fetcher_, alerts_, "2.0",
        "http://127.0.0.1:" + std::to_string(closedPort) + "/latest.json", kHomepage,
        [this] { return now_; }, std::chrono::seconds(10)});
    check(*checker, false);
    QMessageBox* box = nextAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Could not check for updates");
    // The reason comes from the network layer and its wording may vary, so it only has to be
    // present and differ from the message for a bad manifest.
    EXPECT_FALSE(box->informativeText().isEmpty());
    EXPECT_NE(box->informativeText(), "The update manifest is not valid JSON.");
}

TEST_F(UpdateCheck, DownloadOpensOnlyAWebAddressElseTheHomepage) {
    const char* const addresses[] = {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                                     "", "ftp://example.test/d"};
    for (const char* address : addresses) {
        server_.setJson(R"({"version": "3.0", "dmg": ")" + std::string(address) + R"("})");
        auto checker = makeChecker("2.0");
        check(*checker, false);
        QMessageBox* box = nextAlert();
        ASSERT_NE(box, nullptr) << address;
        click(box, "Download");
    }
    // Five offers and five clicks have to give five homepage entries. An address passed on
    // unchanged would either appear here as itself or, with a scheme the recorder does not handle,
    // leave the list short.
    EXPECT_EQ(browser_.opened, std::vector<std::string>(std::size(addresses), kHomepage));

    // Without any "dmg" the homepage too.
    server_.setJson(R"({"version": "3.0"})");
    auto checker = makeChecker("2.0");
    check(*checker, false);
    QMessageBox* box = nextAlert();
    ASSERT_NE(box, nullptr);
    click(box, "Download");
    EXPECT_EQ(browser_.opened.back(), kHomepage);
}

TEST_F(UpdateCheck, SkipThisVersionSilencesItAtLaunchButNotInAManualCheck) {
    server_.setJson(R"({"version": "2.1.0"})");
    auto checker = makeChecker("2.0");
    check(*checker, true);
    QMessageBox* box = nextAlert();
    ASSERT_NE(box, nullptr);
    click(box, "Skip This Version");
    EXPECT_EQ(store::readSkippedUpdateVersion(settings_), "2.1.0");
    EXPECT_TRUE(browser_.opened.empty());

    // Moves past the daily limit so that the check really goes out; the silence that follows is
    // then due to the skipped version and not to a refused check.
    now_ += 86400;
    check(*checker, true);
    EXPECT_EQ(nextAlert(), nullptr);

    // A manual check offers the version although it is still marked as skipped.
    check(*checker, false);
    box = nextAlert();
    ASSERT_NE(box, nullptr);
    click(box, "Later");
    EXPECT_EQ(store::readSkippedUpdateVersion(settings_), "2.1.0"); // Later changes nothing

    // The skip holds for 2.1.0 alone, so 2.1.1 is offered again in an automatic check.
    server_.setJson(R"({"version": "2.1.1"})");
    now_ += 86400;
    check(*checker, true);
    box = nextAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(
        box->informativeText(),
        "Driftwell 2.1.1 is available \u2014 you have 2.0.\n\nWould you like to download it?");
    QTest::keyClick(box, Qt::Key_Escape); // Escape is Later
    EXPECT_FALSE(box != nullptr && box->isVisible());
    EXPECT_TRUE(browser_.opened.empty());
}

TEST_F(UpdateCheck, AtLaunchOnceADayFromTheStoredTimeAndManualAlways) {
    server_.setJson(R"({"version": "1.0"})");
    auto checker = makeChecker("2.0");
    check(*checker, true);
    // Stored before the request went out.
    EXPECT_EQ(store::readLastUpdateCheckDate(settings_), now_);
    EXPECT_EQ(server_.requestCount(), 1);

    // One hour after the stored time is less than a day, so the call returns false and sends
    // nothing.
    now_ += 3600;
    EXPECT_FALSE(checker->checkForUpdatesAuto(true));
    // Now one hour before the stored time. A time in the future does not make a check due, and the
    // refused call leaves the stored value as it was.
    now_ -= 7200; // the clock set back
    EXPECT_FALSE(checker->checkForUpdatesAuto(true));
    EXPECT_EQ(store::readLastUpdateCheckDate(settings_), 1'800'000'000);

    check(*checker, false);
    check(*checker, false);
    // One automatic and two manual requests; the two refused calls did not reach the server.
    EXPECT_EQ(server_.requestCount(), 3);
    EXPECT_EQ(store::readLastUpdateCheckDate(settings_), 1'800'000'000); // manual leaves it

    // Exactly 86400 seconds after the stored time is already enough: the limit is inclusive.
    now_ = 1'800'000'000 + 86400;
    check(*checker, true);
    EXPECT_EQ(server_.requestCount(), 4);
    // The two manual checks each left an "up to date" box open; the automatic ones showed none.
    for (QMessageBox* box = nextAlert(); box != nullptr; box = nextAlert()) {
        click(box, "OK");
    }
}

TEST_F(UpdateCheck, AFailedLaunchCheckStillCountsForTheDay) {
    server_.setResponse(Response::silence());
    auto checker = makeChecker("2.0", std::chrono::milliseconds(300));
    check(*checker, true);
    EXPECT_EQ(nextAlert(), nullptr);
    // The time was stored when the request went out and the timeout did not take it back, so a
    // second automatic check at the same moment is refused and the request count stays at 1.
    EXPECT_FALSE(checker->checkForUpdatesAuto(true));
    EXPECT_EQ(server_.requestCount(), 1);
}

TEST_F(UpdateCheck, AnAnswerAfterTheCheckerIsGoneDoesNothing) {
    server_.setJson(R"({"version": "9.0"})");
    auto checker = makeChecker("2.0");
    checker->checkForUpdatesMenu();
    // The checker is destroyed before the wait below runs the event loop. The transport still
    // delivers its answer and calls done(), which must not touch the destroyed checker. Version
    // 9.0 would raise an alert if the answer were handled, so the missing box is the proof.
    checker.reset();
    ASSERT_TRUE(waitUntil([&] { return fetcher_.answers == 1; }));
    EXPECT_EQ(nextAlert(), nullptr);
}

} // namespace
} // namespace driftwell

#include "update_check_test.moc"
