#pragma once
// A label that never takes more room than it is given: a text too long for
// its lines ends with « … » (or loses its middle), and the whole text goes in
// the tooltip. Its height can be kept to a fixed number of lines, so that
// what lies below it stays in place whatever it shows.
#include <QLabel>
#include <QStringList>

// The lines `text` takes at `width` px in `font`: each paragraph (split at
// '\n') wraps at word boundaries onto at most `max_lines` lines, and one that
// needs more ends its last line with « … ». With one line per paragraph,
// `mode` says where the cut falls. Spaces that French typography keeps
// unbroken (before « : ; ! ? » and », after «, between a number and its word
// or around the « / » of "12 / 40") do not break.
QStringList elide_lines(const QString& text, const QFont& font, int width, int max_lines,
                        Qt::TextElideMode mode = Qt::ElideRight);

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // These hide QLabel's on purpose: the whole text goes in and comes out;
    // QLabel itself holds what is shown (shown_text).
    void setText(const QString& text);
    QString text() const { return full_text_; }
    QString shown_text() const { return QLabel::text(); }
    bool elided() const { return elided_; }

    // Lines each paragraph may wrap onto (1: none), and the lines of height
    // kept whatever the text (0: as many as the text takes).
    void set_lines(int max_lines_per_paragraph, int reserved_lines = 0);
    void set_elide_mode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _refit();
    QSize _extra() const;  // frame, padding and margin around the text
    int _lines_height(int lines) const;

    QString full_text_;
    int max_lines_ = 1;
    int reserved_lines_ = 0;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    bool elided_ = false;
};
