/*
 * Sorts recipes by whether their command text names something found on macOS alone. One regular
 * expression decides, without running or looking up a program, and the reordering applies just on
 * systems that lack the macOS programs.
 */
#include "data/recipe_platform.h"

#include "platform/platform_factory.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvale {

namespace {

// Programs, options and paths that exist on macOS alone.
const QRegularExpression& macOSOnly() {
    // A folder such as /Users counts at the start of a path alone: "cd /Users/me" matches,
    // "/home/Users" does not.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b(xcodebuild|xcrun|xcode-select|osascript|pmset|mdfind|mdutil|say|dscacheutil|plutil|)"
        R"(diskutil|launchctl|softwareupdate|tmutil|caffeinate|networksetup|scutil|sw_vers|)"
        R"(system_profiler|pbcopy|pbpaste|sips|qlmanage|hdiutil|ditto|spctl|csrutil)\b|)"
        R"(\bXcode\b|\bFinder\b|mDNSResponder|\bdefaults\s+\w|--cask\b|\bbrew\s+cask\b|)"
        R"(\bopen\s+-\w|~/"?Library\b|\$HOME/"?Library\b|(^|[\s"'=])/(Library|Applications|Users)\b)"));
    return pattern;
}

} // namespace

bool needsMacOS(const TaskRecipe& recipe) {
    return macOSOnly().match(recipe.command).hasMatch();
}

QList<TaskRecipe> runnableHereFirst(QList<TaskRecipe> recipes) {
    if (!hasMacOSPrograms())
        std::stable_partition(recipes.begin(), recipes.end(),
                              [](const TaskRecipe& recipe) { return !needsMacOS(recipe); });
    return recipes;
}

} // namespace orvale
