/*
 * Builds CommitMessageDiffView from commit subjects and checks two things: the title and rows
 * parsed out of the subject, and the labels that display them. Labels are looked up by object
 * name, and their rich text is searched for fragments of markup. The marking test depends on the
 * application-wide theme, so it sets the dark scheme first, switches to light and finishes on dark
 * again.
 */
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/commit_message_diff_view.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

using Rows = QList<CommitMessageDiffView::_DiffRowData>;

// The row number indexes the labels sharing this name in the order findChildren returns them, so
// that order has to follow the rows. The row must exist, as at() does not accept an index out of
// range.
QString cell(const CommitMessageDiffView& view, const char* name, int row) {
    return view.findChildren<QLabel*>(QString::fromLatin1(name)).at(row)->text();
}

} // namespace

TEST(CommitMessageDiffViewTest, subjectsAreReadBackIntoATitleAndRows) {
    struct Case {
        const char16_t* subject;
        const char16_t* title;
        // A row holds the field name, the value before and the value after. A loose entry without
        // an arrow fills just the middle one, as the last row of the loose case shows.
        Rows rows;
    };
    const QString longBody = QString(260, u'あ');
    const Case cases[] = {
        {u"Auto-commit: グローバル設定の更新", u"グローバル設定の更新", {}},
        {u"Initial commit", u"Initial commit", {}},
        {u"Auto-commit: タスク更新: 日次バックアップ (コマンド: \"ls\" -> \"ls -la\", Cron式: \"0 9 * * *\" -> \"0 10 * * *\")",
         u"タスク更新: 日次バックアップ",
         {{QStringLiteral("コマンド"), QStringLiteral("ls"), QStringLiteral("ls -la")},
          {QStringLiteral("Cron式"), QStringLiteral("0 9 * * *"), QStringLiteral("0 10 * * *")}}},
        // a list cut at the length limit keeps its complete rows and drops the cut one
        {u"Auto-commit: タスク更新: A (名前: \"A\" -> \"B\", コマンド: \"echo 1\" -> \"echo 2 ...)",
         u"タスク更新: A",
         {{QStringLiteral("名前"), QStringLiteral("A"), QStringLiteral("B")}}},
        // the loose form: no quoted pairs
        {u"Auto-commit: タスク更新: A (有効状態: true -> false, 環境変数キー)", u"タスク更新: A",
         {{QStringLiteral("有効状態"), QStringLiteral("true"), QStringLiteral("false")},
          {QString(), QStringLiteral("環境変数キー"), QString()}}},
        {u"Auto-commit: タスク作成: 日次 ()", u"タスク作成: 日次 ()", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.subject).toStdString());
        const CommitMessageDiffView view(QString::fromUtf16(c.subject));
        EXPECT_EQ(view.title(), QString::fromUtf16(c.title));
        EXPECT_EQ(view.rows(), c.rows);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("diffTitle"))->text(), QString::fromUtf16(c.title));
        // The table widget is created only when there are rows, so a subject without a change list
        // shows its title alone.
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("diffTable")) != nullptr, !c.rows.isEmpty());
    }
}

TEST(CommitMessageDiffViewTest, longTextFieldsMarkWhatWasRemovedAndAddedOthersShowPlainly) {
    // The expected rgba values below belong to the dark scheme, so it has to be applied before the
    // view is built.
    Theme::apply(*qApp, colorSchemeFor(true));
    const CommitMessageDiffView view(QStringLiteral(
        "Auto-commit: タスク更新: A (コマンド: \"ls\" -> \"ls -la\", Cron式: \"0 9 * * *\" -> \"0 10 * * *\", "
        "作業ディレクトリ: \"\" -> \"/tmp\")"));
    // コマンド: the before cell is all normal, the after cell marks " -la" as added (bold, green)
    EXPECT_FALSE(cell(view, "diffBefore", 0).contains(QStringLiteral("<span style=\"color:")));
    const QString after = cell(view, "diffAfter", 0);
    // The unchanged "ls" must sit directly before the span: going from "ls" to "ls -la" marks the
    // suffix " -la" and nothing else.
    EXPECT_TRUE(after.contains(QStringLiteral("ls<span style=\"color:rgba(74,222,128,1.00);"
                                              "background-color:rgba(6,78,59,0.30);font-weight:bold;\"> -la</span>")))
        << after.toStdString();
    // The command's value is set in the theme's monospace family.
    EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("diffAfter")).at(0)->font().family(),
              Theme::monospaceFont().family());
    // Cron式 is not marked even though it changed
    EXPECT_FALSE(cell(view, "diffAfter", 1).contains(QStringLiteral("font-weight:bold")));
    EXPECT_TRUE(cell(view, "diffAfter", 1).contains(QStringLiteral("0 10 * * *")));
    // an empty side reads （空）
    EXPECT_TRUE(cell(view, "diffBefore", 2).contains(QStringLiteral("（空）")));
    EXPECT_TRUE(cell(view, "diffAfter", 2).contains(QStringLiteral("/tmp")));

    // The light theme's marking colours replace the dark ones.
    Theme::apply(*qApp, colorSchemeFor(false));
    // Pending events run before the label is read again, so that a text update queued by the theme
    // change is included.
    QApplication::processEvents();
    EXPECT_TRUE(cell(view, "diffAfter", 0).contains(QStringLiteral("color:rgba(6,95,70,1.00)")));
    Theme::apply(*qApp, colorSchemeFor(true));
}

TEST(CommitMessageDiffViewTest, markupInAValueIsShownAsText) {
    const CommitMessageDiffView view(
        QStringLiteral("Auto-commit: タスク更新: A (コマンド: \"echo <b>hi</b>\" -> \"echo <i>&amp;</i>\")"));
    for (const char* side : {"diffBefore", "diffAfter"}) {
        const QString html = cell(view, side, 0);
        // Looking for the escaped bracket alone works even where a marking span splits the rest of
        // a tag.
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;"))) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<b>")) || html.contains(QStringLiteral("<i>")));
    }
    // The value already contains "&amp;" as literal text, so escaping its ampersand gives
    // "&amp;amp;". A single "&amp;" would be displayed as a bare ampersand and misstate the
    // command.
    EXPECT_TRUE(cell(view, "diffAfter", 0).contains(QStringLiteral("&amp;amp;")));
}
