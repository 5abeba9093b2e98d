#include "Tavrin/windows/AppWindowStyle.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace tavrin::AppWindowStyle {

void applyDarkPalette(QWidget& window) {
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(30, 33, 40));
    dark.setColor(QPalette::WindowText, QColor(237, 240, 246));
    dark.setColor(QPalette::Button, QColor(44, 48, 58));
    dark.setColor(QPalette::ButtonText, QColor(237, 240, 246));
    dark.setColor(QPalette::Base, QColor(22, 24, 30));
    dark.setColor(QPalette::Text, QColor(237, 240, 246));
    // Secondary notes (an empty list's "nothing here") readable on the dark material, not the light palette's grey.
    dark.setColor(QPalette::PlaceholderText, QColor(150, 157, 171));
    dark.setColor(QPalette::Highlight, QColor(58, 99, 214));
    // A disabled control (the threshold slider while the safety is off) reads as off, not in the accent.
    dark.setColor(QPalette::Disabled, QPalette::Highlight, QColor(95, 104, 121));
    window.setPalette(dark);
}

void centerOnPrimaryScreen(QWidget& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

} // namespace tavrin::AppWindowStyle
