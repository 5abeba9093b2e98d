#pragma once

#include "Tavrin/ports/Menus.h"

#include <QMenu>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

// A menu of the status item as the Mac draws it, for the simulated MacBook and the Linux tray: a real QMenu showing
// a Menu model's rows with their attributed colours and weights, images (templates in the row's text colour) and key
// equivalents. It tells the model which row the pointer or the keyboard highlights, redraws a row the model
// changes, and on choosing a row or dismissing the menu calls the model's close() and then performs the row, as the
// platform's menus do.
class QtStatusMenu final : public QMenu {
public:
    // What a standard row does in a Qt application: quit (queued), or close the active window.
    static void performStandardAction(StandardAction action);

    // How key equivalents are written: the Mac's symbols (⌘Q) or a PC keyboard's names (Ctrl+Q, where Command
    // is the Control key).
    enum class KeyLabels { mac, pc };

    // standard performs the rows whose action is a standard one (quit, close window).
    QtStatusMenu(std::shared_ptr<Menu> model, bool dark, std::function<void(StandardAction)> standard,
                 KeyLabels keyLabels = KeyLabels::mac);
    ~QtStatusMenu() override;

    const std::shared_ptr<Menu>& model() const { return model_; }
    // The row's action, null for an index out of range.
    QAction* rowAction(std::size_t index) const { return index < rows_.size() ? rows_[index] : nullptr; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyRow(std::size_t index);
    void syncHighlight();
    void closeModel();
    void perform(std::size_t index);
    std::optional<std::size_t> indexOf(const QAction* action) const;
    QColor textColour(bool enabled) const;

    std::shared_ptr<Menu> model_;
    bool dark_;
    KeyLabels keyLabels_;
    std::function<void(StandardAction)> standard_;
    std::vector<QAction*> rows_;
    bool closed_ = false;
};

} // namespace tavrin
