// Texts too long for their room: cut with « … » at their last line, never in
// the middle of a phrase that French keeps together, and whole in the tooltip.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QVBoxLayout>

#include "library/store/track_store.h"
#include "support/helpers.h"
#include "ui/elided_label.h"
#include "ui/track_card.h"

namespace {

// Tests the cutting of long texts at three levels: elide_lines on plain strings, an ElidedLabel in
// a laid-out window, and the labels of a TrackCard. The first group measures with test_font, the
// same font it hands to elide_lines, so a width computed by advance follows whatever font the
// machine has. The label tests read their results only after the widget is shown and processEvents
// has run, since the room for the text comes from the layout. Each test calls test_app before it
// touches a font or a widget.
const QChar ELLIPSIS(0x2026);

QFont test_font()
{
    // A copy of the application's font, so fixing its size here leaves the application's own font
    // alone.
    QFont font = test_app().font();
    font.setPointSizeF(10);
    return font;
}

int advance(const QString& text) { return QFontMetrics(test_font()).horizontalAdvance(text); }

TEST(ElideLines, CutsWithAnEllipsisOnlyWhatDoesNotFit)
{
    test_app();
    const QString long_line = QStringLiteral("Alcachofa Soft • Drascula: The Vampire Strikes Back");
    const QString path_line = QStringLiteral("Scan 12/154 : /musique/jeux/drascula/disque 2/29 - final.ogg");
    const struct {
        const char* name;
        QString text;
        int width;
        int max_lines;
        Qt::TextElideMode mode;
        // The expected total over all paragraphs, while max_lines limits each paragraph: "Band •
        // Record\n3 lecture(s) • normal" with max_lines 1 must give 2 lines.
        int lines;
        bool elided;
    } cases[] = {
        {"fits", QStringLiteral("Prêt."), 200, 1, Qt::ElideRight, 1, false},
        {"one line, cut at its end", long_line, 150, 1, Qt::ElideRight, 1, true},
        {"one line, cut in its middle", path_line, 180, 1, Qt::ElideMiddle, 1, true},
        {"wraps onto two lines, then cut", long_line + QStringLiteral(" • 1987 • Aventure"), 140, 2, Qt::ElideRight, 2,
         true},
        {"wraps and fits", long_line, advance(long_line) * 2 / 3, 2, Qt::ElideRight, 2, false},
        {"each paragraph its own lines", QStringLiteral("Band • Record\n3 lecture(s) • normal"), 300, 1,
         Qt::ElideRight, 2, false},
        {"a word longer than the line", QStringLiteral("Supercalifragilisticexpialidocious"), 60, 2, Qt::ElideRight, 2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = elide_lines(c.text, test_font(), c.width, c.max_lines, c.mode);
        // The lines are joined with | in the message so that a failure shows where each break
        // fell. A wrong count ends the whole test, and the cases after it don't run.
        ASSERT_EQ(lines.size(), c.lines) << lines.join(QLatin1Char('|')).toStdString();
        for (const QString& line : lines)
            EXPECT_LE(advance(line), c.width) << line.toStdString();
        const QString shown = lines.join(QLatin1Char(' '));
        // Looked for anywhere in the text, not just at its end, because ElideMiddle puts the
        // ellipsis inside the line.
        EXPECT_EQ(shown.contains(ELLIPSIS), c.elided) << shown.toStdString();
        if (!c.elided) {  // every word is there, only the breaks differ
            // Both sides are brought to plain single spaces, as the returned lines may hold
            // no-break spaces (U+00A0) and the source text may hold line breaks.
            EXPECT_EQ(QString(shown).replace(QChar(0x00A0), QLatin1Char(' ')).simplified(),
                      QString(c.text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified());
        }
    }
    // Cut in the middle, the line keeps both ends: where it starts and the file.
    const QString middle = elide_lines(path_line, test_font(), 180, 1, Qt::ElideMiddle).first();
    EXPECT_TRUE(middle.startsWith(QStringLiteral("Scan"))) << middle.toStdString();
    EXPECT_TRUE(middle.endsWith(QStringLiteral(".ogg"))) << middle.toStdString();
    // Wrapped lines break between words.
    const QStringList wrapped = elide_lines(long_line, test_font(), advance(long_line) * 2 / 3, 2);
    // The added space is what proves the break fell between words: after a cut inside "Vampire",
    // the next character of long_line would be a letter.
    EXPECT_TRUE(long_line.startsWith(wrapped.first() + QLatin1Char(' '))) << wrapped.first().toStdString();
}

TEST(ElideLines, ANumberStaysWithItsWordAndAColonWithWhatPrecedesIt)
{
    test_app();
    const QString text = QStringLiteral("Analyse du volume terminée : 154 titre(s).");
    // Widths where a plain wrap would leave "154" or ":" at a line's end.
    for (const QString& head : {QStringLiteral("Analyse du volume terminée : 154"),
                                QStringLiteral("Analyse du volume terminée :"),
                                QStringLiteral("Analyse du volume terminée")}) {
        SCOPED_TRACE(head.toStdString());
        // Two pixels more than the head needs, so a wrap that fills each line would stop right
        // after it. With the first head that line would end in "154" and leave "titre(s)." alone
        // on the next.
        const QStringList lines = elide_lines(text, test_font(), advance(head) + 2, 3);
        // Without a second line there would be no break to check, and the loop below would pass
        // without testing anything.
        ASSERT_GE(lines.size(), 2);
        // Starts at 1 to look at each break from both sides: the end of the line before it and the
        // start of the line after it.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            EXPECT_FALSE(lines[i - 1].back().isDigit()) << lines.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(lines[i].startsWith(QLatin1Char(':'))) << lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST(ElidedLabel, ShowsWhatFitsAndKeepsTheWholeTextInItsTooltip)
{
    test_app();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new ElidedLabel;
    label->set_lines(2, 2);
    layout->addWidget(label);
    const QString text = QStringLiteral("Bibliothèque à jour : 154 ajouté(s), 12 mis à jour, 3 introuvable(s) · "
                                        "Analyse du volume terminée : 154 titre(s).");
    label->setText(text);
    window.resize(220, 80);
    window.show();
    // Lets the pending show, resize and layout events run, so the label has its real width before
    // it is read.
    test_app().processEvents();
    // Taken while the long text fills both lines, to compare with the height under a short text
    // further down.
    const int height = label->height();

    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(label->elided());
    EXPECT_TRUE(label->shown_text().endsWith(ELLIPSIS)) << label->shown_text().toStdString();
    // One line break means exactly two lines shown.
    EXPECT_EQ(label->shown_text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(label->toolTip(), text);

    // A short text keeps the height of two lines, and has no tooltip.
    label->setText(QStringLiteral("Prêt."));
    test_app().processEvents();
    EXPECT_FALSE(label->elided());
    EXPECT_EQ(label->shown_text(), QStringLiteral("Prêt."));
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_EQ(label->height(), height);

    // Room enough: the whole text again.
    label->setText(text);
    // The long text was set again while the window was still 220 wide, so the widening alone has
    // to bring the whole text back and clear the tooltip.
    window.resize(2000, 80);
    test_app().processEvents();
    EXPECT_FALSE(label->elided());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST(ElidedLabel, ACardCutsItsLongTextsInBothLayouts)
{
    test_app();
    TrackRow row;
    row.id = 1;
    row.path = QStringLiteral("/m/x.ogg");
    row.title = QStringLiteral("Drascula: The Vampire Strikes Back, Original Soundtrack, Remastered Edition");
    row.artist = QStringLiteral("Alcachofa Soft");
    row.album = QStringLiteral("Drascula: The Vampire Strikes Back (Complete Recordings, Disc 2)");
    row.year = QStringLiteral("1990");
    row.genre = QStringLiteral("Bande originale de jeu vidéo");
    row.duration = 1740;
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        TrackCard card(row);
        card.set_compact(compact);
        // Narrow enough that the title and the artist line can't fit in either layout, so both
        // passes of the loop exercise the cut.
        card.setFixedWidth(235);
        card.show();
        test_app().processEvents();
        for (ElidedLabel* label : {card.title_label, card.artist_label}) {
            EXPECT_TRUE(label->elided()) << label->shown_text().toStdString();
            EXPECT_TRUE(label->shown_text().endsWith(ELLIPSIS)) << label->shown_text().toStdString();
            EXPECT_EQ(label->toolTip(), label->text());
            // Measured with the label's own font, not test_font, and against contentsRect, which
            // leaves out the label's margins.
            for (const QString& line : label->shown_text().split(QLatin1Char('\n')))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
        }
        // The artist label carries the artist and the album together, and text() still returns
        // them uncut.
        EXPECT_EQ(card.artist_label->text(), QStringLiteral("Alcachofa Soft • ") + row.album);
        // One line of details, cut in its middle: the year and the play count stay.
        const QString details = card.detail_label->shown_text().replace(QChar(0x00A0), QLatin1Char(' '));
        EXPECT_TRUE(card.detail_label->elided());
        EXPECT_FALSE(details.contains(QLatin1Char('\n')));
        EXPECT_TRUE(details.startsWith(QStringLiteral("1990"))) << details.toStdString();
        // The row sets no play count, so the card is expected to show 0.
        EXPECT_TRUE(details.endsWith(QStringLiteral("0 lecture(s)"))) << details.toStdString();
    }
}

}  // namespace
