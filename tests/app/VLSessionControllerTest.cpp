/*
 * Checks how the session controller keeps a sign-in token in the secure store, moves an older one
 * out of the settings, and forgets the account on sign-out. The tests drive the controller and
 * then look behind it, at the store, the settings and the files on disk. Switches on the in-memory
 * store make reads or writes fail, which shows what is kept, reported or retried when the keyring
 * refuses.
 */
#include "app/VLSessionController.h"

#include "platform/Files.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "service/VLPathUtilities.h"
#include "support/ErrorPrinting.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <gtest/gtest.h>

namespace vl {

namespace {

class VLSessionControllerTest : public ::testing::Test
{
protected:
    platform::UserSettings& settings() { return *services.settings; }
    // Reads the store directly, past the session, so a test can tell what is still kept from what
    // the session is willing to report.
    std::optional<std::string> stored() { return store->readToken().value(); }

    // Members are built in this order and destroyed in reverse: the XDG home comes before the
    // services that may use its folders, and the session comes last because it is built from the
    // services.
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    // This is the store the services own, not a copy, so a failure switch set through it also
    // reaches the session.
    std::shared_ptr<platform::MemorySecureStore> store = services.secureStore;
    VLSessionController session{services.tokenStore, services.settings, services.mainQueue};
};

TEST_F(VLSessionControllerTest, SavesReadsAndKeepsTheTokenOnEmptySaves)
{
    EXPECT_FALSE(session.hasToken());
    EXPECT_FALSE(session.token());

    ASSERT_TRUE(session.saveToken("tok-1").ok());
    EXPECT_EQ(session.token(), "tok-1");
    EXPECT_TRUE(session.hasToken());
    // Another instance sees the same token.
    EXPECT_EQ(
        VLSessionController(services.tokenStore, services.settings, services.mainQueue).token(),
        "tok-1");

    // An empty save reports success but changes nothing: tok-1 is still there afterwards. Signing
    // out therefore has to go through clearToken.
    ASSERT_TRUE(session.saveToken("").ok());
    EXPECT_EQ(session.token(), "tok-1");

    // Stored as given: spaces are a token, verification decides.
    ASSERT_TRUE(session.saveToken("   ").ok());
    EXPECT_EQ(session.token(), "   ");
    EXPECT_TRUE(session.hasToken());
    // Saving must not leave a copy of the token under the settings key that the legacy move reads.
    EXPECT_FALSE(settings().objectForKey("Token"));
}

TEST_F(VLSessionControllerTest, ATokenTheKeyringRefusesIsReportedAndKeptNowhere)
{
    store->failWrites = true;
    auto saved = session.saveToken("secret-token");
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().message.find("keyring"), std::string::npos);
    EXPECT_FALSE(session.hasToken());

    // A settings file that cannot be read counts as empty text, so the check holds whether or not
    // anything has been written yet.
    const auto settingsText = platform::readFile(settings().file()).value_or("");
    EXPECT_EQ(settingsText.find("secret-token"), std::string::npos);
}

TEST_F(VLSessionControllerTest, ALegacySettingsTokenMovesOnce)
{
    struct Case
    {
        const char* name;
        nlohmann::json legacy;
        std::optional<std::string> alreadyStored;
        bool failReads;
        bool failWrites;
        std::optional<std::string> expectedStored;
        bool settingRemains;
    };
    // A usable legacy token is stored only if the keyring has none: with "current" already there,
    // "legacy" is dropped and "current" stays. Empty text and the number 42 are dropped without
    // being stored. The setting survives only in the two cases where the keyring fails.
    const Case cases[] = {
        {"moved", "legacy", std::nullopt, false, false, "legacy", false},
        {"keyring wins", "legacy", "current", false, false, "current", false},
        {"empty text", "", std::nullopt, false, false, std::nullopt, false},
        {"not text", 42, std::nullopt, false, false, std::nullopt, false},
        // Nothing is lost while the keyring cannot take the token: it is tried again later.
        {"keyring refuses", "legacy", std::nullopt, false, true, std::nullopt, true},
        {"keyring unreadable", "legacy", std::nullopt, true, false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseStore = std::make_shared<platform::MemorySecureStore>(services.mainQueue);
        if (c.alreadyStored) {
            // This has to come before the failure switches, or a case that refuses writes could
            // not be given a stored token.
            ASSERT_TRUE(caseStore->writeToken(*c.alreadyStored).ok());
        }
        caseStore->failReads = c.failReads;
        caseStore->failWrites = c.failWrites;
        // Each case gets its own store and controller, so no token carries over, but the settings
        // object is shared by them all.
        VLSessionController caseSession(
            std::make_shared<service::TokenStore>(caseStore, services.settings, services.mainQueue),
            services.settings, services.mainQueue);
        settings().setObject("Token", c.legacy);

        // The legacy setting was written after the controller was built, so the move has to happen
        // during this call and not in the constructor.
        const bool hasToken = caseSession.hasToken();
        EXPECT_EQ(hasToken, c.expectedStored.has_value());
        // Reading is allowed again only to inspect the store; in the unreadable case hasToken has
        // already run against the failure.
        caseStore->failReads = false;
        EXPECT_EQ(caseStore->readToken().value(), c.expectedStored);
        EXPECT_EQ(settings().objectForKey("Token").has_value(), c.settingRemains);
        // Two cases leave the setting in place on purpose, so it is removed here to keep it from
        // reaching the next case.
        settings().removeObjectForKey("Token");
    }
}

TEST_F(VLSessionControllerTest, ClearingForgetsTheAccountButNotThePreferences)
{
    ASSERT_TRUE(session.saveToken("tok-1").ok());
    // The first four keys belong to the account and must go; the last two are preferences and must
    // survive with their value.
    for (const char* key : {"Username", "UserAvatarURL", "LookbackDayOfWeek", "CurrentDestination",
                            "TextFontName", "HideReadPosts"}) {
        settings().setString(key, "value");
    }
    const auto unread = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "UnreadEntryIDs.json", true);
    const auto highlights = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, "Highlights.json", true);
    // Both paths are dereferenced below, so the test stops here if either could not be made.
    ASSERT_TRUE(unread && highlights);
    ASSERT_TRUE(platform::writeFileAtomically(*unread, "[1]"));
    ASSERT_TRUE(platform::writeFileAtomically(*highlights, "[]"));

    session.clearToken();
    EXPECT_FALSE(session.hasToken());
    EXPECT_FALSE(stored());
    for (const char* key :
         {"Username", "UserAvatarURL", "LookbackDayOfWeek", "CurrentDestination"}) {
        EXPECT_FALSE(settings().objectForKey(key)) << key;
    }
    EXPECT_EQ(settings().stringForKey("TextFontName"), "value");
    EXPECT_EQ(settings().stringForKey("HideReadPosts"), "value");
    EXPECT_FALSE(std::filesystem::exists(*unread));
    EXPECT_FALSE(std::filesystem::exists(*highlights));

    // With nothing stored it still clears the account settings.
    settings().setString("Username", "ana");
    EXPECT_TRUE(session.clearToken().ok());
    EXPECT_FALSE(settings().objectForKey("Username"));
}

TEST_F(VLSessionControllerTest, ATokenTheKeyringWillNotRemoveStaysUnusableUntilItIsGone)
{
    ASSERT_TRUE(session.saveToken("tok-1").ok());
    settings().setString("Username", "ana");
    // This switch blocks removal as well as writing, which is what makes clearToken fail while
    // tok-1 stays readable.
    store->failWrites = true;

    auto cleared = session.clearToken();
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error().message, "The keyring is locked.");
    EXPECT_EQ(stored(), "tok-1") << "the keyring still holds it";
    EXPECT_FALSE(session.hasToken()) << "but it must not sign anyone in";
    EXPECT_FALSE(settings().objectForKey("Username")) << "the rest of the account goes anyway";
    // The store alone would still yield tok-1, so the pending state is what records that a removal
    // is owed and can be retried.
    EXPECT_TRUE(session.isTokenRemovalPending());

    // Still locked: the retry fails the same way; unlocked: it goes.
    EXPECT_FALSE(session.retryPendingTokenRemoval().ok());
    EXPECT_EQ(stored(), "tok-1");
    store->failWrites = false;
    EXPECT_TRUE(session.retryPendingTokenRemoval().ok());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(session.isTokenRemovalPending());

    // A new sign-in replaces the item, which ends a pending removal as well.
    settings().setBool(VLSessionController::kTokenRemovalPendingKey, true);
    ASSERT_TRUE(session.saveToken("tok-3").ok());
    EXPECT_FALSE(session.isTokenRemovalPending());
    EXPECT_EQ(session.token(), "tok-3");
}

} // namespace
} // namespace vl
