/*
 * Checks how shell commands are sorted into those that need macOS and those that run anywhere,
 * then the ordering built on that answer. A table of literal commands tests needsMacOS on recipes
 * that carry only a command. The preset catalogue then goes through runnableHereFirst, and
 * needsMacOS judges the resulting order, so a change to its rules can show in both tests.
 */
#include "data/preset_recipes.h"
#include "data/recipe_platform.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

TaskRecipe withCommand(const char* command) {
    TaskRecipe recipe;
    recipe.command = QString::fromUtf8(command);
    return recipe;
}

TEST(RecipePlatformTest, commandsThatNeedMacOSAreToldFromThoseThatRunAnywhere) {
    // Near misses matter most here: brew upgrade counts as macOS only with --cask, and the word
    // open inside an echoed string must not match although open -a does.
    const std::pair<const char*, bool> cases[] = {
        // macOS programs, options and paths
        {"rm -rf ~/Library/Developer/Xcode/DerivedData/*", true},
        {"xcrun simctl delete unavailable", true},
        {"osascript -e 'display notification \"水\" with title \"休憩\"'", true},
        {"defaults export com.googlecode.iterm2 ~/backups/iterm2.plist", true},
        {"brew upgrade --cask --greedy", true},
        {"for app in \"Slack\"; do open -a \"$app\" || true; done", true},
        {"BATT=$(pmset -g batt | grep -o '[0-9]*%')", true},
        {"mdfind -name report.pdf", true},
        {"say 'build done'", true},
        {"SRC=~/\"Library/Application Support/Code/User\" && cp \"$SRC/settings.json\" ~/b/", true},
        {"sudo find /Applications /Library -perm -0002", true},
        // Linux runs these
        {"docker system prune -a --volumes -f", false},
        {"brew update && brew upgrade && brew cleanup", false},
        {"cd ~/Projects/my-app && git gc --aggressive --quiet", false},
        {"npm cache clean --force", false},
        {"echo 'open the door' > ~/notes.txt", false},
        {"tar -czf ~/backups/docs.tar.gz ~/Documents", false},
    };
    for (const auto& [command, mac] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(needsMacOS(withCommand(command)), mac);
    }
}

TEST(RecipePlatformTest, recipesThatRunHereComeFirstAndNoneIsLost) {
    const QList<TaskRecipe> catalogue = presetRecipesMacOS();
    const QList<TaskRecipe> ordered = runnableHereFirst(catalogue);
    // Equal size catches added entries, which the contains checks below would not notice.
    ASSERT_EQ(ordered.size(), catalogue.size());
    for (const TaskRecipe& recipe : catalogue)
        EXPECT_TRUE(ordered.contains(recipe)) << recipe.name.toStdString();
    // The list size stands for "none found yet", so only the first match sets firstMac.
    qsizetype firstMac = ordered.size();
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (needsMacOS(ordered[i]) && firstMac == ordered.size())
            firstMac = i;
    ASSERT_LT(firstMac, ordered.size());
    // An order such as portable, macOS, portable would fail at its last index.
    for (qsizetype i = firstMac; i < ordered.size(); ++i)
        EXPECT_TRUE(needsMacOS(ordered[i])) << ordered[i].name.toStdString();
    EXPECT_GE(firstMac, 12); // a first page that runs here
}

} // namespace
