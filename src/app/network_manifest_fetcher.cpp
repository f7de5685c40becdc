/*
 * Fetches one address with a GET request and reports the outcome through a callback, on a later
 * turn of the event loop even when the address is refused at once. Each fetch has its own reply,
 * timer and pair of flags, so overlapping fetches do not disturb each other. The timer and the
 * progress handler end a transfer by setting a flag and aborting the reply. The finished handler
 * is the one place that turns flags, error and body into a response.
 */
#include "app/network_manifest_fetcher.h"

#include "presentation/update_manifest.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace driftwell::app {

namespace {

// Takes no cookie, so none is kept between requests or sent back.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

} // namespace

NetworkManifestFetcher::NetworkManifestFetcher(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
    // The manager takes ownership of the jar and deletes the default one it replaces.
    manager_->setCookieJar(new NoCookieJar(manager_));
    // No QNetworkDiskCache is set: the manager keeps nothing on disk.
}

NetworkManifestFetcher::~NetworkManifestFetcher() = default;

// With the fetcher as context object of both the refusal and the finished handler, done is not
// called once the fetcher has been destroyed.
void NetworkManifestFetcher::fetch(const std::string& address, std::chrono::milliseconds timeout,
                                   std::size_t maxBytes,
                                   std::function<void(presentation::ManifestResponse)> done) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // Other schemes, such as file, are refused here because QNetworkAccessManager would open some
    // of them too.
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // Answered on the next turn, as a request would be.
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done({true, "The update address is not a web address.", false, {}});
        });
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = manager_->get(request);

    struct State {
        bool timedOut = false;
        bool tooLarge = false;
    };
    // Shared by the three handlers below, which outlive this call.
    auto state = std::make_shared<State>();
    // As a child of the reply, the timer is deleted with it.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(timeout);
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        // The flag has to be set before abort(), which emits finished() at once; the finished
        // handler would otherwise miss the reason.
        state->timedOut = true;
        reply->abort();
    });
    timer->start();

    const auto limit = static_cast<qint64>(maxBytes);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, timer, state, limit](qint64 received, qint64 total) {
                timer->start(); // the time-out counts from the last byte received
                // A declared length over the limit ends the transfer early. An unknown length is
                // reported as -1 and never passes this test, so the received count covers that
                // case.
                if (received > limit || total > limit) {
                    state->tooLarge = true;
                    reply->abort();
                }
            });

    connect(reply, &QNetworkReply::finished, this, [reply, state, limit, done = std::move(done)] {
        // The reply is still in use while its signal is handled, so it is deleted later and not
        // here.
        reply->deleteLater();
        presentation::ManifestResponse response;
        // The flags are tested before the reply's error. An aborted reply may already have an HTTP
        // status, and its partial body would then pass for an answer.
        if (state->tooLarge) {
            response.tooLarge = true;
        } else if (state->timedOut) {
            response.transportFailed = true;
            response.error = presentation::kTimedOutText;
        } else if (reply->error() != QNetworkReply::NoError &&
                   !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // No HTTP answer at all. An HTTP error status still brings a body, which is read
            // like any other.
            response.transportFailed = true;
            response.error = reply->errorString().toStdString();
        } else {
            const QByteArray body = reply->readAll();
            // The final check on what was really read: with a limit of 100, a body of 100 bytes is
            // passed on and one of 101 is dropped as too large.
            if (body.size() > limit) {
                response.tooLarge = true;
            } else {
                response.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
            }
        }
        done(std::move(response));
    });
}

} // namespace driftwell::app
