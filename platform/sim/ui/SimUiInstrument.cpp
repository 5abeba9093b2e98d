/*
 * Answers channel requests that look at the application's windows and work its controls as a
 * person would. A request passes through the window or control lookup, which yields a widget or an
 * error text, then through the simulated person's input, and the answer is sent back through the
 * respond callback. One instrument object serves all the topics, because pictures are sent in
 * pieces: a screenshot is stored in it and later capture requests read the rest. Only one picture
 * is held at a time, so a new one makes the unfinished one unavailable.
 */
#include "platform/sim/ui/SimUiInstrument.h"

#include "platform/sim/ui/SimAnswer.h"
#include "platform/sim/ui/SimScreenCapture.h"
#include "platform/sim/ui/SimUiTopics.h"
#include "platform/sim/ui/SimWidgetTree.h"

#include <QApplication>
#include <QJsonArray>
#include <QTimer>

#include <memory>

namespace tavrin {

namespace {

// Counted in UTF-16 units: a text of 1000 is listed whole, one of 1001 is cut to 1000 and gets an
// ellipsis.
constexpr qsizetype maxTreeText = 1000;

QJsonObject failure(const QString& error) {
    return QJsonObject{{"ok", false}, {"error", error}};
}

QString quoted(const QString& text) {
    return "'" + text + "'";
}

// Answers after the events the action queued have run, and at once when the action enters a nested event loop.
void respondOkLater(const SimChannelServer::Respond& respond) {
    QTimer::singleShot(0, [respond] { respond(QJsonObject{{"ok", true}}); });
}

// The window a request names under "window", when it names one. Sets error when it names one that is not shown.
QWidget* namedWindow(const QJsonObject& request, QString& error) {
    // Null with an empty error means that no window was named, and null with an error that the
    // named one cannot be used. Callers have to tell the two apart.
    if (!request.contains("window")) {
        return nullptr;
    }
    const QString title = request.value("window").toString();
    QWidget* w = SimWidgetTree::findWindow(title);
    if (w == nullptr) {
        error = "no window " + quoted(title);
    } else if (!w->isVisible()) {
        error = "window " + quoted(title) + " is not open";
        w = nullptr;
    }
    return w;
}

// The control a request names under "text", usable by a person; sets error otherwise.
std::optional<SimUiControl> namedControl(const QJsonObject& request, bool mustBeEnabled, QString& error,
                                         const QString& role = {}) {
    // The error must be empty on entry, because it is what tells a failed window lookup from a
    // request that names no window. In the second case the search gets a null window.
    QWidget* window = namedWindow(request, error);
    if (!error.isEmpty()) {
        return std::nullopt;
    }
    const QString text = request.value("text").toString();
    auto control = SimWidgetTree::findControl(text, window, role);
    if (!control) {
        error = "no control " + quoted(text) + (window != nullptr ? " in window " + quoted(window->windowTitle()) : "");
        return std::nullopt;
    }
    // Pressing and setting ask for an enabled control; hovering does not, so a disabled one can be
    // hovered over.
    if (mustBeEnabled && !control->enabled()) {
        error = quoted(text) + " is disabled";
        return std::nullopt;
    }
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* own = control->widget->window();
    if (modal != nullptr && own != modal && !modal->isAncestorOf(own)) {
        error = quoted(text) + " is behind the modal window " + quoted(modal->windowTitle());
        return std::nullopt;
    }
    return control;
}

} // namespace

void SimUiInstrument::install(const SetHandler& setHandler) {
    // Each handler captures the shared pointer, so the instrument lives until the last handler is
    // dropped and needs no other owner. Sharing one instance is also what lets the capture topic
    // find the picture that another topic stored.
    auto instrument = std::shared_ptr<SimUiInstrument>(new SimUiInstrument());
    using Method = void (SimUiInstrument::*)(const QJsonObject&, const Respond&);
    const std::pair<const char*, Method> topics[] = {
        {SimUiTopics::windows, &SimUiInstrument::windows}, {SimUiTopics::tree, &SimUiInstrument::tree},
        {SimUiTopics::press, &SimUiInstrument::press},     {SimUiTopics::set, &SimUiInstrument::set},
        {SimUiTopics::hover, &SimUiInstrument::hover},     {SimUiTopics::key, &SimUiInstrument::key},
        {SimUiTopics::close, &SimUiInstrument::close},     {SimUiTopics::screenshot, &SimUiInstrument::screenshot},
        {SimUiTopics::screen, &SimUiInstrument::screen},   {SimUiTopics::capture, &SimUiInstrument::capture},
    };
    for (const auto& [topic, method] : topics) {
        setHandler(topic, [instrument, method](const QJsonObject& request, Respond respond) {
            ((*instrument).*method)(request, respond);
        });
    }
}

void SimUiInstrument::windows(const QJsonObject&, const Respond& respond) {
    QJsonArray list;
    for (QWidget* w : SimWidgetTree::applicationWindows()) {
        // The frame geometry includes the window manager's decoration where there is one, so it
        // can be larger than the picture screenshot() gives of the same window.
        const QRect frame = w->frameGeometry();
        list.append(QJsonObject{{"title", w->windowTitle()},
                                {"visible", w->isVisible()},
                                {"key", w->isVisible() && w->isActiveWindow()},
                                {"x", frame.x()},
                                {"y", frame.y()},
                                {"width", frame.width()},
                                {"height", frame.height()}});
    }
    respond(QJsonObject{{"ok", true}, {"windows", list}});
}

// Lists the named window's controls, or those of every visible application window when none is
// named. A named window that cannot be used is an error and does not fall back to the full list.
void SimUiInstrument::tree(const QJsonObject& request, const Respond& respond) {
    QString error;
    std::vector<QWidget*> windows;
    if (QWidget* w = namedWindow(request, error)) {
        windows.push_back(w);
    } else if (!error.isEmpty()) {
        respond(failure(error));
        return;
    } else {
        for (QWidget* candidate : SimWidgetTree::applicationWindows()) {
            if (candidate->isVisible()) {
                windows.push_back(candidate);
            }
        }
    }
    const bool frames = request.value("frames").toBool();
    QJsonArray list;
    for (QWidget* w : windows) {
        for (const SimUiControl& c : SimWidgetTree::controls(w)) {
            // A field may hold a whole report; the line shows its start, and the reply stays under the message cap.
            const QString text = c.text.size() > maxTreeText ? c.text.left(maxTreeText) + QChar(0x2026) : c.text;
            // A copy, so that the frame text can be added as one more state without touching the
            // control's own list.
            QStringList states = c.states;
            if (frames) {
                const QRect r = SimWidgetTree::frameInWindow(c);
                states << QString("frame %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
            list.append(QJsonObject{{"role", c.role}, {"text", text}, {"states", QJsonArray::fromStringList(states)}});
        }
    }
    respond(QJsonObject{{"ok", true}, {"controls", list}});
}

void SimUiInstrument::press(const QJsonObject& request, const Respond& respond) {
    QString error;
    const auto control = namedControl(request, true, error);
    if (!control) {
        respond(failure(error));
        return;
    }
    // The control is looked up anew for each request, so no widget pointer is kept from one press
    // to the next.
    actThenAnswer(respond, [&] { person_.click(control->widget, SimWidgetTree::clickPoint(*control)); });
}

void SimUiInstrument::set(const QJsonObject& request, const Respond& respond) {
    QString error;
    // The slider role goes into the lookup, yet the result is checked again below, so that
    // setSlider() is reached only with a slider and the caller learns what was found instead.
    const auto control = namedControl(request, true, error, QStringLiteral("slider"));
    if (!control) {
        respond(failure(error));
        return;
    }
    if (control->role != "slider") {
        respond(failure(quoted(control->text) + " is a " + control->role + ", not a slider"));
        return;
    }
    const QJsonValue value = request.value("value");
    // Only a JSON number passes; a missing value or the string "5" is refused, where converting it
    // would have quietly given 0.
    if (!value.isDouble()) {
        respond(failure("no value"));
        return;
    }
    std::string reason;
    // The person may fail to bring the slider to the value; the reason then goes back in place of
    // an ok.
    if (!person_.setSlider(control->widget, value.toInt(), reason)) {
        respond(failure("cannot set " + quoted(control->text) + ": " + QString::fromStdString(reason)));
        return;
    }
    respondOkLater(respond);
}

void SimUiInstrument::hover(const QJsonObject& request, const Respond& respond) {
    QString error;
    const auto control = namedControl(request, false, error);
    if (!control) {
        respond(failure(error));
        return;
    }
    actThenAnswer(respond, [&] { person_.hover(control->widget, SimWidgetTree::clickPoint(*control)); });
}

void SimUiInstrument::key(const QJsonObject& request, const Respond& respond) {
    const QString name = request.value("key").toString();
    // Only "return" and "escape" are known; any other name, an empty one included, is refused
    // before a key is sent.
    const Qt::Key k = name == "return" ? Qt::Key_Return : name == "escape" ? Qt::Key_Escape : Qt::Key_unknown;
    if (k == Qt::Key_unknown) {
        respond(failure("unknown key " + quoted(name)));
        return;
    }
    std::string error;
    if (!person_.key(k, error)) {
        respond(failure(QString::fromStdString(error)));
        return;
    }
    respondOkLater(respond);
}

void SimUiInstrument::close(const QJsonObject& request, const Respond& respond) {
    QString error;
    // A guarded pointer, because closing can destroy the window; it then reads as null and is not
    // touched again.
    QPointer<QWidget> w = namedWindow(request, error);
    // Closing needs a window to be named, so the case without an error text gets its own message
    // here.
    if (!w) {
        respond(failure(error.isEmpty() ? QString("no window named") : error));
        return;
    }
    // What the window's close button does: a close request the window may refuse.
    if (!w->close() && w && w->isVisible()) {
        respond(failure("window " + quoted(w->windowTitle()) + " stayed open"));
        return;
    }
    respondOkLater(respond);
}

void SimUiInstrument::screenshot(const QJsonObject& request, const Respond& respond) {
    QString error;
    QWidget* w = namedWindow(request, error);
    if (w == nullptr) {
        respond(failure(error.isEmpty() ? QString("no window named") : error));
        return;
    }
    // The picture is taken and encoded within this request, so later pieces show the window as it
    // was now, whatever it does in between.
    startCapture(SimScreenCapture::png(SimScreenCapture::window(w)), respond);
}

void SimUiInstrument::screen(const QJsonObject&, const Respond& respond) {
    startCapture(SimScreenCapture::png(SimScreenCapture::screen(order_)), respond);
}

// Stores an encoded picture and answers with its first piece, by making the capture request for
// offset 0 itself. The caller learns the id and the full size from that reply and asks for the
// rest with them.
void SimUiInstrument::startCapture(QByteArray png, const Respond& respond) {
    // png() gives empty bytes on failure, so an empty picture here means that encoding failed.
    if (png.isEmpty()) {
        respond(failure("the picture could not be encoded"));
        return;
    }
    if (static_cast<std::size_t>(png.size()) > SimUiTopics::maxCaptureSize) {
        respond(failure("the picture is too large"));
        return;
    }
    // Replaces any picture still being fetched. The fresh id makes later requests for the old one
    // fail, rather than mix pieces of two pictures.
    capture_ = Capture{nextCaptureId_++, std::move(png)};
    capture(QJsonObject{{"id", static_cast<qint64>(capture_->id)}, {"offset", 0}}, respond);
}

void SimUiInstrument::capture(const QJsonObject& request, const Respond& respond) {
    const auto id = static_cast<std::uint64_t>(request.value("id").toInteger(-1));
    // A missing or non-integer offset becomes -1 and is refused below.
    const qint64 offset = request.value("offset").toInteger(-1);
    // Also the answer for a picture that was fetched to its end, since the last piece releases it.
    if (!capture_ || capture_->id != id) {
        respond(failure("that picture is gone (another one was taken meanwhile)"));
        return;
    }
    const qint64 size = capture_->png.size();
    // An offset equal to the size is allowed and gives an empty piece, so only positions past the
    // end are refused.
    if (offset < 0 || offset > size) {
        respond(failure("offset outside the picture"));
        return;
    }
    // The last piece is cut to what remains. If a chunk were 100 bytes, a picture of 250 would
    // come as 100, 100 and 50 bytes for offsets 0, 100 and 200.
    const qint64 length = std::min<qint64>(static_cast<qint64>(SimUiTopics::captureChunk), size - offset);
    const QByteArray piece = capture_->png.mid(offset, length);
    // The size counts raw bytes, and so do the offsets; the base64 text is longer, so a caller has
    // to advance by the decoded length.
    QJsonObject reply{{"ok", true},
                      {"id", static_cast<qint64>(capture_->id)},
                      {"size", size},
                      {"data", QString::fromLatin1(piece.toBase64())}};
    // Handing out the end of the picture frees it, so a picture that fits in one chunk is gone
    // after the first reply. This must come after the reply is built, which reads the id from the
    // stored capture.
    if (offset + length >= size) {
        capture_.reset();
    }
    respond(reply);
}

} // namespace tavrin
