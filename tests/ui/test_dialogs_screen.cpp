// The program's boxes as a user sees them, in a real X window (Xvfb): every
// text must stand out from its background (WCAG contrast ratio 4.5 at least).
// The boxes are the real ones the window opens, shown modally through the
// window's dialogs; a timer reads the screen and closes each one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "support/helpers.h"
#include "ui/dialogs.h"
#include "ui/style.h"

namespace {

QString screenshot_dir()
{
    const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests"));
    dir.mkpath(QStringLiteral("screenshots/dialogs"));
    return dir.filePath(QStringLiteral("screenshots/dialogs"));
}

double channel(int c)
{
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); }

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in `area` of a screenshot: its most common colour
// is the background, and the text's own colour is the pixel that differs most
// from it (the core of a glyph; antialiased edges lie in between).
double text_contrast(const QImage& shot, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return 0;
    QRgb background = counts.begin()->first;
    for (const auto& [colour, n] : counts)
        if (n > counts[background])
            background = colour;
    double best = 1.0;
    for (const auto& [colour, n] : counts)
        best = std::max(best, contrast(colour, background));
    return best;
}

struct Reading {
    QString what;
    double ratio;
};

// Every piece of text the box shows: labels, buttons, line edits, item views.
QVector<Reading> read_texts(QWidget& box, const QImage& shot)
{
    QVector<Reading> out;
    auto area_of = [&box](QWidget* w) { return QRect(w->mapTo(&box, QPoint(0, 0)), w->size()); };
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            out.append({QStringLiteral("label « %1 »").arg(label->text().left(40)), text_contrast(shot, area_of(label))});
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().trimmed().isEmpty())
            out.append({QStringLiteral("button « %1 »").arg(button->text()), text_contrast(shot, area_of(button))});
    for (QLineEdit* edit : box.findChildren<QLineEdit*>())
        if (edit->isVisible() && !edit->text().isEmpty())
            out.append({QStringLiteral("line edit « %1 »").arg(edit->text()), text_contrast(shot, area_of(edit))});
    for (QPlainTextEdit* text : box.findChildren<QPlainTextEdit*>())
        if (text->isVisible() && !text->toPlainText().isEmpty())
            out.append({QStringLiteral("text « %1 »").arg(text->toPlainText().left(40)),
                        text_contrast(shot, area_of(text->viewport()))});
    for (QSpinBox* spin : box.findChildren<QSpinBox*>())
        if (spin->isVisible())
            out.append({QStringLiteral("spin box %1").arg(spin->value()), text_contrast(shot, area_of(spin))});
    for (QAbstractItemView* view : box.findChildren<QAbstractItemView*>())
        if (view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) > 0)
            out.append({QStringLiteral("list %1").arg(view->metaObject()->className()),
                        text_contrast(shot, area_of(view->viewport()))});
    return out;
}

class DialogScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through scripts/test.sh)";
    }

    // Opens a box with `open` (which blocks while it is modal), then reads
    // the screen once it is drawn, saves the picture and closes it.
    QVector<Reading> look_at(const QString& name, const std::function<void()>& open, QSize* box_size = nullptr)
    {
        QVector<Reading> readings;
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || seen || !box->isVisible())
                return;
            seen = true;
            // A loaded machine may take a while to map and draw the box: the
            // screen is read again until every text stands out, or for at
            // most five seconds, and the last reading counts.
            QImage shot;
            for (int attempt = 0; attempt < 20; ++attempt) {
                QTest::qWait(attempt == 0 ? 400 : 250);
                const QPoint origin = box->mapToGlobal(QPoint(0, 0));
                shot = box->screen()->grabWindow(0, origin.x(), origin.y(), box->width(), box->height()).toImage();
                readings = read_texts(*box, shot);
                if (std::all_of(readings.cbegin(), readings.cend(), [](const Reading& r) { return r.ratio >= 4.5; }))
                    break;
            }
            shot.save(screenshot_dir() + QLatin1Char('/') + name + QStringLiteral(".png"));
            if (box_size)
                *box_size = box->size();
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        });
        poll.start();
        open();
        poll.stop();
        EXPECT_TRUE(seen) << name.toStdString() << " never showed";
        return readings;
    }
};

void expect_readable(const QVector<Reading>& readings, int at_least)
{
    EXPECT_GE(readings.size(), at_least);
    for (const Reading& r : readings)
        EXPECT_GE(r.ratio, 4.5) << r.what.toStdString() << " : contrast " << r.ratio;
}

TEST_F(DialogScreenTest, WarningInformationAndQuestionBoxesAreReadable)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtDialogs dialogs(&parent);
    expect_readable(look_at(QStringLiteral("warning"),
                            [&] { dialogs.warning(QStringLiteral("Lecture"), QStringLiteral("Le fichier audio est introuvable.")); }),
                    2);
    expect_readable(look_at(QStringLiteral("information"),
                            [&] {
                                dialogs.information(QStringLiteral("Diagnostic bibliothèque"),
                                                    QStringLiteral("Total : 12\nIntrouvables : 1\nSans pochette : 3\n"
                                                                   "Sans artiste : 0\nFavoris : 2"));
                            }),
                    2);
    expect_readable(look_at(QStringLiteral("question"),
                            [&] { dialogs.question(QStringLiteral("Modèle vocal"), QStringLiteral("Télécharger le modèle ?")); }),
                    3);
}

// A box whose text is short is still wide enough for its title, which the
// window manager would cut otherwise.
TEST_F(DialogScreenTest, MessageBoxesAreWideEnoughForTheirTitle)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtDialogs dialogs(&parent);
    const QString title = QStringLiteral("Diagnostic bibliothèque");
    QSize information, question;
    look_at(QStringLiteral("information_title"),
            [&] { dialogs.information(title, QStringLiteral("Total : 12\nFavoris : 2")); }, &information);
    look_at(QStringLiteral("question_title"), [&] { dialogs.question(title, QStringLiteral("Oui ?")); }, &question);
    QFont bold = QApplication::font("QMessageBox");
    bold.setBold(true);
    // The title in bold, and the room of a title bar's icon and buttons.
    const int wanted = QFontMetrics(bold).horizontalAdvance(title) + 120;
    EXPECT_GE(information.width(), wanted);
    EXPECT_GE(question.width(), wanted);
}

TEST_F(DialogScreenTest, FolderChooserIsReadable)
{
    TempAppDir dir;
    for (const char* name : {"Albums", "Concerts", "Musique classique"})
        QDir(dir.path()).mkpath(QString::fromUtf8(name));
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtDialogs dialogs(&parent);
    // Labels, buttons, the path line and the folder list at least.
    expect_readable(look_at(QStringLiteral("folder_chooser"),
                            [&] { dialogs.choose_folder(QStringLiteral("Choisir un dossier contenant de la musique"), dir.path()); }),
                    5);
}

// The import's summary, its lines to copy, and the smart playlist editor box.
TEST_F(DialogScreenTest, ImportSummaryAndSmartPlaylistBoxesAreReadable)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtDialogs dialogs(&parent);
    QSize size;
    const QVector<Reading> summary = look_at(QStringLiteral("import_summary"), [&] {
        dialogs.report(QStringLiteral("Importer une playlist"),
                       QStringLiteral("118 titres importés, 3 introuvables.\nCes titres n'ont pas été trouvés dans la "
                                      "bibliothèque :"),
                       {QStringLiteral("D:\\Musique\\Inconnu\\01 - Perdu.mp3"), QStringLiteral("../Ailleurs/Été 85.flac"),
                        QStringLiteral("Quelqu'un - Un titre sans chemin")});
    }, &size);
    expect_readable(summary, 3);
    EXPECT_GE(size.width(), 520);
    QString name = QStringLiteral("Ma sélection");
    SmartRule rule;
    rule.conditions.append({SmartField::Genre, SmartOp::Contains, QStringLiteral("jazz"), QString()});
    rule.conditions.append({SmartField::PlayCount, SmartOp::AtMost, QStringLiteral("0"), QString()});
    expect_readable(look_at(QStringLiteral("smart_playlist_editor"),
                            [&] { dialogs.edit_smart_playlist(QStringLiteral("Nouvelle playlist intelligente"), name, rule); }),
                    4);
}

TEST_F(DialogScreenTest, LibraryFoldersBoxIsReadable)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtDialogs dialogs(&parent);
    // The intro, the three buttons and the folder list at least.
    expect_readable(look_at(QStringLiteral("library_folders"),
                            [&] {
                                dialogs.library_folders(QStringLiteral("Dossiers de la bibliothèque"),
                                                        {QStringLiteral("/home/lea/Musique"),
                                                         QStringLiteral("/media/lea/Disque externe/Albums"),
                                                         QStringLiteral("/srv/partage/Concerts live")});
                            }),
                    5);
    expect_readable(look_at(QStringLiteral("library_folders_empty"),
                            [&] { dialogs.library_folders(QStringLiteral("Dossiers de la bibliothèque"), {}); }),
                    2);
}

TEST_F(DialogScreenTest, DownloadProgressBoxIsReadable)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    expect_readable(look_at(QStringLiteral("download_progress"),
                            [&] {
                                QProgressDialog box(QStringLiteral("Téléchargement du modèle vocal…\n12 Mo reçus sur 40 Mo"),
                                                    QStringLiteral("Annuler"), 0, 1000, &parent);
                                box.setWindowTitle(QStringLiteral("Modèle vocal"));
                                box.setValue(300);
                                box.exec();
                            }),
                    2);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    test_app().setStyleSheet(STYLE);  // as start-up applies it
    return RUN_ALL_TESTS();
}
