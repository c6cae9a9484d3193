#include "app/VLAppDelegate.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "platform/Workspace.h"
#include "standin/LoopbackClient.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MainLoopRunner;

// Plays the desktop's browser: keeps what it was asked to open.
class BrowserOpener : public platform::Workspace
{
public:
    bool openURL(const std::string& url) override
    {
        // Nothing is loaded here: the test takes the address from this list and fetches it itself.
        opened.push_back(url);
        return true;
    }
    std::string defaultHttpsHandlerName() override { return "Test Browser"; }
    std::optional<std::string> handlerForScheme(const std::string&) override
    {
        return std::nullopt;
    }
    bool openSchemeURL(const std::string&) override { return false; }

    std::vector<std::string> opened;
};

// The welcome window; what it shows outlives it, in the test.
struct WelcomeRecord
{
    // Counts constructions, so zero proves that no welcome window was made, not even one closed
    // again.
    int made = 0;
    bool open = false;
    // Calling this stands for the user's click. It is empty until a controller receives its
    // handler, and calling an empty std::function throws.
    std::function<void()> signIn;
    std::vector<std::string> alerts;
};

class Welcome : public app::WelcomeWindowController
{
public:
    explicit Welcome(WelcomeRecord& record) : m_record(record) { ++m_record.made; }
    void setSignInHandler(std::function<void()> handler) override
    {
        m_record.signIn = std::move(handler);
    }
    void showWindow() override { m_record.open = true; }
    void close() override { m_record.open = false; }
    bool hasWindow() const override { return true; }
    void presentAlertSheet(const std::string&, const std::string& message) override
    {
        m_record.alerts.push_back(message);
    }

private:
    WelcomeRecord& m_record;
};

// The token is recorded on showing, not on construction, and close() leaves the entry. The list is
// therefore a history of shown windows, not a list of open ones.
class MainWindow : public app::MainWindowController
{
public:
    explicit MainWindow(std::string token, std::vector<std::string>& shown)
        : m_token(std::move(token)), m_shown(shown)
    {}
    void showWindow() override { m_shown.push_back(m_token); }
    void close() override {}
    // Answers within the call, so a caller that waits for consent to close goes on at once.
    void closeWritingWindows(std::function<void(bool)> answer) override { answer(true); }
    void showPreferences() override {}
    void openPostWindow(const std::string&) override {}
    mainwindow::CommandState commandState() const override { return {}; }
    void performCommand(const std::string&, std::optional<int>) override {}
    bool isKeyWindow() const override { return true; }
    std::shared_ptr<app::KeyComposer> keyWindowComposer() const override { return nullptr; }
    void setCommandsChangedHandler(std::function<void()>) override {}

private:
    std::string m_token;
    std::vector<std::string>& m_shown;
};

// The fixture appends a dot and the running test's name, giving for example
// "net.vesket.Vesket.SignInIntegrationTest.AnUnreachableServiceKeepsTheSession".
constexpr const char* kKeyringAppID = "net.vesket.Vesket.SignInIntegrationTest";

class SignInIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The real keyring and this test's browser, the fakes for the rest.
        program = fakes;
        program.secureStore = keyring;
        // Built over the same keyring object that the tests read directly, so a token saved by the
        // delegate or client shows up there. These replacements must follow the copy from the
        // fakes, which would overwrite them.
        program.tokenStore =
            std::make_shared<service::TokenStore>(keyring, program.settings, program.mainQueue);
        program.workspace = browser;
        // A token left by an interrupted run would change which window opens at launch. Deleting
        // an absent item has to count as success here, or a first run would fail.
        ASSERT_TRUE(keyring->deleteToken().ok());
        standIn.setAutoApprove(true);
        ASSERT_TRUE(standIn.start().ok());
    }
    void TearDown() override
    {
        (void)keyring->deleteToken();
        standIn.stop();
    }

    // The factories capture the fixture, so a delegate must not use them after the fixture is
    // gone. Each call copies the services struct, but its pointers lead to the same stores.
    std::shared_ptr<VLAppDelegate> makeDelegate()
    {
        app::AppServices services;
        services.services = program;
        services.makeClient = [this] {
            return std::make_shared<VLClient>(
                platform::makeSoupTransport(platform::makeGLibMainQueue()), standIn.baseURL(),
                std::make_shared<platform::SerialQueue>(), platform::makeGLibMainQueue(),
                program.settings, program.tokenStore);
        };
        services.makeWelcomeController = [this] { return std::make_unique<Welcome>(welcome); };
        // The double ignores the client and sends no requests, which keeps the main window out of
        // the request counts.
        services.makeMainController = [this](std::shared_ptr<VLClient>, std::string token) {
            return std::make_unique<MainWindow>(std::move(token), shownMainWindows);
        };
        services.runApplicationModalAlert = [this](const std::string&, const std::string& message) {
            modalAlerts.push_back(message);
        };
        return std::make_shared<VLAppDelegate>(std::move(services));
    }

    // Members are built in declaration order and destroyed in reverse, so this one is in place
    // before the others and goes last.
    test::ScopedXdgHome xdg;
    // Must stay above the keyring, whose initializer reads this object's main queue.
    test::TestServices fakes{platform::makeGLibMainQueue()};
    Services program;
    standin::StandIn standIn;
    std::shared_ptr<BrowserOpener> browser = std::make_shared<BrowserOpener>();
    // ctest runs each test in its own process at the same time as the others, so every test
    // keeps its token under an item of its own; a shared item was deleted under a running test.
    std::shared_ptr<platform::SecureStore> keyring = platform::makeSecretServiceStore(
        std::string(kKeyringAppID) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        fakes.mainQueue);
    WelcomeRecord welcome;
    std::vector<std::string> shownMainWindows;
    std::vector<std::string> modalAlerts;
};

TEST_F(SignInIntegrationTest, BrowserSignInStoresTheTokenAndOpensTheMainWindow)
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return welcome.open; }))
        << "the welcome window shows once the keyring has answered";
    EXPECT_TRUE(standIn.requests().empty()) << "no token, no request";

    welcome.signIn();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !browser->opened.empty(); }));
    const std::string authorizationURL = browser->opened.front();
    // With position 0, rfind can match only at the start, so a result of 0 means "begins with" and
    // anything else gives npos.
    ASSERT_EQ(authorizationURL.rfind(standIn.url("/indieauth/auth?"), 0), 0u) << authorizationURL;

    // The browser loads the page; the stand-in approves at once and sends it back to Vesket.
    test::LoopbackClient page;
    test::Reply approval = page.get(authorizationURL);
    ASSERT_EQ(approval.status, 302) << approval.body;
    const std::string callback = approval.header("location");
    ASSERT_EQ(callback.rfind("vesket://signin?", 0), 0u) << callback;

    // The desktop hands the address to the running program, as it does for "vesket %u".
    delegate->application({"https://example.com/unrelated", callback});
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !shownMainWindows.empty(); }));

    EXPECT_TRUE(welcome.alerts.empty());
    EXPECT_FALSE(welcome.open);
    EXPECT_TRUE(modalAlerts.empty());
    auto stored = keyring->readToken();
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(stored.value().has_value());
    const std::string token = *stored.value();
    EXPECT_TRUE(standIn.isIssuedToken(token));
    // Differing from the preset demo token shows that this one came from the exchange.
    EXPECT_NE(token, standIn.demoToken());
    EXPECT_EQ(shownMainWindows, std::vector<std::string>{token});

    auto& settings = *program.settings;
    EXPECT_EQ(settings.stringForKey("Username"), standIn.state().account.username);
    EXPECT_EQ(settings.stringForKey("UserAvatarURL"), standIn.state().account.avatarURL);
    // Counted before the second start below, whose own requests would add to the totals.
    EXPECT_EQ(standIn.requests("POST", "/indieauth/token").size(), 1u);
    EXPECT_EQ(standIn.requests("POST", "/account/verify").size(), 2u);
    EXPECT_EQ(delegate->welcomeController(), nullptr);

    // The next start finds the token in the keyring and goes straight to the main window.
    shownMainWindows.clear();
    // Both records still hold the first run's entries. Without the reset, the wait below would end
    // at once on the old window and the zero check would fail.
    welcome.made = 0;
    auto nextRun = makeDelegate();
    nextRun->applicationDidFinishLaunching();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !shownMainWindows.empty(); }));
    EXPECT_EQ(welcome.made, 0);
    EXPECT_EQ(shownMainWindows, std::vector<std::string>{token});
}

TEST_F(SignInIntegrationTest, ARevokedTokenSendsTheUserBackToTheWelcomeWindow)
{
    const std::string token = standIn.issueToken();
    ASSERT_TRUE(keyring->writeToken(token).ok());
    // The keyring still holds the token, so launch begins as if signed in and learns of the
    // refusal from the service.
    standIn.revokeToken(token);

    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !welcome.alerts.empty(); }));
    EXPECT_TRUE(welcome.open);
    EXPECT_EQ(welcome.alerts, std::vector<std::string>{"The token is not valid."});
    // The main window opened from the caches while the service was asked, and went again.
    EXPECT_EQ(shownMainWindows, std::vector<std::string>{token});
    EXPECT_EQ(delegate->mainController(), nullptr);
    // The removal may finish after the alert, so this polls. A failed read does not count as
    // removed.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] {
        auto stored = keyring->readToken();
        return stored.ok() && !stored.value().has_value();
    })) << "the keyring's removal goes through";
}

TEST_F(SignInIntegrationTest, AnUnreachableServiceKeepsTheSession)
{
    ASSERT_TRUE(keyring->writeToken(standIn.demoToken()).ok());
    // Stopped before launch, so the token is neither confirmed nor refused, unlike the revoked one
    // above.
    standIn.stop();

    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !shownMainWindows.empty(); }, 30));
    EXPECT_EQ(shownMainWindows, std::vector<std::string>{standIn.demoToken()});
    EXPECT_EQ(welcome.made, 0);
    auto stored = keyring->readToken();
    ASSERT_TRUE(stored.ok());
    // An empty optional never equals a string, so a missing token fails here too.
    EXPECT_EQ(stored.value(), standIn.demoToken());
}

} // namespace
} // namespace vl
