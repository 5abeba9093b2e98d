#include "Tavrin/onboarding/OnboardingTuning.h"

#include "core/FileIO.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <system_error>

namespace tavrin {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name).toStdString();
}

} // namespace

OnboardingTuning::Environment OnboardingTuning::processEnvironment() {
    return Environment{environmentValue("TAVRIN_TUNE"), environmentValue("TAVRIN_TUNE_FILE"),
                       std::filesystem::path(QDir::homePath().toStdString())};
}

std::filesystem::path OnboardingTuning::defaultFile(const std::filesystem::path& home) {
    return home / "Projects" / "tavrin" / "studio" / "design" / "onboarding" / "onboarding-tuning-all.json";
}

OnboardingTuning::OnboardingTuning(Environment environment)
    : enabled_(enabledIn(environment)),
      file_(environment.tuneFile && !environment.tuneFile->empty() ? std::filesystem::path(*environment.tuneFile)
                                                                   : defaultFile(environment.home)) {
    if (auto bytes = FileIO::readRegularFile(file_, kMaxFileBytes)) {
        if (auto decoded = decode(*bytes)) {
            data_ = std::move(*decoded);
        }
    }
}

double OnboardingTuning::value(std::string_view step, std::string_view key, double fallback) const {
    if (!enabled_) {
        return fallback;
    }
    const auto stepIt = data_.find(step);
    if (stepIt == data_.end()) {
        return fallback;
    }
    const auto knobIt = stepIt->second.find(key);
    return knobIt == stepIt->second.end() ? fallback : knobIt->second;
}

void OnboardingTuning::record(std::string_view step, std::string_view key, double value) {
    // JSON has no spelling for a non-finite number; such a value would make the file unreadable.
    if (!enabled_ || !std::isfinite(value)) {
        return;
    }
    data_[std::string(step)].insert_or_assign(std::string(key), value);
    std::error_code ignored;
    if (file_.has_parent_path()) {
        std::filesystem::create_directories(file_.parent_path(), ignored);
    }
    (void)FileIO::writeAtomically(file_, encode(data_));
}

std::optional<OnboardingTuning::Data> OnboardingTuning::decode(std::string_view bytes) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    Data data;
    const QJsonObject steps = document.object();
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (!step.value().isObject()) {
            return std::nullopt;
        }
        auto& knobs = data[step.key().toStdString()];
        const QJsonObject object = step.value().toObject();
        for (auto knob = object.begin(); knob != object.end(); ++knob) {
            if (!knob.value().isDouble()) {
                return std::nullopt;
            }
            knobs[knob.key().toStdString()] = knob.value().toDouble();
        }
    }
    return data;
}

std::string OnboardingTuning::encode(const Data& data) {
    // QJsonObject keeps its keys sorted, which gives the sorted file.
    QJsonObject steps;
    for (const auto& [step, knobs] : data) {
        QJsonObject object;
        for (const auto& [key, value] : knobs) {
            object.insert(QString::fromStdString(key), value);
        }
        steps.insert(QString::fromStdString(step), object);
    }
    return QJsonDocument(steps).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace tavrin
