#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <filesystem>

// The symbols the settings use, by the platform's names, drawn as our own vector shapes. A name this set does not
// know gives the fallback's drawing; two unknown names give an empty pixmap.
namespace tavrin::SettingsSymbols {

bool knows(const QString& name);
// The symbol (or its fallback) at size × size points in the colour.
QPixmap image(const QString& name, const QString& fallback, int size, const QColor& colour,
              const std::filesystem::path& resourcesDirectory = {});

} // namespace tavrin::SettingsSymbols
