/*
 * Runs VLAppDelegate through launch, sign-in, sign-out, reopening, quitting and menu validation,
 * with fake windows that write what they are asked to do into one journal. Most tests put a token
 * in the store and script the service's answers first, then launch and turn the main queue by hand
 * until the answers have arrived. The journal's order, the stored token, the settings and the
 * recorded requests then show what the delegate did. Answers, first frames and the closing of
 * writing windows can each be held back, which lets a test look at the state between two steps.
 * The main window's switches are static and shared by all its instances, so they outlive a window
 * and have to be put back between tests.
 */
#include "app/VLAppDelegate.h"

#include "platform/HttpTransport.h"
#include "platform/SecureStore.h"
#include "platform/SetAsideFiles.h"
#include "platform/UserSettings.h"
#include "service/VLPathUtilities.h"
#include "support/ClientFixture.h"
#include "support/FakeWorkspace.h"

#include <giomm/init.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/variant.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace vl {
namespace {

// What the fake windows were asked to do, in order, with the state of the account at the time.
struct Journal
{
    // Entries have the form window.verb:detail. The main window's show and close carry its token,
    // so "main.close:saved" and "main.show:tok-1" tell an old window from its successor, and
    // "main.show:" is a window made without a token.
    std::vector<std::string> events;

    bool contains(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    long indexOf(const std::string& event) const
    {
        auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : static_cast<long>(it - events.begin());
    }
};

// Stands in for the welcome window. Alerts are written with title and message joined by colons, so
// one string comparison checks both texts and the window they were shown on.
class FakeWelcome : public app::WelcomeWindowController
{
public:
    explicit FakeWelcome(Journal& journal) : m_journal(journal) {}

    // The handler is kept and not called, because pressing the button is the test's part:
    // pressSignIn calls it later.
    void setSignInHandler(std::function<void()> handler) override { signIn = std::move(handler); }
    void showWindow() override { m_journal.events.push_back("welcome.show"); }
    void close() override { m_journal.events.push_back("welcome.close"); }
    bool hasWindow() const override { return true; }
    void presentAlertSheet(const std::string& title, const std::string& message) override
    {
        m_journal.events.push_back("welcome.alert:" + title + ":" + message);
    }

    std::function<void()> signIn;

private:
    // A reference to the fixture's journal, which therefore has to outlive the window.
    Journal& m_journal;
};

// Stands in for the main window. What belongs to one window, its token and its command handler, is
// held by the instance. What a test sets before the delegate makes the window, or reads after the
// delegate has destroyed it, is static.
class FakeMain : public app::MainWindowController
{
public:
    using KeyComposerFinder = std::function<std::shared_ptr<app::KeyComposer>()>;

    // The token is fixed for the window's life, so a change of account shows as a new window. The
    // composer comes through a function and not as a value, so that it can change while the window
    // is open.
    FakeMain(Journal& journal, std::shared_ptr<platform::SecureStore> store,
             std::shared_ptr<VLClient> client, std::string token, KeyComposerFinder keyComposer)
        : m_journal(journal), m_store(std::move(store)), m_client(std::move(client)),
          m_token(std::move(token)), m_keyComposer(std::move(keyComposer))
    {}

    void showWindow() override { m_journal.events.push_back("main.show:" + m_token); }
    void close() override
    {
        // What sign-out must already have forgotten by the time the window goes.
        auto stored = m_store->readToken();
        // Both results are static because the test reads them once this window is gone. A read
        // that fails counts as no token.
        closedWithStoredToken = stored.ok() && stored.value().has_value();
        // Compared with the generation noted before the sign-out: one more means the client had
        // already let go of the account when the window was told to close.
        closedInGeneration = m_client->accountGeneration();
        m_journal.events.push_back("main.close:" + m_token);
    }
    // Asks whether the writing windows may close. The answer may come inside this call or much
    // later, and the delegate has to cope with both. The question is journalled only when it is
    // held, so the other tests' expected events do not list it.
    void closeWritingWindows(std::function<void(bool closed)> answer) override
    {
        // Without a test holding it, nothing is being written: all close at once.
        if (!holdWritingWindows) {
            answer(true);
            return;
        }
        m_journal.events.push_back("main.closeWriting:" + m_token);
        // There is one slot for all windows: a second question asked before the first is answered
        // replaces the first answer.
        pendingWritingAnswer = std::move(answer);
    }
    void showPreferences() override { m_journal.events.push_back("main.preferences"); }
    void openPostWindow(const std::string& senderTitle) override
    {
        m_journal.events.push_back("main.post:" + senderTitle);
    }
    mainwindow::CommandState commandState() const override
    {
        // The counter is static, so this const method can still count its calls.
        ++commandStateReads;
        return state;
    }
    // A tag is added in parentheses: performFindPanelAction with tag 1 becomes
    // "main.command:performFindPanelAction(1)", while refreshView without a tag stays
    // "main.command:refreshView".
    void performCommand(const std::string& action, std::optional<int> tag) override
    {
        m_journal.events.push_back("main.command:" + action +
                                   (tag ? "(" + std::to_string(*tag) + ")" : ""));
    }
    bool isKeyWindow() const override { return isKey; }
    // Asks the finder on every call, so the answer is the test's composer of that moment, or null
    // when it has none.
    std::shared_ptr<app::KeyComposer> keyWindowComposer() const override { return m_keyComposer(); }
    void setCommandsChangedHandler(std::function<void()> handler) override
    {
        commandsChanged = std::move(handler);
    }
    // Runs the work inside the call unless frames are held. Held work waits until a test calls it,
    // which stands for the window painting.
    void afterNextFrame(std::function<void()> then) override
    {
        if (!holdFrames) {
            then();
            return;
        }
        waitingForFrame.push_back(std::move(then));
    }

    const std::string& token() const { return m_token; }
    // A window whose first frame the test paints itself.
    inline static bool holdFrames = false;
    // Shared by all main windows of a test: work left by an earlier window sits in front of a
    // later one's until the list is cleared.
    inline static std::vector<std::function<void()>> waitingForFrame;
    // What the window's commands read; every test's main window starts with these.
    inline static mainwindow::CommandState state;
    // Whether the main window is the key window; the tests' is, unless one says otherwise.
    inline static bool isKey = true;
    // How often the window's commands were asked for their state.
    inline static int commandStateReads = 0;
    // Set through setCommandsChangedHandler. A test calls it after changing the shared state, as a
    // window would to report a change.
    std::function<void()> commandsChanged;
    // A composer or reply sheet that asks: the test answers for it.
    inline static bool holdWritingWindows = false;
    // Empty while no question is open, so a test can check it to see whether the writing windows
    // were asked. The tests take it out with std::exchange before calling it, so a question asked
    // during the answer is not wiped afterwards.
    inline static std::function<void(bool closed)> pendingWritingAnswer;
    inline static bool closedWithStoredToken = false;
    inline static uint64_t closedInGeneration = 0;

private:
    Journal& m_journal;
    std::shared_ptr<platform::SecureStore> m_store;
    std::shared_ptr<VLClient> m_client;
    std::string m_token;
    KeyComposerFinder m_keyComposer;
};

// Counts what reaches it and flips its own preview state, so a test can tell a menu mark read from
// the composer from one the action toggled for itself.
class FakeComposer : public app::KeyComposer
{
public:
    void preview() override
    {
        ++previews;
        previewEnabled = !previewEnabled;
    }
    bool isPreviewEnabled() const override { return previewEnabled; }
    void toggleTitleField() override { ++titleToggles; }

    bool previewEnabled = false;
    int previews = 0;
    int titleToggles = 0;
};

// Builds delegates over one set of fakes. Several delegates made in one test share the store,
// settings, transport and journal, which is how a test plays a later launch of the same program.
class VLAppDelegateTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    // The switches are static and keep the last test's values, so the writing-window ones are
    // reset here and the frame ones in TearDown. The command state and the key-window flag are
    // reset in neither: a test that changes them puts them back itself.
    void SetUp() override
    {
        Gio::init();
        FakeMain::holdWritingWindows = false;
        FakeMain::pendingWritingAnswer = nullptr;
    }
    void TearDown() override
    {
        // Stored callbacks are dropped before the queue runs dry, so that neither they nor work
        // already queued reach the next test.
        FakeMain::pendingWritingAnswer = nullptr;
        FakeMain::holdFrames = false;
        FakeMain::waitingForFrame.clear();
        mainQueue->runUntilIdle();
    }

    // A main window whose key composer, among those it opened, is the test's.
    std::unique_ptr<FakeMain> makeMain(std::shared_ptr<VLClient> signedIn, std::string token)
    {
        // The lambda reads the composer member at each call, so a test can set or clear it while
        // the window is open and then have the menu validated again.
        return std::make_unique<FakeMain>(journal, store, std::move(signedIn), std::move(token),
                                          [this] { return composer; });
    }

    // Gives no quit or hasWindowOnScreen function. The test of quitting needs both and fills in
    // services of its own.
    std::shared_ptr<VLAppDelegate> makeDelegate()
    {
        app::AppServices app;
        // The fakes are read here, so a test that replaces one of them, such as the list of files
        // set aside, has to do so before it makes the delegate.
        app.services = fakes;
        // Has to follow the assignment above, which would overwrite it.
        app.services.photoTransport = photos;
        app.makeClient = [this] { return makeClient(); };
        app.makeWelcomeController = [this] {
            auto welcome = std::make_unique<FakeWelcome>(journal);
            // A plain pointer to a window the delegate owns: it may be used only while that
            // welcome window is still there, and a signed-in delegate has let it go.
            lastWelcome = welcome.get();
            return welcome;
        };
        app.makeMainController = [this](std::shared_ptr<VLClient> signedIn, std::string token) {
            return makeMain(std::move(signedIn), std::move(token));
        };
        app.runApplicationModalAlert = [this](const std::string& title,
                                              const std::string& message) {
            journal.events.push_back("modal.alert:" + title + ":" + message);
        };
        return std::make_shared<VLAppDelegate>(std::move(app));
    }

    // Starts the delegate and runs the queue until nothing is left to do. With no answers held and
    // no frames held, the launch verification has been asked and answered on return. The clock
    // does not move here, so a timer still needs advance().
    std::shared_ptr<VLAppDelegate> launch()
    {
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        mainQueue->runUntilIdle();
        return delegate;
    }

    // Presses the welcome window's button and answers the state the browser was sent with.
    std::string pressSignIn()
    {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_NE(lastWelcome, nullptr);
        lastWelcome->signIn();
        mainQueue->runUntilIdle();
        EXPECT_FALSE(workspace->openedURLs.empty());
        // Reads the most recent URL, since a test may press the button more than once. The
        // callback has to carry this same state to be accepted.
        return test::queryItem(workspace->openedURLs.back(), "state").value_or("");
    }

    // Scripts both answers a sign-in needs, the token exchange and the verification. Call it
    // before the callback URL is delivered.
    void answerSignIn(const std::string& token = "tok-1")
    {
        // The token is spliced between two literals: for "tok-1" the body is
        // {"access_token":"tok-1"}. It is not escaped, so it must hold no quotes or backslashes.
        transport->onJSON("POST", "/indieauth/token", 200, R"({"access_token":")" + token + "\"}");
        transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    }

    // Leaves a file belonging to the account in the caches, to show whether a sign-out removes it.
    // It lists three unread entries, which a client made afterwards reads.
    static std::filesystem::path writeAccountFile()
    {
        auto file = VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                      "UnreadEntryIDs.json", true);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before anyone gets its path.
        std::ofstream(*file) << "[1,2,3]";
        return *file;
    }

    // No stored token and a failed read both come back as nullopt.
    std::optional<std::string> storedToken() const
    {
        auto stored = store->readToken();
        return stored.ok() ? stored.value() : std::nullopt;
    }

    // Null when there is no main window, which a test uses both to check that one was made and to
    // check that it has gone.
    FakeMain* currentMain(const std::shared_ptr<VLAppDelegate>& delegate) const
    {
        return dynamic_cast<FakeMain*>(delegate->mainController());
    }

    // The photo windows' transport with its cache on disk, which tells when it is emptied.
    struct FakePhotos : platform::HttpTransport
    {
        std::shared_ptr<platform::HttpTask> send(platform::HttpRequest,
                                                 platform::HttpCompletion) override
        {
            // Any photo request fails the test that caused it; the null task is there only because
            // the signature needs a return value.
            ADD_FAILURE() << "no photo is fetched here";
            return nullptr;
        }
        void discardCache() override
        {
            // Most tests set no hook, and calling an empty std::function would throw.
            if (onDiscard) {
                onDiscard();
            }
        }
        std::function<void()> onDiscard;
    };
    std::shared_ptr<FakePhotos> photos = std::make_shared<FakePhotos>();

    // A second name for the inherited member. It has to stay declared before the two members
    // below, which are initialised through it in order of declaration.
    test::TestServices& fakes = ClientFixture::services;
    std::shared_ptr<test::FakeWorkspace> workspace = fakes.workspace;
    std::shared_ptr<platform::MemorySecureStore> store = fakes.secureStore;
    // Null means that no composer is key. A test makes one key by setting this, but the menu shows
    // it only after the next validation.
    std::shared_ptr<FakeComposer> composer;
    Journal journal;
    FakeWelcome* lastWelcome = nullptr;
};

TEST_F(VLAppDelegateTest, LaunchWithoutATokenShowsTheWelcomeWindowAndAsksNothing)
{
    auto delegate = launch();
    EXPECT_EQ(journal.events, std::vector<std::string>{"welcome.show"});
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(delegate->mainController(), nullptr);
    // A client exists while signed out too, and the sign-in controller has to use that same one,
    // or the account it signs in would belong to another client.
    ASSERT_NE(delegate->client(), nullptr);
    EXPECT_EQ(delegate->authController()->client(), delegate->client());
}

TEST_F(VLAppDelegateTest, LaunchWithAVerifiedTokenShowsOnlyTheMainWindow)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");

    auto delegate = launch();

    EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:saved"})
        << "the window shows once, the answer does not bring it up again";
    ASSERT_EQ(transport->requestsTo("/account/verify").size(), 1u);
    // The token travels in the form body of the request, and it is the one read from the store.
    EXPECT_EQ(transport->requestsTo("/account/verify")[0].body, "token=saved");
    // The test put no name in the settings, so this one can only have come from the service's
    // answer.
    EXPECT_EQ(fakes.settings->stringForKey("Username"), "ana");
}

TEST_F(VLAppDelegateTest, StartingAgainBringsBackTheMainWindowOrTheWelcomeWindow)
{
    // Signed out: the welcome window; nothing is made for an account that is not there.
    auto signedOut = launch();
    journal.events.clear();
    signedOut->applicationShouldHandleReopen();
    EXPECT_EQ(journal.events, std::vector<std::string>{"welcome.show"});
    EXPECT_EQ(signedOut->mainController(), nullptr);

    // Signed in, the main window hidden: the same controller shows it again.
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto signedIn = launch();
    // Kept to compare addresses: equal pointers show that reopening made no second window.
    const auto* controller = signedIn->mainController();
    journal.events.clear();
    signedIn->applicationShouldHandleReopen();
    EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:saved"});
    EXPECT_EQ(signedIn->mainController(), controller);
}

TEST_F(VLAppDelegateTest, TheMainWindowOpensFromTheCachesWhileTheVerificationRuns)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 401, R"({"error":"invalid_token"})");
    // Answers are kept back until release(), so the expectations below see the time between asking
    // and being answered.
    transport->setHold(true);

    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:saved"})
        << "a slow service must not keep the window away";
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);

    // The rejection arrives later and signs out as before.
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"main.show:saved", "main.close:saved", "welcome.show",
                                        "welcome.alert:Sign In Failed:invalid_token"}));
    EXPECT_EQ(delegate->mainController(), nullptr);
    EXPECT_FALSE(storedToken());
}

TEST_F(VLAppDelegateTest, TheLaunchVerificationWaitsForTheMainWindowsFirstFrame)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    FakeMain::holdFrames = true;

    // Painted: the question goes after the frame, not inside it.
    auto painted = launch();
    EXPECT_TRUE(transport->requestsTo("/account/verify").empty());
    ASSERT_EQ(FakeMain::waitingForFrame.size(), 1u);
    // Takes the list away before running its one entry, leaving it empty for the launches that
    // follow. Calling the entry stands for the first frame being painted.
    std::exchange(FakeMain::waitingForFrame, {}).front()();
    EXPECT_TRUE(transport->requestsTo("/account/verify").empty());
    mainQueue->runUntilIdle();
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);
    EXPECT_EQ(fakes.settings->stringForKey("Username"), "ana");
    // The fallback that was not needed asks nothing again.
    mainQueue->advance(1.0);
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);

    // A window that paints nothing: a second later all the same.
    transport->clearRequests();
    auto unpainted = launch();
    // The fallback is due one second after launch: at 0.9 s nothing may have been asked, and 0.2 s
    // more makes 1.1 s, just past it.
    mainQueue->advance(0.9);
    EXPECT_TRUE(transport->requestsTo("/account/verify").empty());
    mainQueue->advance(0.2);
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);

    // Signed out before the frame: no question about a token that is gone, and no alert.
    transport->clearRequests();
    // The unpainted window's work is still in the list; without this the loop below would run it
    // too.
    FakeMain::waitingForFrame.clear();
    auto signedOut = launch();
    signedOut->signOut();
    mainQueue->runUntilIdle();
    journal.events.clear();
    // Both ways to the verification are tried after the sign-out, the frame here and the
    // one-second fallback below, and neither may ask.
    for (auto& waiting : std::exchange(FakeMain::waitingForFrame, {})) {
        waiting();
    }
    mainQueue->advance(1.1);
    EXPECT_TRUE(transport->requestsTo("/account/verify").empty());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty journal.
    EXPECT_TRUE(journal.events.empty()) << journal.events.front();
}

// A composer opened from the cached timeline may hold text by the time the check turns the
// token down: it is asked about first, as Sign Out asks. Kept open, it keeps the window (the
// user can copy the text) and the user hears why; closed, the account goes.
TEST_F(VLAppDelegateTest, ATokenRefusedAtLaunchAsksTheWritingWindowsFirst)
{
    // Each round makes its own delegate and stores the token again, so the result of one does not
    // depend on the other.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "kept open");
        journal.events.clear();
        ASSERT_TRUE(store->writeToken("saved").ok());
        transport->onJSON("POST", "/account/verify", 401, R"({"error":"invalid_token"})", true);
        transport->setHold(true);
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        mainQueue->runUntilIdle();
        // Goes past the one-second fallback, so the verification has been sent by now whichever
        // way it was started, and waits in the transport.
        mainQueue->advance(1.1);
        FakeMain* main = currentMain(delegate);
        ASSERT_NE(main, nullptr);
        // The switch is static although it is set through this window, so it stays on for the next
        // round's window as well.
        main->holdWritingWindows = true;
        transport->release();
        mainQueue->runUntilIdle();
        EXPECT_EQ(journal.events,
                  (std::vector<std::string>{"main.show:saved", "main.closeWriting:saved"}));
        EXPECT_EQ(storedToken(), "saved") << "nothing is forgotten before the answer";
        ASSERT_TRUE(main->pendingWritingAnswer);

        std::exchange(main->pendingWritingAnswer, nullptr)(closed);
        mainQueue->runUntilIdle();
        if (closed) {
            EXPECT_EQ(delegate->mainController(), nullptr);
            EXPECT_FALSE(storedToken());
        } else {
            EXPECT_EQ(delegate->mainController(), main);
            EXPECT_EQ(storedToken(), "saved");
            // The welcome window is not up in this case, so the message goes to the application's
            // own alert.
            EXPECT_EQ(journal.events.back(), "modal.alert:Sign In Failed:invalid_token");
        }
        transport->setHold(false);
    }
}

TEST_F(VLAppDelegateTest, ALateRejectionOfATokenSignedOutMeanwhileChangesNothing)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 401, R"({"error":"invalid_token"})", true);
    transport->setHold(true);
    // The question about "saved" has now been sent and its answer is held, to arrive after the
    // account has changed.
    auto delegate = launch();

    // Signed out and in again as another account before the first answer came.
    delegate->signOut();
    const std::string state = pressSignIn();
    // Requests from here on are answered at once, while the one already held stays back until
    // release(). That is what lets the second sign-in finish first.
    transport->setHold(false);
    answerSignIn("tok-2");
    delegate->application({"vesket://signin?code=c&state=" + state});
    mainQueue->runUntilIdle();
    ASSERT_EQ(storedToken(), "tok-2");
    journal.events.clear();

    // Delivers the 401 for "saved". The delegate now holds "tok-2" and must not take the answer to
    // be about that.
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_TRUE(journal.events.empty()) << journal.events.front();
    EXPECT_EQ(storedToken(), "tok-2");
    ASSERT_NE(currentMain(delegate), nullptr);
    EXPECT_EQ(currentMain(delegate)->token(), "tok-2");
}

TEST_F(VLAppDelegateTest, OnlyTheServicesOwnRefusalOfTheTokenSignsOutAtLaunch)
{
    // One answer to the launch verification. The message is what the alert should say when the
    // answer signs the user out, and is empty where nobody is told anything.
    struct Case
    {
        const char* name;
        long status; // 0: the transport fails
        std::string body;
        bool signsOut;
        const char* message;
    };
    // The alert prefers error_description to the error code and falls back to a plain body such as
    // "Forbidden". With status 200 the line runs between answers: "[]" parses as JSON but is no
    // verification, so it signs out, while HTML and truncated JSON do not parse and leave the
    // account alone.
    const Case cases[] = {
        {"401 with a description", 401,
         R"({"error":"invalid_token","error_description":"The token is not valid."})", true,
         "The token is not valid."},
        {"403 with a plain body", 403, "Forbidden", true, "Forbidden"},
        {"a readable JSON answer that is no verification", 200, "[]", true,
         "Token verification response was invalid."},
        {"404 without a body", 404, "", false, ""},
        {"407 from a proxy", 407, "Proxy Authentication Required", false, ""},
        {"408", 408, "", false, ""},
        {"429", 429, R"({"error":"rate_limited"})", false, ""},
        {"a captive portal's page with 200", 200, "<html><body>Log in</body></html>", false, ""},
        {"truncated JSON", 200, R"({"username":"an)", false, ""},
        {"invalid UTF-8", 200, "{\"username\":\"\xff\xfe\"}", false, ""},
        {"500", 500, R"({"error":"server_error"})", false, ""},
        {"503 without a body", 503, "", false, ""},
        {"no network", 0, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.events.clear();
        // A fresh transport for each row, so that scripted answers and counted requests do not
        // carry over to the next.
        transport = std::make_shared<test::ScriptedTransport>(mainQueue);
        // Token, name and file are written again for each row, because a row that signs out
        // removes all three.
        ASSERT_TRUE(store->writeToken("saved").ok());
        fakes.settings->setString("Username", "ana");
        const auto accountFile = writeAccountFile();
        if (c.status == 0) {
            transport->onError("POST", "/account/verify",
                               Error{"g-io-error-quark", 28, "Network is unreachable"});
        } else {
            transport->onJSON("POST", "/account/verify", c.status, c.body);
        }

        auto delegate = launch();

        if (c.signsOut) {
            // The window opens before the answer is in, so even a refused token shows the main
            // window first and closes it afterwards.
            EXPECT_EQ(journal.events,
                      (std::vector<std::string>{
                          "main.show:saved", "main.close:saved", "welcome.show",
                          std::string("welcome.alert:Sign In Failed:") + c.message}));
            EXPECT_FALSE(storedToken());
            EXPECT_FALSE(fakes.settings->objectForKey("Username"));
            EXPECT_FALSE(std::filesystem::exists(accountFile));
            EXPECT_EQ(delegate->mainController(), nullptr);
        } else {
            // No alert either: an answer that says nothing certain about the token passes without
            // a word, and the user goes on working.
            EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:saved"});
            EXPECT_EQ(storedToken(), "saved");
            EXPECT_EQ(fakes.settings->stringForKey("Username"), "ana");
            EXPECT_TRUE(std::filesystem::exists(accountFile));

            // The next launch asks the service again.
            transport->clearRequests();
            auto nextRun = launch();
            EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);
        }
        mainQueue->runUntilIdle();
    }
}

TEST_F(VLAppDelegateTest, ARejectedTokenAtLaunchEmptiesTheClientsAccountStateAsSignOutDoes)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    writeAccountFile(); // the client reads the unread identifiers 1, 2, 3 at launch
    transport->onJSON("POST", "/account/verify", 401, R"({"error":"invalid_token"})");
    transport->setHold(true);
    // The client has read the file by the time this returns, while the refusal is still held, so
    // the count of 3 below is the state before sign-out.
    auto delegate = launch();
    ASSERT_EQ(delegate->client()->cachedUnreadEntryIDs().size(), 3u);
    const uint64_t generation = delegate->client()->accountGeneration();

    transport->release();
    mainQueue->runUntilIdle();

    EXPECT_TRUE(delegate->client()->cachedUnreadEntryIDs().empty())
        << "the next account signed in this run would inherit them";
    EXPECT_EQ(delegate->client()->accountGeneration(), generation + 1);
    // The fake window noted this number inside close(), so it shows the order of the two steps and
    // not just their result.
    EXPECT_EQ(FakeMain::closedInGeneration, generation + 1)
        << "the client's stores must be emptied before the window closes";
}

TEST_F(VLAppDelegateTest, ADeliveredCallbackSignsInAndTheFirstRecognisedURLWins)
{
    auto delegate = launch();
    const std::string state = pressSignIn();
    answerSignIn();

    // Of the four URLs the first has the wrong scheme and the second the wrong host. The third is
    // recognised and used, and the fourth is passed over although it would match as well. The
    // differing codes show which one was taken.
    delegate->application({
        "https://example.com/?code=web&state=" + state,
        "vesket://elsewhere?code=other&state=" + state,
        "vesket://signin?code=first&state=" + state,
        "vesket://signin?code=second&state=" + state,
    });
    mainQueue->runUntilIdle();

    const auto exchanges = transport->requestsTo("/indieauth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // rfind with position 0 looks only at the start of the string, so this is a test for the
    // prefix.
    EXPECT_EQ(exchanges[0].body.rfind("code=first&", 0), 0u) << exchanges[0].body;
    // Once inside the flow, once more for the token as stored.
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 2u);
    EXPECT_EQ(storedToken(), "tok-1");
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"welcome.show", "welcome.close", "main.show:tok-1"}));
    // The welcome window is let go as well as closed, which makes lastWelcome unusable from here
    // on.
    EXPECT_EQ(delegate->welcomeController(), nullptr);
}

TEST_F(VLAppDelegateTest, AMainWindowMadeWhileSignedOutMakesWayForTheSignedInOne)
{
    auto delegate = launch();
    // Nothing is stored yet, so the window is made with an empty token and appears in the journal
    // as "main.show:" with nothing after the colon.
    delegate->showMainWindowAction();
    ASSERT_NE(currentMain(delegate), nullptr);
    EXPECT_EQ(currentMain(delegate)->token(), "");

    const std::string state = pressSignIn();
    answerSignIn();
    delegate->application({"vesket://signin?code=c&state=" + state});
    mainQueue->runUntilIdle();

    // The window without a token is closed before its successor is shown, so the two are not on
    // screen together.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"welcome.show", "main.show:", "welcome.close",
                                        "main.close:", "main.show:tok-1"}));
    ASSERT_NE(currentMain(delegate), nullptr);
    EXPECT_EQ(currentMain(delegate)->token(), "tok-1");
}

TEST_F(VLAppDelegateTest, FilesMovedAsideAreToldOfOnceAfterTheWindowOpens)
{
    // Set before launch(), since the delegate is given its services when it is made.
    fakes.setAsideFiles = std::make_shared<platform::SetAsideFiles>();
    fakes.setAsideFiles->add("/d/Highlights.json", "/d/Highlights-damaged-2026-05-01-093000.json");
    auto delegate = launch();
    // Exactly two events: the window comes first, so the alert has something to be shown on, and
    // there is a single alert.
    ASSERT_EQ(journal.events.size(), 2u);
    EXPECT_EQ(journal.events[0], "welcome.show");
    EXPECT_TRUE(journal.events[1].starts_with(std::string("welcome.alert:") +
                                              VLAppDelegate::kFilesSetAsideTitle + ":"));
    EXPECT_NE(journal.events[1].find("\n/d/Highlights-damaged-2026-05-01-093000.json"),
              std::string::npos);

    // Signed in later, the main window tells only of what was set aside since.
    ASSERT_TRUE(store->writeToken("saved").ok());
    // An empty object is accepted as a verification, in contrast to the "[]" that signs out in the
    // table of refusals.
    transport->onJSON("POST", "/account/verify", 200, "{}");
    journal.events.clear();
    // This second delegate works with the same list, so the absence of an alert shows that the
    // first file is not told of twice.
    auto signedIn = launch();
    EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:saved"});
    fakes.setAsideFiles->add("/d/Podcasts.json", "/d/Podcasts-damaged-2026-05-01-093000.json");
    // Showing the main window again is what brings up the news of the second file; there is no new
    // launch.
    signedIn->showMainWindowAction();
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events.back(),
              std::string("modal.alert:") + VLAppDelegate::kFilesSetAsideTitle +
                  ":Vesket kept what it could still read in them and moved them aside under new "
                  "names, so nothing in them is lost:\n/d/Podcasts-damaged-2026-05-01-093000.json");
}

TEST_F(VLAppDelegateTest, SignInFailuresAreShownOnTheWelcomeWindowOrBlockTheApplication)
{
    auto delegate = launch();
    workspace->acceptOpen = false;
    // The handler is called directly, because pressSignIn goes on to read the state from an opened
    // URL, and here the browser turns the request down.
    lastWelcome->signIn();
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events.back(),
              "welcome.alert:Sign In Failed:Couldn't open your default browser.");

    workspace->acceptOpen = true;
    const std::string state = pressSignIn();
    // The answer has no description, so the alert shows the bare error code.
    transport->onJSON("POST", "/indieauth/token", 400, R"({"error":"invalid_grant"})");
    delegate->application({"vesket://signin?code=c&state=" + state});
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events.back(), "welcome.alert:Sign In Failed:invalid_grant");
    EXPECT_FALSE(storedToken());

    // Signed in, with no welcome window: a stray callback blocks the application and leaves the
    // main window and the token alone.
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, "{}");
    auto signedIn = launch();
    journal.events.clear();
    // This delegate has started no sign-in, so no state could match, whatever the code says.
    signedIn->application({"vesket://signin?code=c&state=unknown"});
    mainQueue->runUntilIdle();
    EXPECT_EQ(journal.events, std::vector<std::string>{
                                  "modal.alert:Sign In Failed:Sign in state didn't match. Please "
                                  "try again."});
    EXPECT_NE(signedIn->mainController(), nullptr);
    EXPECT_EQ(storedToken(), "saved");
}

TEST_F(VLAppDelegateTest, AKeyringThatCannotKeepTheTokenFailsTheSignIn)
{
    auto delegate = launch();
    const std::string state = pressSignIn();
    answerSignIn();
    // Set just before the callback, so the exchange and the verification succeed and the sign-in
    // fails at the point of storing the token.
    store->failWrites = true;

    delegate->application({"vesket://signin?code=c&state=" + state});
    mainQueue->runUntilIdle();

    EXPECT_EQ(journal.events.back(), std::string("welcome.alert:Sign In Failed:") +
                                         VLSessionController::kStoreUnavailableMessage);
    EXPECT_NE(std::string(VLSessionController::kStoreUnavailableMessage).find("keyring"),
              std::string::npos);
    // The welcome window has to stay: it carries the alert, and the user tries again from there.
    EXPECT_FALSE(journal.contains("welcome.close"));
    EXPECT_EQ(delegate->mainController(), nullptr);
    // The verification of the stored token is not attempted: there is none.
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);
}

TEST_F(VLAppDelegateTest, SignOutForgetsTheAccountBeforeTheMainWindowGoesThenWelcomes)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = launch();
    const auto accountFile = writeAccountFile();
    const uint64_t generation = delegate->client()->accountGeneration();
    journal.events.clear();
    // Starts as true, so that a false afterwards can only have been written by close() during this
    // sign-out.
    FakeMain::closedWithStoredToken = true;

    // The queue is not run afterwards: with no writing window holding its answer, the whole
    // sign-out is done when this call returns.
    delegate->signOut();

    EXPECT_EQ(journal.events, (std::vector<std::string>{"main.close:saved", "welcome.show"}));
    EXPECT_FALSE(FakeMain::closedWithStoredToken) << "the token must be gone first";
    EXPECT_EQ(FakeMain::closedInGeneration, generation + 1)
        << "the client's stores must be emptied before the window closes";
    EXPECT_EQ(delegate->mainController(), nullptr);
    EXPECT_FALSE(fakes.settings->objectForKey("Username"));
    EXPECT_FALSE(std::filesystem::exists(accountFile));

    // A later main window is a new one, with the token of the moment.
    delegate->showMainWindowAction();
    EXPECT_EQ(journal.events.back(), "main.show:");
}

TEST_F(VLAppDelegateTest, SignOutEmptiesThePhotoCacheOnceTheAccountsRequestsAndFilesAreGone)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = launch();
    const auto accountFile = writeAccountFile();
    const uint64_t generation = delegate->client()->accountGeneration();
    // Runs in the middle of the sign-out, so its checks see the account at the moment the cache is
    // emptied. It holds the test's locals by reference and must not be called once the test has
    // returned.
    photos->onDiscard = [&] {
        journal.events.push_back("photos.discard");
        EXPECT_EQ(delegate->client()->accountGeneration(), generation + 1);
        EXPECT_FALSE(std::filesystem::exists(accountFile));
    };
    journal.events.clear();

    delegate->signOut();
    // The discard also comes before the window closes, and happens once.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"photos.discard", "main.close:saved", "welcome.show"}));
}

TEST_F(VLAppDelegateTest, ASignOutTheKeyringRefusesIsReportedAndRetriedAtTheNextLaunch)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = launch();
    journal.events.clear();
    // Makes the store refuse to remove the token as well, as the token still stored at the end of
    // this step shows.
    store->failWrites = true;

    delegate->signOut();
    mainQueue->runUntilIdle();
    // The window closes and the welcome window appears although the token could not be removed;
    // the user is told in an alert after that.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"main.close:saved", "welcome.show",
                                        "welcome.alert:Couldn't Remove Your Sign-In:The keyring "
                                        "is locked."}));
    ASSERT_EQ(storedToken(), "saved");

    // The next launch tries again before anything else; still locked, it welcomes.
    struct Case
    {
        const char* name;
        bool keyringLocked;
        std::vector<std::string> events;
    };
    // The order of the rows matters: the locked one leaves the token in place, and the unlocked
    // one then has something to remove.
    const Case cases[] = {
        {"still locked",
         true,
         {"welcome.show", "welcome.alert:Couldn't Remove Your Sign-In:The keyring is locked."}},
        {"unlocked", false, {"welcome.show"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.events.clear();
        transport->clearRequests();
        store->failWrites = c.keyringLocked;
        auto nextRun = launch();
        EXPECT_EQ(journal.events, c.events);
        EXPECT_TRUE(transport->requests().empty()) << "the old token is not verified";
        EXPECT_EQ(nextRun->mainController(), nullptr);
        // The token is still there exactly when the keyring was locked, so the unlocked launch did
        // finish the earlier sign-out.
        EXPECT_EQ(storedToken().has_value(), c.keyringLocked);
    }
}

TEST_F(VLAppDelegateTest, MenuActionsFollowTheKeyComposerAndTheTitleFieldSetting)
{
    // The composers are the main window's: signed in, it has one.
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = makeDelegate();
    auto actions = Gio::SimpleActionGroup::create();
    // The actions are installed before launch, so the delegate has to bring them up to date itself
    // once a main window appears.
    delegate->installActions(*actions);
    delegate->applicationDidFinishLaunching();
    mainQueue->runUntilIdle();
    ASSERT_NE(currentMain(delegate), nullptr);

    for (const char* name : {"showMainWindowAction", "showPreferences", "showHelp",
                             "openPostWindow", "preview", "toggleTitleField", "signOut", "quit"}) {
        EXPECT_TRUE(actions->has_action(name)) << name;
    }
    // Reads an action's check mark. The cast throws std::bad_cast if the state is not a boolean,
    // so an action of the wrong kind fails the test.
    auto state = [&](const char* name) {
        return Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(
                   actions->get_action_state_variant(name))
            .get();
    };

    fakes.settings->setBool("ShowTitleField", true);
    delegate->validateMenuItems();
    EXPECT_FALSE(actions->get_action_enabled("preview"));
    EXPECT_FALSE(state("preview"));
    EXPECT_FALSE(actions->get_action_enabled("toggleTitleField"));
    EXPECT_TRUE(state("toggleTitleField")) << "the mark shows even while no composer is key";
    EXPECT_TRUE(actions->get_action_enabled("signOut"));

    composer = std::make_shared<FakeComposer>();
    // Setting the member tells the delegate nothing; the actions change when they are validated.
    delegate->validateMenuItems();
    EXPECT_TRUE(actions->get_action_enabled("preview"));
    EXPECT_TRUE(actions->get_action_enabled("toggleTitleField"));
    actions->activate_action("preview");
    EXPECT_EQ(composer->previews, 1);
    // The fake composer turned its preview on when it was called, and the action's state was read
    // from it afterwards without another validation here.
    EXPECT_TRUE(state("preview")) << "the mark follows the composer, not the click";
    actions->activate_action("toggleTitleField");
    EXPECT_EQ(composer->titleToggles, 1);

    // Settings and New Post are offered only by a main window that can open them.
    EXPECT_FALSE(actions->get_action_enabled("showPreferences"));
    EXPECT_FALSE(actions->get_action_enabled("openPostWindow"));

    actions->activate_action("showHelp");
    ASSERT_FALSE(workspace->openedURLs.empty());
    EXPECT_EQ(workspace->openedURLs.back().rfind("https://", 0), 0u);

    // Signed out, the main window has gone, and the composers it opened with it.
    delegate->signOut();
    mainQueue->runUntilIdle();
    ASSERT_EQ(currentMain(delegate), nullptr);
    EXPECT_FALSE(actions->get_action_enabled("preview"));
    EXPECT_FALSE(actions->get_action_enabled("toggleTitleField"));
    // The composer is still set in the fixture, so an action that reached it would raise the count
    // to 2. GSimpleAction ignores activation while it is disabled.
    actions->activate_action("preview");
    EXPECT_EQ(composer->previews, 1);
}

TEST_F(VLAppDelegateTest, PreviewAndTitleFieldAskNothingOfTheMainWindow)
{
    // The main window's state looks through every subscription for the user's blog; the
    // composer's keys must not pay for that on each press.
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = makeDelegate();
    auto actions = Gio::SimpleActionGroup::create();
    delegate->installActions(*actions);
    delegate->applicationDidFinishLaunching();
    mainQueue->runUntilIdle();
    ASSERT_NE(currentMain(delegate), nullptr);
    composer = std::make_shared<FakeComposer>();
    delegate->validateMenuItems();
    EXPECT_FALSE(actions->get_action_enabled("refreshView")) << "a key composer takes the keys";

    // Set to zero after the validation above, which may read the window's state; only the presses
    // below are meant to be counted.
    FakeMain::commandStateReads = 0;
    // Two presses, because preview flips: the mark is on after the first and off after the second,
    // which is what comparing press with 1 expresses.
    for (int press = 1; press <= 2; ++press) {
        actions->activate_action("preview");
        EXPECT_EQ(composer->previews, press);
        EXPECT_EQ(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(
                      actions->get_action_state_variant("preview"))
                      .get(),
                  press == 1);
        actions->activate_action("toggleTitleField");
    }
    EXPECT_EQ(composer->titleToggles, 2);
    EXPECT_EQ(FakeMain::commandStateReads, 0);
}

// Quit, and the close of the program's last window, which is the same round.
TEST_F(VLAppDelegateTest, QuitWaitsForTheComposersAndAComposerKeptOpenStopsIt)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    // Four rounds, Quit or last window times closing or staying open, each with its own delegate
    // and its own count of quits.
    for (const bool byLastWindow : {false, true})
        for (bool composersClose : {false, true}) {
            SCOPED_TRACE(composersClose ? "composers close" : "a composer stays");
            SCOPED_TRACE(byLastWindow ? "the last window closed" : "Quit");
            // Built by hand, since makeDelegate supplies neither quit nor hasWindowOnScreen. No
            // welcome window is provided, because the stored token leads straight to the main
            // window.
            app::AppServices appServices;
            appServices.services = fakes;
            appServices.makeClient = [this] { return makeClient(); };
            appServices.makeMainController = [this](std::shared_ptr<VLClient> signedIn,
                                                    std::string token) {
                return makeMain(std::move(signedIn), std::move(token));
            };
            int quits = 0;
            // Captures the counter by reference. The counter and the window flag are declared
            // before the delegate, so they outlive it.
            appServices.quit = [&] { ++quits; };
            bool windowOnScreen = true;
            appServices.hasWindowOnScreen = [&] { return windowOnScreen; };
            auto delegate = std::make_shared<VLAppDelegate>(std::move(appServices));
            auto actions = Gio::SimpleActionGroup::create();
            delegate->installActions(*actions);
            delegate->applicationDidFinishLaunching();
            mainQueue->runUntilIdle();
            ASSERT_NE(currentMain(delegate), nullptr);
            FakeMain::holdWritingWindows = true;
            if (byLastWindow) {
                // A window closing while another is on screen ends nothing.
                delegate->windowDidClose();
                mainQueue->runUntilIdle();
                EXPECT_FALSE(FakeMain::pendingWritingAnswer);
                windowOnScreen = false;
                // The look at the remaining windows is put on the queue and not done inside the
                // call, so it sees the windows as they are once the closing one has gone.
                delegate->windowDidClose();
                EXPECT_FALSE(FakeMain::pendingWritingAnswer) << "looked at a turn later";
                mainQueue->runUntilIdle();
            } else {
                actions->activate_action("quit");
            }
            ASSERT_TRUE(FakeMain::pendingWritingAnswer) << "the composers are asked first";
            EXPECT_EQ(quits, 0) << "nothing ends while a prompt may be open";
            std::exchange(FakeMain::pendingWritingAnswer, nullptr)(composersClose);
            // The quit follows inside the answer itself, without another turn of the queue, and
            // exactly once.
            EXPECT_EQ(quits, composersClose ? 1 : 0);
        }
}

TEST_F(VLAppDelegateTest, SignOutAsksTheComposersFirstAndOneKeptOpenKeepsTheAccount)
{
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    auto delegate = launch();
    journal.events.clear();
    FakeMain::holdWritingWindows = true;

    // Cancel (or a draft the service refused): still signed in, the window stays.
    delegate->signOut();
    ASSERT_TRUE(FakeMain::pendingWritingAnswer);
    EXPECT_EQ(journal.events, std::vector<std::string>{"main.closeWriting:saved"});
    EXPECT_EQ(storedToken(), "saved") << "the token stays until the composers have answered";
    // False stands for a writing window that stayed open. Nothing has been undone at this point,
    // because nothing was removed before the answer.
    std::exchange(FakeMain::pendingWritingAnswer, nullptr)(false);
    mainQueue->runUntilIdle();
    EXPECT_EQ(storedToken(), "saved");
    EXPECT_NE(delegate->mainController(), nullptr);
    EXPECT_FALSE(journal.contains("welcome.show"));

    // Asked again, every composer closes (a draft saved, or discarded): signed out.
    delegate->signOut();
    // The sign-out given up before must not block a new one: the question is asked afresh. Had it
    // not been, the slot would be empty and calling it would throw.
    std::exchange(FakeMain::pendingWritingAnswer, nullptr)(true);
    mainQueue->runUntilIdle();
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(delegate->mainController(), nullptr);
    EXPECT_EQ(journal.events.back(), "welcome.show");
}

TEST_F(VLAppDelegateTest, AStaleMainWindowIsReplacedOnlyOnceItsComposersHaveClosed)
{
    // A composer opened from a main window made while signed out.
    auto delegate = launch();
    // Asking for a post window makes a main window even while signed out, here one with an empty
    // token.
    delegate->openPostWindow();
    ASSERT_NE(currentMain(delegate), nullptr);
    EXPECT_EQ(currentMain(delegate)->token(), "");
    FakeMain::holdWritingWindows = true;

    const std::string state = pressSignIn();
    answerSignIn("tok-1");
    delegate->application({"vesket://signin?code=c&state=" + state});
    mainQueue->runUntilIdle();
    // The sign-in itself is complete and its token stored; only the exchange of the windows waits
    // for the answer.
    ASSERT_EQ(storedToken(), "tok-1");
    ASSERT_TRUE(FakeMain::pendingWritingAnswer) << "the composer is asked before it goes";
    // The journal compares whole strings, so the "main.closeWriting:" entry does not count as
    // "main.close:".
    EXPECT_FALSE(journal.contains("main.close:"));

    // Kept open: the old window stays with it, in front.
    journal.events.clear();
    std::exchange(FakeMain::pendingWritingAnswer, nullptr)(false);
    // The stale window is brought to the front in place of a new one, so the delegate goes on with
    // a window whose token is not the stored one.
    EXPECT_EQ(journal.events, std::vector<std::string>{"main.show:"});
    EXPECT_EQ(currentMain(delegate)->token(), "");

    // Asked for again, and closed this time: a main window for the new token.
    delegate->showMainWindowAction();
    std::exchange(FakeMain::pendingWritingAnswer, nullptr)(true);
    // The first entry is left from the answer before, as the journal was not cleared in between.
    // The other three belong to this request: ask, close the old window, show the new one.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"main.show:", "main.closeWriting:",
                                                        "main.close:", "main.show:tok-1"}));
    EXPECT_EQ(currentMain(delegate)->token(), "tok-1");
}

TEST_F(VLAppDelegateTest, MainWindowCommandsAreApplicationActionsThatFollowItsValidation)
{
    // The state is static, so it is set to its defaults here and again at the end, to depend on no
    // other test and disturb none.
    FakeMain::state = {};
    auto delegate = makeDelegate();
    auto actions = Gio::SimpleActionGroup::create();
    delegate->installActions(*actions);
    ASSERT_TRUE(store->writeToken("saved").ok());
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");

    // Signed out there is no main window for them to act on.
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        ASSERT_TRUE(actions->has_action(name)) << name;
        EXPECT_FALSE(actions->get_action_enabled(name)) << name;
    }

    delegate->applicationDidFinishLaunching();
    mainQueue->runUntilIdle();
    FakeMain* main = currentMain(delegate);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->commandsChanged);
    auto checked = [&](const char* name) {
        return Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(
                   actions->get_action_state_variant(name))
            .get();
    };
    EXPECT_TRUE(actions->get_action_enabled("refreshView"));
    EXPECT_FALSE(actions->get_action_enabled("sortNewestAtTop")) << "no timeline yet";
    EXPECT_FALSE(actions->get_action_enabled("showPreferences"));

    // The window reports a change; the actions follow at once.
    FakeMain::state.hasTimeline = true;
    FakeMain::state.sortOrder = 1;
    FakeMain::state.canShowPreferences = true;
    // The handler is called directly and the queue is not run, so the checks below hold only if
    // the actions are updated inside the call.
    main->commandsChanged();
    EXPECT_TRUE(actions->get_action_enabled("sortNewestAtTop"));
    // A sort order of 1 puts the oldest at the top, so that mark is on and this one is off.
    EXPECT_FALSE(checked("sortNewestAtTop"));
    EXPECT_TRUE(checked("sortOldestAtTop"));
    EXPECT_TRUE(actions->get_action_enabled("showPreferences"));

    journal.events.clear();
    actions->activate_action("refreshView");
    // The action takes a 32-bit integer, which arrives at the window as the tag and appears in
    // parentheses in the journal.
    actions->activate_action("performFindPanelAction", Glib::Variant<gint32>::create(1));
    actions->activate_action("sortNewestAtTop");
    EXPECT_EQ(journal.events, (std::vector<std::string>{"main.command:refreshView",
                                                        "main.command:performFindPanelAction(1)",
                                                        "main.command:sortNewestAtTop"}));
    // The fake leaves its sort order at 1 when asked to sort, so a mark that moved would have come
    // from the action itself.
    EXPECT_TRUE(checked("sortOldestAtTop")) << "the mark is the window's, not the click's";

    // While a composer is key its keys stay its own, and so while any other window is (the
    // main window hidden among them); Settings and New Post are still the application's.
    for (const bool composerIsKey : {true, false}) {
        SCOPED_TRACE(composerIsKey ? "a composer is key" : "another window is key");
        if (composerIsKey) {
            composer = std::make_shared<FakeComposer>();
        }
        FakeMain::isKey = false;
        delegate->validateMenuItems();
        for (const auto& name : mainwindow::mainWindowCommandNames()) {
            EXPECT_FALSE(actions->get_action_enabled(name)) << name;
        }
        EXPECT_TRUE(actions->get_action_enabled("showPreferences"));
        // Undoes the round and validates again, which also shows that the commands come back once
        // the main window is key.
        composer.reset();
        FakeMain::isKey = true;
        delegate->validateMenuItems();
        EXPECT_TRUE(actions->get_action_enabled("refreshView"));
    }

    delegate->signOut();
    // With the main window gone the command is off at once, with no validation asked for by the
    // test.
    EXPECT_FALSE(actions->get_action_enabled("refreshView"));
    FakeMain::state = {};
}

} // namespace
} // namespace vl
