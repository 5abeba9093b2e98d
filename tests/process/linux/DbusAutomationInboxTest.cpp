// The session-bus interface on a private dbus-daemon: the answers and refusals a client sees, argument checking
// against the interface document, the read-only properties and their PropertiesChanged, and the names of the
// release before.

#include "platform/linux/DbusAutomationInbox.h"
#include "platform/dbus/AutomationBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <optional>

// PropertiesChanged signals of the interface, as a client receives them.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // One entry per signal in order of arrival, holding just the properties that signal carried,
    // so a test can check both how many announcements came and what each one said.
    std::vector<QVariantMap> changes;
    std::vector<std::pair<qulonglong, QString>> ended;
public slots:
    // QtDBus matches a signal to a slot by parameter types, so this signature has to agree with
    // the SLOT string used when connecting. The lease number is a 64-bit unsigned value on the
    // bus, hence qulonglong.
    void leaseEnded(qulonglong lease, const QString& reason) { ended.emplace_back(lease, reason); }
    // The signal belongs to the standard Properties interface, and its first argument names the
    // interface whose properties changed. Those of another interface are dropped here, so they
    // can't upset the counts the tests rely on.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == QLatin1String(tavrin::AutomationBus::kInterface)) {
            changes.push_back(changed);
        }
    }
};

namespace tavrin {
namespace {

// A bus daemon of the test's own, ended with it.
class PrivateBus {
public:
    // Blocks until the daemon has printed its address. If it doesn't start, or ends without
    // printing one, address_ stays empty and ready() is false; the constructor itself reports
    // nothing.
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the daemon stays the process that QProcess started, so the kill in the
        // destructor reaches it. The printed address arrives on standard output, where it is read
        // below.
        daemon_.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon_.start();
        if (daemon_.waitForStarted(10000)) {
            // Data can arrive in pieces, so this waits for a whole line and not just for the first
            // bytes. waitForReadyRead gives false on a timeout or when the daemon ends, which also
            // ends the loop.
            while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
            }
            // The line still has its newline, which must not become part of the address.
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    // The wait after the kill lets the process be gone before the QProcess member is destroyed.
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    // Qt keeps connections by name: a new name opens a separate connection with its own unique
    // name on the bus, while a name already in use gives back the existing one.
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }
    bool ready() const { return !address_.isEmpty(); }

private:
    QProcess daemon_;
    QString address_;
};

// QCoreApplication keeps references to argc and argv for as long as it lives, so they sit at
// namespace scope and not in SetUp. The name is a writable array because argv is a char**.
int argc = 1;
char arg0[] = "dbus_inbox_tests";
char* argv[] = {arg0, nullptr};

// Service and client live in this one process on two connections to a private bus, so whatever
// waits for the other side must keep the event loop running. GoogleTest builds a new fixture for
// each test, and with it a new daemon, inbox and set of records.
class DbusAutomationInboxTest : public testing::Test {
protected:
    void SetUp() override {
        // A process can have just one application object. The first test creates it and the later
        // ones reuse it; it is left alive on purpose of that sharing, not owned by the fixture.
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown has
        // to cope with an inbox that was not created.
        ASSERT_TRUE(bus_.ready()) << "no dbus-daemon";
        server_ = bus_.connect(QStringLiteral("server"));
        client_ = bus_.connect(QStringLiteral("client"));
        ASSERT_TRUE(server_.isConnected() && client_.isConnected());
        inbox_ = std::make_unique<DbusAutomationInbox>(server_, nullptr);
        ASSERT_TRUE(inbox_->isServing());
    }
    void TearDown() override {
        // The order matters: the kept requests hold callers handed out by the inbox, so they go
        // first, then the inbox, and last the connection it serves on.
        requests_.clear();
        inbox_.reset();
        // Qt holds a named connection until it is told to let go. Without this, the next test
        // asking for "server" would get the old connection to a daemon that has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // The defaults address the current interface; the tests of the older names pass all three
    // explicitly. A refusal or a timeout comes back as an error message, not as an exception, so
    // callers check it with errorOf.
    QDBusMessage call(const QString& method, const QVariantList& args = {},
                      const char* interface = AutomationBus::kInterface, const char* service = AutomationBus::kService,
                      const char* path = AutomationBus::kPath) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                              QString::fromLatin1(interface), method);
        message.setArguments(args);
        // The service is in this process: the call waits with the event loop running.
        return client_.call(message, QDBus::BlockWithGui, 10000);
    }
    // The method is Get, Set or GetAll, and the arguments must start with the name of the
    // interface whose properties are meant.
    QDBusMessage property(const QString& method, const QVariantList& args) {
        return call(method, args, "org.freedesktop.DBus.Properties");
    }

    // Answers the actions with what answerFor gives.
    void answerWith(std::function<AutomationAnswer(AutomationAction)> answerFor) {
        inbox_->setActionHandler([this, answerFor](AutomationAction action, AutomationInbox::Reply reply) {
            // Recorded before the reply goes out, so once a call has returned, an empty actions_
            // proves that the action never got as far as the handler.
            actions_.push_back(action);
            reply(answerFor(action));
        });
    }

    // Grants every lease request as lease kGrantedLease, or refuses it with refuseLeasesWith; keeps the requests
    // (and so their callers).
    static constexpr std::uint64_t kGrantedLease = 7;
    void grantLeases() {
        inbox_->setLeaseHandler([this](LeaseRequest request, AutomationInbox::Reply reply) {
            // Stored before the decision below, so refused requests are counted here as well.
            requests_.push_back(std::move(request));
            // Read at each request, not when the handler is installed, so a test can grant some
            // leases first and then switch to refusing.
            if (!refuseLeasesWith.empty()) {
                reply(AutomationAnswer{false, refuseLeasesWith, {}, AutomationRefusal::invalidArgument});
                return;
            }
            AutomationAnswer answer{true, "Tavrin armed while make runs.", "armed"};
            answer.leaseId = kGrantedLease;
            reply(answer);
        });
    }
    // Empty means that leases are granted; other text becomes the refusal's message.
    std::string refuseLeasesWith;
    std::vector<LeaseRequest> requests_;

    // Declared before the connections and the inbox, so it is destroyed after them and the daemon
    // outlives its users.
    PrivateBus bus_;
    // QDBusConnection has no default constructor; an empty name gives a disconnected placeholder
    // until SetUp assigns the real one.
    QDBusConnection server_{QString()};
    QDBusConnection client_{QString()};
    std::unique_ptr<DbusAutomationInbox> inbox_;
    std::vector<AutomationAction> actions_;
};

// Gives an empty string for a reply that is not an error, so comparing with "" asserts success and
// comparing with a name asserts that very refusal.
std::string errorOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName().toStdString() : std::string();
}

TEST_F(DbusAutomationInboxTest, CallsAnswerWithTheTextAndStateOrADistinctRefusal) {
    // The handler captures this by reference, so installing it once is enough: each case changes
    // the answer by assigning here.
    AutomationAnswer next{true, "Tavrin armed.", "armed"};
    answerWith([&next](AutomationAction) { return next; });
    // The answer is what the application would say if asked. Cases that must be refused earlier
    // carry the successful one, so a call that slips through shows up as a missing error.
    struct Case {
        const char* what;
        QString method;
        QVariantList args;
        AutomationAnswer answer;
        std::string error; // empty: a reply
    };
    const AutomationAnswer armed{true, "Tavrin armed.", "armed"};
    const Case cases[] = {
        {"arm", "Arm", {}, armed, {}},
        {"status", "Status", {}, {true, "Tavrin is disarmed.", "disarmed"}, {}},
        {"kernel refused",
         "Toggle",
         {},
         {false, "Tavrin could not change the Mac's sleep setting. Try again.", {}, AutomationRefusal::kernelFailed},
         AutomationBus::kErrorKernelRefused},
        {"not ready",
         "Disarm",
         {},
         {false, kAutomationNotReadyText, {}, AutomationRefusal::notReady},
         AutomationBus::kErrorNotReady},
        {"an argument where none is taken", "Arm", {QStringLiteral("x")}, armed, AutomationBus::kErrorInvalidArgs},
        {"a number for a URL", "OpenURL", {42}, armed, AutomationBus::kErrorInvalidArgs},
        {"no URL", "OpenURL", {}, armed, AutomationBus::kErrorInvalidArgs},
        {"a URL of another scheme",
         "OpenURL",
         {QStringLiteral("https://example.com/arm")},
         armed,
         AutomationBus::kErrorInvalidArgs},
        {"an unknown method", "Explode", {}, armed, AutomationBus::kErrorUnknownMethod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case recorded, so the emptiness check below speaks of this call
        // alone.
        actions_.clear();
        next = c.answer;
        const QDBusMessage reply = call(c.method, c.args);
        EXPECT_EQ(errorOf(reply), c.error) << reply.errorMessage().toStdString();
        if (c.error.empty()) {
            // A successful call returns two strings, the sentence for the user and then the state
            // word, for example "Tavrin armed." and "armed".
            ASSERT_EQ(reply.arguments().size(), 2);
            EXPECT_EQ(reply.arguments().at(0).toString().toStdString(), c.answer.text);
            EXPECT_EQ(reply.arguments().at(1).toString().toStdString(), c.answer.value);
        } else if (c.error == AutomationBus::kErrorInvalidArgs || c.error == AutomationBus::kErrorUnknownMethod) {
            EXPECT_TRUE(actions_.empty()) << "a refused call still reached the application";
        }
    }
    // Refusals speak of this computer, not of a Mac.
    next = {false, "Tavrin could not change the Mac's sleep setting. Try again.", {}, AutomationRefusal::kernelFailed};
    // The handler's own text mentions the Mac, so equality here shows that the inbox puts its own
    // wording in place of it.
    EXPECT_EQ(call(QStringLiteral("Arm")).errorMessage().toStdString(), DbusAutomationInbox::kKernelRefusedText);
}

// The two kinds of call differ before the application is ready: an action is refused at once,
// while a URL is accepted with a normal reply and kept until a URL handler is set.
TEST_F(DbusAutomationInboxTest, WithoutAHandlerActionsAreNotReadyAndUrlsWaitForIt) {
    EXPECT_EQ(errorOf(call(QStringLiteral("Arm"))), std::string(AutomationBus::kErrorNotReady));
    // The scheme is in capitals to show that its case doesn't matter for acceptance; the last
    // check expects the URL to be delivered as it was sent.
    EXPECT_EQ(errorOf(call(QStringLiteral("OpenURL"), {QStringLiteral("TAVRIN://arm")})), "");
    std::vector<std::string> delivered;
    inbox_->setUrlHandler([&delivered](const std::vector<std::string>& urls) {
        delivered.insert(delivered.end(), urls.begin(), urls.end());
    });
    const QDeadlineTimer deadline(10000);
    // processEvents returns when nothing is pending, after about 50 ms at most, so it is called
    // repeatedly. The deadline turns a URL that never comes into a failed comparison instead of a
    // hang.
    while (delivered.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(delivered, std::vector<std::string>{"TAVRIN://arm"});
}

TEST_F(DbusAutomationInboxTest, PropertiesAreReadOnlyAndAnnounceEachChange) {
    SignalLog log;
    // Subscribes before the first publishState, since a signal sent earlier would not be delivered
    // to this client.
    ASSERT_TRUE(client_.connect(QString::fromLatin1(AutomationBus::kService), QString::fromLatin1(AutomationBus::kPath),
                                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                                &log, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    // Get wraps its value in a D-Bus variant, which has to be unpacked before it can be compared.
    // A reply without arguments gives an invalid QVariant.
    const auto get = [this](const char* name) {
        const QDBusMessage reply = property(
            QStringLiteral("Get"), {QString::fromLatin1(AutomationBus::kInterface), QString::fromLatin1(name)});
        return reply.arguments().isEmpty() ? QVariant()
                                           : qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    };
    // Before anything is published, the properties already have values: not ready, not armed and
    // "disarmed".
    EXPECT_EQ(get(AutomationBus::kPropertyArmed), QVariant(false));
    EXPECT_EQ(get(AutomationBus::kPropertyReady), QVariant(false));
    EXPECT_EQ(get(AutomationBus::kPropertyState), QVariant(QStringLiteral("disarmed")));

    // Compared with the initial values, just the first field, Ready, differs, so the first signal
    // must carry Ready and nothing else.
    inbox_->publishState({true, false, "disarmed"});
    inbox_->publishState({true, false, "disarmed"}); // no change, no signal
    // Ready stays true here while Armed and State change, so both must come together in one
    // signal.
    inbox_->publishState({true, true, "armed"});
    const QDeadlineTimer deadline(10000);
    // Two signals are expected from three calls. One sent for the repeated state would arrive
    // second and fail the comparison of changes[1].
    while (log.changes.size() < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(log.changes.size(), 2u);
    EXPECT_EQ(log.changes[0], (QVariantMap{{QStringLiteral("Ready"), true}}));
    EXPECT_EQ(log.changes[1], (QVariantMap{{QStringLiteral("Armed"), true}, {QStringLiteral("State"), "armed"}}));
    EXPECT_EQ(get(AutomationBus::kPropertyArmed), QVariant(true));

    const QDBusMessage all = property(QStringLiteral("GetAll"), {QString::fromLatin1(AutomationBus::kInterface)});
    ASSERT_EQ(all.arguments().size(), 1);
    // The map arrives in marshalled form and qdbus_cast unpacks it. QVariantMap sorts its keys, so
    // the order within the reply plays no part.
    EXPECT_EQ(qdbus_cast<QVariantMap>(all.arguments().at(0)).keys(),
              (QStringList{QStringLiteral("Armed"), QStringLiteral("Ready"), QStringLiteral("State")}));
    struct Refused {
        QString method;
        QVariantList args;
        const char* error;
    };
    // Set needs its value wrapped as a variant to match the standard signature; otherwise the call
    // could fail for its arguments and not because the property is read-only. The last row leaves
    // out the property name.
    const Refused refused[] = {
        {"Set",
         {AutomationBus::kInterface, "Armed", QVariant::fromValue(QDBusVariant(false))},
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"Get", {AutomationBus::kInterface, "Battery"}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Get", {"org.example.Other", "Armed"}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Get", {AutomationBus::kInterface}, AutomationBus::kErrorInvalidArgs},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(errorOf(property(r.method, r.args)), std::string(r.error)) << r.method.toStdString();
    }
    // The refused Set asked for false, so a value that is still true shows it had no effect.
    EXPECT_EQ(get(AutomationBus::kPropertyArmed), QVariant(true));
}

// The calls are built from the interface document itself, so a method added there is tried without
// a change here, unless it takes an argument type the test doesn't know.
TEST_F(DbusAutomationInboxTest, EveryMethodOfTheDocumentIsAnsweredAndIntrospectionShowsIt) {
    answerWith([](AutomationAction) { return AutomationAnswer{true, "Tavrin is armed.", "armed"}; });
    grantLeases();
    const QDBusMessage introspection = call(QStringLiteral("Introspect"), {}, "org.freedesktop.DBus.Introspectable");
    ASSERT_EQ(introspection.arguments().size(), 1);
    const QString xml = introspection.arguments().at(0).toString();
    EXPECT_TRUE(xml.contains(QLatin1String("<interface name=\"com.velmar.Tavrin1\">"))) << xml.toStdString();

    // Each method the document names takes its arguments and is not unknown. In document order, so Finished comes
    // after ArmWhileRunning granted the lease it names.
    QXmlStreamReader reader(QString::fromUtf8(AutomationBus::kIntrospectionXml));
    std::vector<std::pair<QString, QVariantList>> methods;
    // Two flags guard the argument list: ours skips methods of other interfaces, and inMethod
    // keeps the arguments of a signal from being added to the method read before it.
    bool ours = false;
    bool inMethod = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("method")) {
            inMethod = false;
        }
        if (!reader.isStartElement()) {
            continue;
        }
        const auto type = reader.attributes().value(QLatin1String("type"));
        if (reader.name() == QLatin1String("interface")) {
            ours = reader.attributes().value(QLatin1String("name")) == QLatin1String(AutomationBus::kInterface);
        } else if (ours && reader.name() == QLatin1String("method")) {
            // Starts a new entry; the arguments that follow are appended to the last one until the
            // method element ends.
            methods.emplace_back(reader.attributes().value(QLatin1String("name")).toString(), QVariantList{});
            inMethod = true;
        } else if (ours && inMethod && reader.name() == QLatin1String("arg") &&
                   reader.attributes().value(QLatin1String("direction")) != QLatin1String("out")) {
            QVariantList& args = methods.back().second;
            if (type == QLatin1String("s")) {
                // OpenURL accepts just the application's own scheme. "1h" serves the other string
                // arguments: it is a valid duration and does equally well as plain text.
                args << (methods.back().first == QLatin1String("OpenURL") ? QStringLiteral("tavrin://arm")
                                                                          : QStringLiteral("1h"));
            } else if (type == QLatin1String("u")) {
                // The test's own process id is used, as that process is certain to exist.
                args << QVariant::fromValue(static_cast<uint>(QCoreApplication::applicationPid()));
            } else if (type == QLatin1String("t")) {
                // The number grantLeases hands out, so that Finished names a lease this client
                // really holds.
                args << QVariant::fromValue(static_cast<qulonglong>(kGrantedLease));
            } else if (type == QLatin1String("i")) {
                args << 0;
            } else {
                // Stops the test at a type it has no value for, since a call with an argument
                // missing would be refused for the wrong reason.
                FAIL() << "extend this test for " << type.toString().toStdString();
            }
        }
    }
    // With no methods found, the loop below would pass without checking anything.
    ASSERT_FALSE(methods.empty());
    for (const auto& [method, args] : methods) {
        const QDBusMessage reply = call(method, args);
        EXPECT_EQ(errorOf(reply), "") << method.toStdString() << ": " << reply.errorMessage().toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"%1\">").arg(method))) << method.toStdString();
    }
    // The current interface asked for under the legacy service and path has to fail; which error
    // it gives is left open.
    EXPECT_FALSE(errorOf(call(QStringLiteral("Arm"), {}, AutomationBus::kInterface, AutomationBus::kLegacyService,
                              AutomationBus::kLegacyPath))
                     .empty());
}

TEST_F(DbusAutomationInboxTest, ALeaseOfTheCallerEndsWithItsFinishedCallOrItsConnection) {
    grantLeases();
    // Finished: its status reaches the lease; another connection may not finish it.
    QDBusMessage reply = call(QStringLiteral("ArmWhileRunning"), {QStringLiteral("make"), QVariant::fromValue(4242u)});
    ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
    ASSERT_EQ(reply.arguments().size(), 3);
    // A lease call returns a third value after the text and the state: the lease number that the
    // client later passes to Finished.
    EXPECT_EQ(reply.arguments().at(2).toULongLong(), kGrantedLease);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].task, "make");
    EXPECT_EQ(requests_[0].pid, 4242);
    const std::string callerName = requests_[0].caller->name();
    // The name carries the id of the process that made the call, which is this one, and not the
    // 4242 passed as the process to wait for.
    EXPECT_NE(callerName.find("(pid " + std::to_string(QCoreApplication::applicationPid()) + ")"), std::string::npos)
        << callerName;
    std::optional<int> finished;
    bool gone = false;
    // The first callback receives the status given to Finished, the second runs when the caller
    // disappears. The optional tells "not finished" apart from a status of 0.
    requests_[0].caller->watch({[&](int status) { finished = status; }, [&] { gone = true; }});

    // A second connection counts as another client even within the same process, because the bus
    // gives it its own unique name. It is held by pointer so that the test can drop it at a chosen
    // moment.
    auto other = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("stranger")));
    QDBusMessage stranger = QDBusMessage::createMethodCall(
        QString::fromLatin1(AutomationBus::kService), QString::fromLatin1(AutomationBus::kPath),
        QString::fromLatin1(AutomationBus::kInterface), QStringLiteral("Finished"));
    stranger << QVariant::fromValue(static_cast<qulonglong>(kGrantedLease)) << 0;
    EXPECT_EQ(errorOf(other->call(stranger, QDBus::BlockWithGui, 10000)),
              std::string(AutomationBus::kErrorInvalidArgs));
    // The refused call must not have touched the lease either; its status 0 would show up here.
    EXPECT_FALSE(finished);
    EXPECT_EQ(
        errorOf(call(QStringLiteral("Finished"), {QVariant::fromValue(static_cast<qulonglong>(kGrantedLease)), 7})),
        "");
    // The owner's 7 arrives, not the stranger's 0.
    EXPECT_EQ(finished, 7);
    // Finishing a lease is not the same as losing its caller, whose connection is still open.
    EXPECT_FALSE(gone);

    // Its connection closing: the lease's caller is gone, however the process ended.
    QDBusMessage hold = QDBusMessage::createMethodCall(
        QString::fromLatin1(AutomationBus::kService), QString::fromLatin1(AutomationBus::kPath),
        QString::fromLatin1(AutomationBus::kInterface), QStringLiteral("ArmWhileRunning"));
    hold << QStringLiteral("sleep") << QVariant::fromValue(0u);
    ASSERT_EQ(errorOf(other->call(hold, QDBus::BlockWithGui, 10000)), "");
    ASSERT_EQ(requests_.size(), 2u);
    bool otherGone = false;
    // Watches before the connection is closed, so the notice can't be missed. Just the
    // disappearance matters here, so the status callback does nothing.
    requests_[1].caller->watch({[](int) {}, [&] { otherGone = true; }});
    other.reset(); // the last reference: the connection closes
    // Qt also holds the connection under its name until this call; it closes once neither that nor
    // a QDBusConnection object refers to it.
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    const QDeadlineTimer deadline(10000);
    // The closing becomes known through the bus, not through a direct call, so the event loop has
    // to run until the callback has been made.
    while (!otherGone && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(otherGone);
}

TEST_F(DbusAutomationInboxTest, ALeaseThatEndsOtherwiseIsToldToItsCallerAlone) {
    grantLeases();
    SignalLog log;
    // Subscribes before the lease is requested, so that the signal can't be sent before anyone
    // listens.
    ASSERT_TRUE(client_.connect(QString::fromLatin1(AutomationBus::kService), QString::fromLatin1(AutomationBus::kPath),
                                QString::fromLatin1(AutomationBus::kInterface), QStringLiteral("LeaseEnded"), &log,
                                SLOT(leaseEnded(qulonglong, QString))));
    ASSERT_EQ(errorOf(call(QStringLiteral("ArmWhileRunning"), {QStringLiteral("make"), QVariant::fromValue(0u)})), "");
    ASSERT_EQ(requests_.size(), 1u);
    // Plays the application's part: it ends the lease through the caller object kept from the
    // request, and the reason given here must reach the client unchanged.
    requests_[0].caller->ended("Tavrin was disarmed");
    const QDeadlineTimer deadline(10000);
    while (log.ended.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(log.ended.size(), 1u);
    EXPECT_EQ(log.ended[0].first, kGrantedLease);
    EXPECT_EQ(log.ended[0].second, QStringLiteral("Tavrin was disarmed"));

    // A refused end is InvalidArgs with the application's one line.
    refuseLeasesWith = "a duration must be longer than zero: \"0s\"";
    // The handler installed at the start now refuses, because refuseLeasesWith has been filled in
    // since.
    const QDBusMessage refused = call(QStringLiteral("ArmFor"), {QStringLiteral("0s")});
    EXPECT_EQ(errorOf(refused), std::string(AutomationBus::kErrorInvalidArgs));
    EXPECT_EQ(refused.errorMessage().toStdString(), refuseLeasesWith);
}

TEST_F(DbusAutomationInboxTest, TheNamesOfTheReleaseBeforeStillAnswerWithTheText) {
    answerWith([](AutomationAction) { return AutomationAnswer{true, "Tavrin armed.", "armed"}; });
    const QDBusMessage reply = call(QStringLiteral("Arm"), {}, AutomationBus::kLegacyInterface,
                                    AutomationBus::kLegacyService, AutomationBus::kLegacyPath);
    ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
    // The legacy interface returns the sentence alone, where the current one adds the state word,
    // so the whole argument list is compared.
    EXPECT_EQ(reply.arguments(), QVariantList{QStringLiteral("Tavrin armed.")});
    // The new interface is not on the old path.
    EXPECT_FALSE(errorOf(call(QStringLiteral("Arm"), {}, AutomationBus::kInterface, AutomationBus::kLegacyService,
                              AutomationBus::kLegacyPath))
                     .empty());
}

TEST_F(DbusAutomationInboxTest, ASecondInboxLeavesTheNameToTheFirst) {
    // A bus name is owned by a connection, so the second inbox needs one of its own to compete for
    // it.
    QDBusConnection other = bus_.connect(QStringLiteral("other"));
    {
        // The inner scope destroys the second inbox before its connection is dropped and before
        // the first one is asked again.
        DbusAutomationInbox second(other, nullptr);
        EXPECT_FALSE(second.isServing());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    answerWith([](AutomationAction) { return AutomationAnswer{true, "Tavrin is armed.", "armed"}; });
    // Asked after the second inbox has come and gone, to show that neither step took the service
    // name from the first.
    EXPECT_EQ(errorOf(call(QStringLiteral("Status"))), "");
}

} // namespace
} // namespace tavrin

#include "DbusAutomationInboxTest.moc"
