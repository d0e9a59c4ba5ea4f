/*
 * Lays out a recipe card once, in the constructor, from a recipe that does not change afterwards.
 * Two small painted widgets, the icon tile and the command box, are private to the code here; the
 * rest of the card is assembled from shared labels, chips and a button in one column. The card
 * keeps its own copy of the recipe, and both of its signals carry that copy out, so a receiver
 * needs no lookup. The static helpers need no card: they work from a recipe or an icon name, and
 * those that make a widget hand it to the given parent.
 */
#include "views/widgets/recipe_card.h"

#include "data/recipe_platform.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/chip.h"
#include "views/widgets/cron_input_field.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvale {

namespace {

// A glyph on a rounded square of the primary colour at low opacity.
class IconTile : public QWidget {
public:
    IconTile(const QString& ligature, int size, QWidget* parent)
        : QWidget(parent)
        , m_ligature(ligature) {
        setFixedSize(size, size);
        // Mouse events fall through to the widget beneath, so a click on the icon still counts as
        // a click on the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The scheme is read at each paint rather than stored, so a repaint is enough to pick up
        // new colours.
        const ColorScheme& s = Theme::scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(s.primary, 0.15));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // Three fifths of the tile, in whole pixels: a tile of 36 gets a glyph of 36 * 3 / 5 = 21,
        // drawn at offset (36 - 21) / 2 = 7, which leaves 8 on the far side.
        const int glyph = width() * 3 / 5;
        painter.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2,
                           Theme::icon(m_ligature, glyph, s.primary));
    }

private:
    QString m_ligature;
};

// The command on a faint box, green, in the monospace face.
class CommandBox : public QWidget {
public:
    CommandBox(const QString& command, int maxLines, QWidget* parent)
        : QWidget(parent) {
        // The layout's margins keep the text 8 pixels from the sides and 6 from the top and bottom
        // of the box painted behind it.
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        auto* text = new ElidedLabel(command, maxLines, this);
        text->setObjectName(QStringLiteral("command"));
        QFont mono = Theme::monospaceFont();
        mono.setPixelSize(11);
        text->setFont(mono);
        text->setColor(Theme::successColor());
        row->addWidget(text);
        // Fixed vertically, so the box stays as tall as its text asks and spare height in the card
        // goes to the column's stretch instead.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::scheme().surfaceContainerHighest);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

QLabel* smallLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

} // namespace

RecipeCard::RecipeCard(const TaskRecipe& recipe, QWidget* parent)
    : Card(parent)
    , m_recipe(recipe) {
    setObjectName(QStringLiteral("recipeCard"));
    setClickable(true);
    setAccessibleName(recipe.name);
    setToolTip(recipe.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconTile(recipe, 36, this));
    auto* name = new ElidedLabel(recipe.name, 1, this);
    name->setObjectName(QStringLiteral("recipeName"));
    QFont bold = Theme::uiFont();
    bold.setPixelSize(15);
    bold.setBold(true);
    name->setFont(bold);
    // Pinned to one line of the bold font, measured from that same font; a change of size above
    // carries over by itself.
    name->setFixedHeight(QFontMetrics(bold).lineSpacing());
    header->addWidget(name, 1);
    // The mark is null for a recipe that does not need macOS, and then the name has the rest of
    // the header to itself.
    if (Chip* mark = macOSMark(recipe, this))
        header->addWidget(mark);
    column->addLayout(header);

    auto* description = new ElidedLabel(recipe.description, 3, this);
    description->setObjectName(QStringLiteral("description"));
    QFont body = Theme::uiFont();
    body.setPixelSize(12);
    description->setFont(body);
    description->setColor(Theme::scheme().onSurfaceVariant);
    column->addWidget(description);

    auto* schedule = new QHBoxLayout;
    schedule->setSpacing(4);
    auto* clock = new QLabel(this);
    clock->setPixmap(Theme::icon(QStringLiteral("schedule"), 14, Theme::scheme().onSurfaceVariant));
    schedule->addWidget(clock);
    auto* recommended = smallLabel(recommendedText(recipe), this);
    recommended->setObjectName(QStringLiteral("recommended"));
    schedule->addWidget(recommended, 1);
    column->addLayout(schedule);

    column->addWidget(new CommandBox(recipe.command, 2, this));

    auto* tags = new QHBoxLayout;
    tags->setSpacing(4);
    for (const QString& tag : recipe.tags) {
        auto* chip = new Chip(tag, {}, this);
        chip->setCompact(true);
        tags->addWidget(chip);
    }
    // Takes the leftover width, so the chips keep their size and sit at the left; a recipe without
    // tags leaves just this stretch.
    tags->addStretch(1);
    column->addLayout(tags);
    // Pushes the button to the bottom edge, so cards of equal height line up their buttons however
    // long their descriptions are.
    column->addStretch(1);

    m_use = new MaterialButton(QStringLiteral("このレシピを使う"), MaterialButton::Variant::Tonal, this);
    m_use->setObjectName(QStringLiteral("useRecipeButton"));
    m_use->setIconName(QStringLiteral("add_task"));
    m_use->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lambda reads m_recipe through the card, not the constructor's reference, which may no
    // longer be valid when the click comes.
    connect(m_use, &QAbstractButton::clicked, this, [this] { emit useRequested(m_recipe); });
    column->addWidget(m_use);
    connect(this, &Card::clicked, this, [this] { emit detailsRequested(m_recipe); });
}

QString RecipeCard::recommendedText(const TaskRecipe& recipe) {
    return QStringLiteral("推奨: ") + SimpleCronConfig::toReadableCron(recipe.cronExpression);
}

QString RecipeCard::iconLigature(const QString& icon) {
    QString ligature = icon;
    // The suffix has 8 characters, hence chop(8): "alarm_rounded" becomes "alarm". A name without
    // the suffix passes through unchanged.
    if (ligature.endsWith(QStringLiteral("_rounded")))
        ligature.chop(8);
    return ligature;
}

Chip* RecipeCard::macOSMark(const TaskRecipe& recipe, QWidget* parent) {
    if (!needsMacOS(recipe))
        return nullptr;
    auto* mark = new Chip(QStringLiteral("macOS"), QStringLiteral("laptop_mac"), parent);
    mark->setObjectName(QStringLiteral("macOSMark"));
    mark->setCompact(true);
    mark->setAccessibleName(QStringLiteral("macOS専用"));
    mark->setToolTip(QStringLiteral("このコマンドは macOS でのみ動きます"));
    return mark;
}

QWidget* RecipeCard::iconTile(const TaskRecipe& recipe, int size, QWidget* parent) {
    return new IconTile(iconLigature(recipe.icon), size, parent);
}

} // namespace orvale
