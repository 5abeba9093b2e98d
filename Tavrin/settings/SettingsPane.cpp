/*
 * Wraps a pane's content in the shared container, and keeps that container so its top margin can
 * follow the title band; setContent() is meant to run once.
 */
#include "Tavrin/settings/SettingsPane.h"

#include "Tavrin/settings/SettingsLayout.h"

#include <QVBoxLayout>

namespace tavrin {

void SettingsPane::setContent(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    container_ = SettingsLayout::makePaneContainer(content);
    layout->addWidget(container_);
}

void SettingsPane::setTitleBand(bool band) {
    SettingsLayout::setTitleBand(container_, band);
}

} // namespace tavrin
