#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

#include <QNetworkReply>

class QNetworkAccessManager;

namespace updatekit {

// One fetch's outcome: the bytes, or why there are none.
struct DownloadResult {
    QByteArray data;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Fetches feeds, release notes and archives over Qt Network under the address policy, with a size cap per fetch.
// Redirects are followed only to addresses the policy allows. One fetch at a time; a new fetch cancels the last.
class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const DownloadResult&)>;
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    // expectedLength > 0 makes any other length a failure (a truncated or padded archive).
    void fetch(const QUrl& url, std::int64_t maxBytes, std::int64_t expectedLength, Done done, Progress progress = {});
    void cancel();
    bool busy() const { return reply_ != nullptr; }

private:
    void finish(const DownloadResult& result);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray buffer_;
    Done done_;
};

} // namespace updatekit
