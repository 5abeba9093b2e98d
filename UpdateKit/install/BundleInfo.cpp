#include "UpdateKit/install/BundleInfo.h"

#include <QFile>
#include <QXmlStreamReader>

namespace updatekit {

std::optional<QString> BundleInfo::string(const std::filesystem::path& bundle, const QString& key) {
    QFile file(QString::fromStdString((bundle / "Contents" / "Info.plist").string()));
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QXmlStreamReader reader(&file);
    int depth = 0;
    bool keyMatched = false;
    // Only the top-level dictionary's keys count: depth 2 is plist > dict.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 3 && reader.name() == QLatin1String("key")) {
                keyMatched = reader.readElementText() == key;
                --depth;
                continue;
            }
            if (depth == 3 && keyMatched) {
                if (reader.name() == QLatin1String("string")) {
                    return reader.readElementText();
                }
                return std::nullopt;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace updatekit
