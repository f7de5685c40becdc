#pragma once
// The update manifest over HTTP with QNetworkAccessManager: no disk cache, no cookies kept,
// nothing cached served, a time-out that restarts with every received byte, and a body limit
// that ends the transfer as soon as it is passed.

#include "presentation/update_checker.h"

#include <QObject>

class QNetworkAccessManager;

namespace driftwell::app {

class NetworkManifestFetcher final : public QObject, public presentation::ManifestFetcher {
    Q_OBJECT
public:
    explicit NetworkManifestFetcher(QObject* parent = nullptr);
    ~NetworkManifestFetcher() override;

    void fetch(const std::string& address, std::chrono::milliseconds timeout, std::size_t maxBytes,
               std::function<void(presentation::ManifestResponse)> done) override;

private:
    QNetworkAccessManager* manager_;
};

} // namespace driftwell::app
