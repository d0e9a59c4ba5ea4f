#include "data/recipe_platform.h"

#include "platform/platform_factory.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

namespace orvale {

namespace {

// Programs and names that exist on macOS alone, as whole words.
constexpr std::array<QStringView, 29> kMacOSWords{
    u"xcodebuild",      u"xcrun",  u"xcode-select", u"osascript",    u"pmset",    u"mdfind",
    u"mdutil",          u"say",    u"dscacheutil",  u"plutil",       u"diskutil", u"launchctl",
    u"softwareupdate",  u"tmutil", u"caffeinate",   u"networksetup", u"scutil",   u"sw_vers",
    u"system_profiler", u"pbcopy", u"pbpaste",      u"sips",         u"qlmanage", u"hdiutil",
    u"ditto",           u"spctl",  u"csrutil",      u"Xcode",        u"Finder"};
constexpr std::array<QStringView, 3> kMacOSFolders{u"Library", u"Applications", u"Users"};

bool isWordCharacter(QChar c) {
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_');
}

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Where the commands are read as a shell's words: the ASCII letters, digits and underscore make words.
class CommandText {
public:
    explicit CommandText(QStringView text)
        : m_text(text) {}

    bool wordCharacterAt(qsizetype i) const {
        return i >= 0 && i < m_text.size() && isWordCharacter(m_text[i]);
    }
    bool boundaryAt(qsizetype i) const { return wordCharacterAt(i - 1) != wordCharacterAt(i); }
    bool has(qsizetype i, QStringView part) const { return m_text.sliced(i).startsWith(part); }

    // The word at i, with a word boundary on either side.
    bool wordAt(qsizetype i, QStringView word) const {
        return has(i, word) && boundaryAt(i) && boundaryAt(i + word.size());
    }
    // Past the spaces at i, when there is one at least.
    std::optional<qsizetype> afterSpaces(qsizetype i) const {
        const qsizetype start = i;
        while (i < m_text.size() && isSpace(m_text[i]))
            ++i;
        return i > start ? std::optional(i) : std::nullopt;
    }
    // word, spaces, then what follows.
    std::optional<qsizetype> afterWordAndSpaces(qsizetype i, QStringView word) const {
        if (!wordAt(i, word))
            return std::nullopt;
        return afterSpaces(i + word.size());
    }
    // ~/Library or $HOME/Library, the folder in quotes or not.
    bool homeLibraryAt(qsizetype i) const {
        for (const QStringView home : {QStringView(u"~/"), QStringView(u"$HOME/")}) {
            if (!has(i, home))
                continue;
            qsizetype at = i + home.size();
            if (at < m_text.size() && m_text[at] == u'"')
                ++at;
            if (has(at, u"Library") && boundaryAt(at + 7))
                return true;
        }
        return false;
    }
    // /Library, /Applications or /Users at the start of a word or value.
    bool systemFolderAt(qsizetype i) const {
        if (m_text[i] != u'/')
            return false;
        if (i > 0 && !isSpace(m_text[i - 1]) && m_text[i - 1] != u'"' && m_text[i - 1] != u'\'' &&
            m_text[i - 1] != u'=')
            return false;
        return std::any_of(kMacOSFolders.begin(), kMacOSFolders.end(), [&](QStringView folder) {
            return has(i + 1, folder) && boundaryAt(i + 1 + folder.size());
        });
    }

    bool macOSAt(qsizetype i) const {
        if (std::any_of(kMacOSWords.begin(), kMacOSWords.end(),
                        [&](QStringView word) { return wordAt(i, word); }))
            return true;
        if (has(i, u"mDNSResponder") || (has(i, u"--cask") && boundaryAt(i + 6)))
            return true;
        if (const auto next = afterWordAndSpaces(i, u"defaults"); next && wordCharacterAt(*next))
            return true; // defaults read|write|export ...
        if (const auto next = afterWordAndSpaces(i, u"brew"); next && wordAt(*next, u"cask"))
            return true;
        if (const auto next = afterWordAndSpaces(i, u"open");
            next && has(*next, u"-") && wordCharacterAt(*next + 1))
            return true; // open -a, open -b ...
        return homeLibraryAt(i) || systemFolderAt(i);
    }

private:
    QStringView m_text;
};

} // namespace

bool needsMacOS(const TaskRecipe& recipe) {
    const CommandText command(recipe.command);
    for (qsizetype i = 0; i < recipe.command.size(); ++i)
        if (command.macOSAt(i))
            return true;
    return false;
}

QList<TaskRecipe> runnableHereFirst(QList<TaskRecipe> recipes) {
    if (!hasMacOSPrograms())
        std::stable_partition(recipes.begin(), recipes.end(),
                              [](const TaskRecipe& recipe) { return !needsMacOS(recipe); });
    return recipes;
}

} // namespace orvale
