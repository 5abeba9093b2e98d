#pragma once

#include "UpdateKit/transport/Fetcher.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <QNetworkReply>

class QFile;
class QNetworkAccessManager;

namespace updatekit {

// Fetches feeds, release notes and archives over Qt Network under the address policy, with a size cap and an overall
// deadline per fetch. Redirects are followed only to addresses the policy allows, at most five and never in a loop.
// Small things are fetched into memory; an archive is streamed to a file, so its size never shows in memory.
// One fetch at a time; a new fetch cancels the last.
class UpdateDownloader final : public QObject, public Fetcher {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    void fetch(const QUrl& url, const FetchLimits& limits, Done done, Progress progress = {}) override;
    void fetchToFile(const QUrl& url, const std::filesystem::path& file, const FetchLimits& limits, Done done,
                     Progress progress = {}) override;
    void cancel() override;
    bool busy() const override { return reply_ != nullptr; }
    bool allows(const QUrl& url) const override;

private:
    void start(const QUrl& url, const FetchLimits& limits, Done done, Progress progress);
    bool take(QNetworkReply* reply, const FetchLimits& limits);
    void finish(const DownloadResult& result);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QByteArray buffer_;
    std::unique_ptr<QFile> file_;
    std::int64_t received_ = 0;
    QSet<QUrl> visited_;
    Done done_;
};

} // namespace updatekit
