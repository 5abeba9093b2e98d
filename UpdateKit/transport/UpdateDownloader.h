#pragma once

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

// One fetch's outcome: the bytes (for a fetch into memory), or why there are none.
struct DownloadResult {
    QByteArray data;
    std::int64_t received = 0;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// What one fetch may take: at most maxBytes (and exactly expectedLength when that is > 0), within deadline from its
// start, however slowly or steadily the server sends.
struct FetchLimits {
    std::int64_t maxBytes = 0;
    std::int64_t expectedLength = 0;
    std::chrono::milliseconds deadline{60 * 1000};
};

// Fetches feeds, release notes and archives over Qt Network under the address policy, with a size cap and an overall
// deadline per fetch. Redirects are followed only to addresses the policy allows, at most five and never in a loop.
// Small things are fetched into memory; an archive is streamed to a file, so its size never shows in memory.
// One fetch at a time; a new fetch cancels the last.
class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const DownloadResult&)>;
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;
    static constexpr int kMaxRedirects = 5;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    void fetch(const QUrl& url, const FetchLimits& limits, Done done, Progress progress = {});
    // Writes the body to file (created new, owner-only); on failure the partial file stays for the caller to remove.
    void fetchToFile(const QUrl& url, const std::filesystem::path& file, const FetchLimits& limits, Done done,
                     Progress progress = {});
    void cancel();
    bool busy() const { return reply_ != nullptr; }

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
