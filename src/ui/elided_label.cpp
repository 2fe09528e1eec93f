/*
 * Wraps and cuts text itself, then gives `QLabel` finished lines to show. `full_text_` keeps the
 * whole text, and `_refit` derives the shown lines, `elided_` and the tooltip from it whenever the
 * text, line limits, cut mode, size or font change. The size methods also measure `full_text_`,
 * not the shown text, so a cut label still asks for the room its whole text wants. `_fit` does the
 * line breaking for the label, for its height and for `elide_lines`.
 */
#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>

namespace {

const QChar NO_BREAK(0x00A0);

// Swaps one character for another, so the length stays the same, but the resulting lines may hold
// U+00A0 where the original has a plain space.
QString _keep_together(QString text)
{
    // Lookarounds make each pattern match the space alone, leaving its neighbours in place. In "12
    // / 40" the third pattern takes the space after 12 and the fourth the one before 40.
    static const QRegularExpression spaces[] = {
        QRegularExpression(QStringLiteral(" (?=[:;!?»])")),
        QRegularExpression(QStringLiteral("(?<=«) ")),
        QRegularExpression(QStringLiteral("(?<=\\d) (?=[\\p{L}(/])")),
        QRegularExpression(QStringLiteral("(?<=/) (?=\\d)")),
    };
    for (const QRegularExpression& space : spaces)
        text.replace(space, QString(NO_BREAK));
    return text;
}

// A wrapped line includes the spaces it broke at; they are dropped so they do not count when the
// line is aligned. No-break spaces stay.
QString _trim_end(QString line)
{
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

// Lines of all paragraphs in one flat list; `elided` is set as soon as one paragraph is cut.
struct _Fit {
    QStringList lines;
    bool elided = false;
};

_Fit _fit(const QString& text, const QFont& font, int width, int max_lines, Qt::TextElideMode mode)
{
    _Fit fit;
    const QStringList paragraphs = _keep_together(text).split(QLatin1Char('\n'));
    // Without a usable width nothing is wrapped or cut: each paragraph is one line. `_refit`
    // passes 0 on purpose to get this.
    if (width <= 0) {
        fit.lines = paragraphs;
        return fit;
    }
    const QFontMetrics metrics(font);
    // A limit of 0 would never equal `taken` + 1 below, and the text would wrap without end.
    max_lines = std::max(1, max_lines);
    for (const QString& paragraph : paragraphs) {
        // Keeps a blank line between paragraphs as a line of its own.
        if (paragraph.isEmpty()) {
            fit.lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // A single word wider than the label is broken inside rather than running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int taken = 0;; ++taken) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The line has no extent until it is given a width, so `textLength` is read only after
            // this.
            line.setLineWidth(width);
            if (taken == max_lines - 1) {
                // The last line this paragraph may have: all that is left,
                // cut when it does not fit.
                const QString rest = paragraph.mid(line.textStart());
                // With a limit of 2, the first line wraps normally and the second receives
                // everything left, cut at its end. `mode` counts only when the limit is 1.
                const QString shown = metrics.elidedText(rest, max_lines == 1 ? mode : Qt::ElideRight, width);
                fit.elided |= shown != rest;
                fit.lines << shown;
                break;
            }
            fit.lines << _trim_end(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return fit;
}

}  // namespace

QStringList elide_lines(const QString& text, const QFont& font, int width, int max_lines, Qt::TextElideMode mode)
{
    return _fit(text, font, width, max_lines, mode).lines;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Otherwise `QLabel` could take text that looks like markup for rich text, and it would no
    // longer match the widths measured here.
    setTextFormat(Qt::PlainText);
    QLabel::setWordWrap(false);  // the lines are made here
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    full_text_ = text;
    _refit();
    updateGeometry();
}

void ElidedLabel::set_lines(int max_lines_per_paragraph, int reserved_lines)
{
    max_lines_ = std::max(1, max_lines_per_paragraph);
    reserved_lines_ = std::max(0, reserved_lines);
    // Kept lines stay at the top, so a short text does not move down.
    if (reserved_lines_ > 0)
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _refit();
    updateGeometry();
}

// The mode moves the cut but not the number of lines, so the layout need not be asked again.
void ElidedLabel::set_elide_mode(Qt::TextElideMode mode)
{
    mode_ = mode;
    _refit();
}

// For a label 200 px wide with 180 px of contents and a margin of 4, the extra width is 20 + 8 =
// 28.
QSize ElidedLabel::_extra() const
{
    const QRect inside = contentsRect();
    return QSize(width() - inside.width() + 2 * margin(), height() - inside.height() + 2 * margin());
}

// Only the gaps between lines add leading: with a height of 16 and a spacing of 18, three lines
// take 16 + 2 * 18 = 52.
int ElidedLabel::_lines_height(int lines) const
{
    const QFontMetrics metrics(font());
    return metrics.height() + (std::max(1, lines) - 1) * metrics.lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& paragraph : _keep_together(full_text_).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    // A text that may wrap asks for a reasonable line, not all of it on one.
    if (max_lines_ > 1)
        widest = std::min(widest, 40 * metrics.averageCharWidth());
    const int w = widest + _extra().width();
    // When the text may wrap freely, the height is worked out for this very width, so the two
    // hints agree.
    return QSize(w, hasHeightForWidth() ? heightForWidth(w) : minimumSizeHint().height());
}

// Room for three ellipses is enough in width, which lets a layout squeeze the label. Freely
// wrapping text counts one line here, as `heightForWidth` gives the real height.
QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize extra = _extra();
    int lines = reserved_lines_;
    if (lines == 0 && !hasHeightForWidth())
        lines = static_cast<int>(_keep_together(full_text_).split(QLatin1Char('\n')).size());
    return QSize(3 * metrics.horizontalAdvance(QStringLiteral("…")) + extra.width(),
                 _lines_height(std::max(1, lines)) + extra.height());
}

bool ElidedLabel::hasHeightForWidth() const { return reserved_lines_ == 0 && max_lines_ > 1; }

int ElidedLabel::heightForWidth(int width) const
{
    const QSize extra = _extra();
    if (reserved_lines_ > 0)
        return _lines_height(reserved_lines_) + extra.height();
    // Takes off the same extra as `_refit` does, so the lines counted are those that will be shown
    // at this width.
    const int lines =
        static_cast<int>(_fit(full_text_, font(), width - extra.width(), max_lines_, mode_).lines.size());
    return _lines_height(lines) + extra.height();
}

void ElidedLabel::_refit()
{
    const int room = contentsRect().width() - 2 * margin();
    // Until it is resized or shown, a widget reports a default size; cutting to that would elide
    // text for no reason.
    const _Fit fit = _fit(full_text_, font(), testAttribute(Qt::WA_Resized) || isVisible() ? room : 0, max_lines_, mode_);
    // The qualified call matters: this class's own `setText` would overwrite `full_text_` with the
    // cut text and call back here.
    QLabel::setText(fit.lines.join(QLatin1Char('\n')));
    elided_ = fit.elided;
    setToolTip(elided_ ? full_text_ : QString());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _refit();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // These change the text's widths or the room around it without a resize, so both the lines and
    // the size hints are renewed, after the base class has handled the event.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange) {
        _refit();
        updateGeometry();
    }
}
