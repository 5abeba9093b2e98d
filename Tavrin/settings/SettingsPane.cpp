#include "Tavrin/settings/SettingsPane.h"

#include "Tavrin/settings/SettingsLayout.h"

#include <QVBoxLayout>

namespace tavrin {

void SettingsPane::setContent(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsLayout::makePaneContainer(content));
}

} // namespace tavrin
