/*
 * Drives a real main window, built over a temporary application directory, and checks its texts,
 * navigation, voice shutdown, database errors and loudness display. The fixture gives each test a
 * fresh window whose dialogs are replaced by recorders, and counts the tracks_loaded signals that
 * arrive once set-up is done. Tests act through clicks, key presses, direct calls or emitted
 * signals, then read back widget texts and playback state. Where a test writes rows straight to
 * the database, it commits them and reloads the catalogue before it expects the list to show them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <sqlite3.h>

#include <QDir>

#include "library/loudness/loudness_store.h"
#include "ui/track_text.h"
#include "voice/model_download.h"
#include "voice/stand_in_recognizer.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/vu_meter.h"

namespace {
class MainWindowTest : public ::testing::Test {
protected:
    // test_app() comes first because Qt needs its application object before the first widget is
    // built.
    void SetUp() override
    {
        test_app();
        window = make_main_window(dir.context());
        auto recording = std::make_unique<RecordingDialogs>();
        // The pointer is copied out before the move: afterwards `recording` is null, while `shown`
        // still shares the list the dialogs write to.
        shown = recording->shown;
        window->set_dialogs(std::move(recording));
        // Connected after construction, so signals sent while the window is being built do not
        // count and `rebuilds` starts each test at 0. A test that replaces the window loses this
        // connection.
        QObject::connect(window.get(), &VeloraMusicRizad::tracks_loaded, [this] { ++rebuilds; });
    }

    // Returns nullptr for a key that no button carries, so callers keep to the keys listed in the
    // layout test below.
    QPushButton* nav(const QString& key)
    {
        for (const auto& [k, b] : window->nav_buttons)
            if (k == key)
                return b;
        return nullptr;
    }

    // The highlight is the object name the style sheet selects on. Returning a list lets one
    // comparison with a single key also fail when two buttons are lit, or none.
    QStringList active_nav()
    {
        QStringList out;
        for (const auto& [k, b] : window->nav_buttons)
            if (b->objectName() == QLatin1String("NavActive"))
                out << k;
        return out;
    }

    // Declared before `window`: members are destroyed in reverse order, so the window goes while
    // its directory still exists.
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
    int rebuilds = 0;
};
}  // namespace

TEST_F(MainWindowTest, BuildsTheWholeLayoutWithItsTexts)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VELORA • Music Rizad V2.2 Audio Master Visual"));
    EXPECT_EQ(window->size(), QSize(1440, 860));
    EXPECT_EQ(window->search->placeholderText(), QStringLiteral("Rechercher titre, artiste, album..."));
    EXPECT_EQ(window->scan_btn->objectName(), QStringLiteral("Primary"));
    EXPECT_EQ(window->play_all_btn->text(), QStringLiteral("Tout lire"));
    EXPECT_EQ(window->play_all_btn->objectName(), QStringLiteral("Gold"));
    EXPECT_TRUE(window->voice_top_btn->toolTip().contains(QStringLiteral("Dites « Velora » puis une commande :")));
    EXPECT_EQ(window->voice_button->toolTip(), window->voice_top_btn->toolTip());

    // Joining text and key as "text=key" lets one comparison check the label, the filter key
    // behind it and the order of the buttons.
    QStringList nav_texts;
    for (const auto& [key, button] : window->nav_buttons)
        nav_texts << button->text() + QLatin1Char('=') + key;
    EXPECT_EQ(nav_texts, (QStringList{"🏠  Accueil=all", "▶  Récents=recent", "♥  Favoris=favorites",
                                      "🕒  Jamais lus=never", "💿  Albums=albums", "🎤  Artistes=artists",
                                      "🎸  Genres=genres", "📁  Dossiers=folders"}));

    EXPECT_EQ(window->diag_btn->toolTip(), QStringLiteral("Diagnostic bibliothèque"));
    EXPECT_EQ(window->install_btn->objectName(), QStringLiteral("SideIconPrimary"));
    EXPECT_EQ(window->show_all_btn->objectName(), QStringLiteral("SideTiny"));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Vocal inactif · wake word : Velora"));
    EXPECT_EQ(window->voice_status->objectName(), QStringLiteral("VoiceStatus"));

    EXPECT_EQ(window->now_title->text(), QStringLiteral("Sélectionne un titre"));
    EXPECT_EQ(window->now_details->text(), QStringLiteral("Scanne un dossier pour remplir ta bibliothèque locale."));
    EXPECT_EQ(window->cover_big->text(), QStringLiteral("NO COVER"));
    // The default window is compact; a tall one shows the full panel.
    EXPECT_TRUE(window->compact_layout());
    // The small cover goes with the starting height of 860 px; at the same width, a height of 1200
    // px switches to the 210 px cover.
    EXPECT_EQ(window->cover_big->size(), QSize(116, 116));
    window->show();  // a hidden window gets its resize when shown
    window->resize(1440, 1200);
    EXPECT_FALSE(window->compact_layout());
    EXPECT_EQ(window->cover_big->size(), QSize(210, 210));
    EXPECT_EQ(window->progress->maximum(), 0);
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Lecture"));
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:00 / 00:00"));
    EXPECT_EQ(window->volume->value(), 75);
    EXPECT_EQ(window->volume->maximumWidth(), 150);
    EXPECT_EQ(window->automix_btn->text(), QStringLiteral("Auto Mix OFF"));
    EXPECT_EQ(window->automix_btn->objectName(), QStringLiteral("AutoMixOff"));
    EXPECT_EQ(window->crossfade_combo->currentText(), QStringLiteral("5 s"));
    EXPECT_EQ(window->crossfade_combo->itemData(3).toInt(), 12000);
    EXPECT_EQ(window->eq_combo->count(), 6);
    EXPECT_EQ(window->eq_combo->currentText(), QStringLiteral("Flat"));
    EXPECT_TRUE(window->pro_visual_check->isChecked());
    // ASSERT rather than EXPECT, because first() and last() below must not be called on an empty
    // list.
    ASSERT_EQ(window->eq_sliders.size(), 10);
    ASSERT_EQ(window->eq_value_labels.size(), 10);
    EXPECT_EQ(window->eq_sliders.first()->toolTip(), QStringLiteral("31 Hz/kHz · vrai réglage VLC"));
    EXPECT_EQ(window->eq_sliders.last()->toolTip(), QStringLiteral("16k Hz/kHz · vrai réglage VLC"));
    EXPECT_EQ(window->eq_sliders.first()->minimum(), -20);
    EXPECT_EQ(window->eq_sliders.first()->height(), 138);
    EXPECT_EQ(window->vu_meter->toolTip(),
              QStringLiteral("Vu-mètre stéréo animé Velora · réagit à la lecture et au mode Auto Mix."));
    EXPECT_EQ(window->cards_root->objectName(), QStringLiteral("CardsRoot"));
    EXPECT_TRUE(window->scroll->widgetResizable());
}

TEST_F(MainWindowTest, EmptyLibraryShowsZeroCountsAndNoHandlerRanDuringBuild)
{
    // Zero takes the plural here; the database error test further down expects the singular "1
    // titre" for one track.
    EXPECT_EQ(window->count->text(), QStringLiteral("0 titres"));
    EXPECT_EQ(window->status->text(), QStringLiteral("0 titre(s) affiché(s)."));
    EXPECT_TRUE(shown->empty());
    EXPECT_TRUE(window->playback().shown_ids().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.paths().db_file));
}

// A click has to move the highlight, change the filter and reload the list once, not once for each
// of those changes.
TEST_F(MainWindowTest, NavigationMovesTheHighlightAndRebuildsOnce)
{
    EXPECT_EQ(active_nav(), QStringList{QStringLiteral("all")});
    QTest::mouseClick(nav(QStringLiteral("favorites")), Qt::LeftButton);
    EXPECT_EQ(active_nav(), QStringList{QStringLiteral("favorites")});
    EXPECT_EQ(window->active_filter(), QStringLiteral("favorites"));
    EXPECT_EQ(rebuilds, 1);
    QTest::mouseClick(nav(QStringLiteral("favorites")), Qt::LeftButton);  // same button again still rebuilds
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(MainWindowTest, ShowAllRebuildsTwiceWithSearchTextAndOnceWithout)
{
    QTest::mouseClick(nav(QStringLiteral("albums")), Qt::LeftButton);
    // Reset after the click on albums, which reloads the list itself, so that the count covers the
    // "show all" button alone.
    rebuilds = 0;
    QTest::mouseClick(window->show_all_btn, Qt::LeftButton);
    EXPECT_EQ(rebuilds, 1);

    // Setting the text already reloads the list, as does the next click; the counter is therefore
    // cleared again before the button is pressed.
    window->search->setText(QStringLiteral("abc"));
    QTest::mouseClick(nav(QStringLiteral("albums")), Qt::LeftButton);
    rebuilds = 0;
    QTest::mouseClick(window->show_all_btn, Qt::LeftButton);
    // Two reloads: emptying the search field is a text change and reloads as typing does, and
    // going back to "all" reloads once more. With an empty field the first does not happen, hence
    // the 1 above.
    EXPECT_EQ(rebuilds, 2);
    EXPECT_TRUE(window->search->text().isEmpty());
    EXPECT_EQ(active_nav(), QStringList{QStringLiteral("all")});
}

// The count is read straight after the keys with no wait, so the reload has to run inside the text
// change. Delaying or grouping reloads would make this fail.
TEST_F(MainWindowTest, TypingRebuildsOncePerCharacter)
{
    QTest::keyClicks(window->search, QStringLiteral("abc"));
    EXPECT_EQ(rebuilds, 3);
}

// The order inside close() can't be seen from outside once it has returned, so an SQLite hook on
// the closing of the connection samples the voice flag at that very moment.
TEST_F(MainWindowTest, CloseClearsVoiceFlagBeforeClosingTheDatabase)
{
    // A window whose voice mode is on, with a stand-in recogniser.
    TempAppDir voiced_dir;
    // Set before the window is built from this context, like the model folder made next.
    voiced_dir.context().voice.available = true;
    ASSERT_TRUE(QDir().mkpath(QDir(voiced_dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME + QStringLiteral("/conf"))));
    // Hides the fixture's window of the same name; from here on the test works on this second one.
    // It is declared after its directory and so destroyed before it.
    std::unique_ptr<VeloraMusicRizad> window = make_main_window(voiced_dir.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    auto model = std::make_shared<StandInModel>();
    window->voice().voice_model_loader = [model](const QString&) { return std::static_pointer_cast<VoskModel>(model); };
    window->voice().toggle_voice_mode();
    // Without this, the check at the end would also pass for a window whose voice mode had never
    // been on.
    ASSERT_TRUE(window->voice().voice_enabled());

    // Both fields start at the value that fails the test, so a callback that never runs can't pass
    // for a correct close.
    struct Probe {
        VeloraMusicRizad* window;
        bool voice_at_close = true;
        bool closed = false;
    } probe{window.get()};
    // SQLite takes a plain C function pointer, so the lambda captures nothing and gets the probe
    // through the context argument. The probe is a local: the connection has to close before the
    // test returns.
    sqlite3_trace_v2(
        window->library().database().handle(), SQLITE_TRACE_CLOSE,
        [](unsigned, void* ctx, void*, void*) {
            auto* p = static_cast<Probe*>(ctx);
            p->closed = true;
            p->voice_at_close = p->window->voice().voice_enabled();
            return 0;
        },
        &probe);
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(probe.closed);
    EXPECT_FALSE(probe.voice_at_close);
    EXPECT_FALSE(window->library().database().is_open());
}

TEST_F(MainWindowTest, DatabaseErrorEndsTheActionButNotTheProgram)
{
    // A second connection holds an exclusive lock, so reading the shown
    // track's row fails.
    Database locker;
    locker.open(dir.paths().db_file);
    // Committed before the lock for two reasons: the window's connection sees only committed rows,
    // and SQLite refuses a BEGIN inside an open transaction.
    locker.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES ('/x.mp3', 'x')"));
    locker.commit();
    // Done while the file can still be read, so the list has a track whose row the click below
    // will try to fetch.
    window->library().reload_catalogue();
    sqlite3_exec(locker.handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);

    testing::internal::CaptureStderr();
    QTest::mouseClick(nav(QStringLiteral("recent")), Qt::LeftButton);
    const std::string err = testing::internal::GetCapturedStderr();
    // SQLite words this error as "database is locked".
    EXPECT_NE(err.find("locked"), std::string::npos) << err;
    // One newline means one line of output: the error is reported once, not again at each level it
    // passes through.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(window->active_filter(), QStringLiteral("recent"));  // the action ran up to the failing query

    // Closing the connection rolls back its open transaction and frees the lock, so the same
    // window must now load normally.
    locker.close();
    QTest::mouseClick(nav(QStringLiteral("all")), Qt::LeftButton);
    EXPECT_EQ(window->count->text(), QStringLiteral("1 titre"));
    EXPECT_EQ(window->playback().shown_ids().size(), 1);
}

TEST_F(MainWindowTest, ContentBackgroundDoesNotHideTheButtonsLooks)
{
    // The content area's own dark background must not cascade onto the
    // Primary play button inside it, which keeps its violet fill.
    test_app().setStyleSheet(STYLE);
    window->resize(1440, 860);
    const QImage shot = window->grab().toImage();
    // The style sheet belongs to the whole application, so it is taken off right after the picture
    // and before the first check.
    test_app().setStyleSheet(QString());
    const QRect r = window->play_btn->rect();
    // A point 8 px in from the left edge at mid-height, mapped to window coordinates because the
    // picture covers the whole window.
    const QPoint edge = window->play_btn->mapTo(window.get(), QPoint(r.left() + 8, r.center().y()));
    const QColor c = shot.pixelColor(edge);
    // Violet is high in blue and low in green. The dark background showing through would fail the
    // bound on blue.
    EXPECT_GT(c.blue(), 200) << c.name().toStdString();
    EXPECT_LT(c.green(), 120) << c.name().toStdString();
    EXPECT_EQ(window->scroll->viewport()->objectName(), QStringLiteral("qt_scrollarea_viewport"));
}

TEST(LoudnessTexts, FrenchNumbersWithATrueMinusAndUnbrokenThousands)
{
    const QString nbsp(QChar(0x00A0));
    // Rounded to one decimal, with a comma and the minus sign U+2212 instead of a hyphen.
    EXPECT_EQ(french_decimal(-9.84), QStringLiteral("−9,8"));
    // The second argument asks for a plus sign on positive values. A value that rounds to zero
    // gets no sign at all, so −0.04 becomes "0,0" and not "−0,0".
    EXPECT_EQ(french_decimal(3.46, true), QStringLiteral("+3,5"));
    EXPECT_EQ(french_decimal(-0.04, true), QStringLiteral("0,0"));
    EXPECT_EQ(french_decimal(12.0), QStringLiteral("12,0"));
    EXPECT_EQ(french_count(999), QStringLiteral("999"));
    EXPECT_EQ(french_count(2000), QStringLiteral("2") + nbsp + QStringLiteral("000"));
    EXPECT_EQ(french_count(1234567), QStringLiteral("1") + nbsp + QStringLiteral("234") + nbsp + QStringLiteral("567"));
    EXPECT_EQ(loudness_progress_text(120, 2000), QStringLiteral("Analyse du volume : 120 / 2") + nbsp + QStringLiteral("000"));
    // A measured figure is shown with its gain. Without one, the flag selects the ReplayGain
    // wording, and without either the text is empty, so the panel has nothing to append.
    EXPECT_EQ(loudness_text(-9.8, false, -4.2), QStringLiteral("−9,8 LUFS · −4,2 dB"));
    EXPECT_EQ(loudness_text(std::nullopt, true, 2.0), QStringLiteral("ReplayGain · +2,0 dB"));
    EXPECT_EQ(loudness_text(std::nullopt, false, 0.0), QString());
}

TEST_F(MainWindowTest, LoudnessBoxesStartTickedBesideAutoMixAndDriveThePlayer)
{
    EXPECT_EQ(window->equal_loudness_check->text(), QStringLiteral("Volume égal"));
    EXPECT_EQ(window->end_mix_check->text(), QStringLiteral("Fondu en fin de titre"));
    EXPECT_TRUE(window->equal_loudness_check->isChecked());
    EXPECT_TRUE(window->end_mix_check->isChecked());
    // The end's fade is the Auto Mix's: greyed while it is off.
    EXPECT_FALSE(window->end_mix_check->isEnabled());
    // Auto Mix starts off, so this click turns it on. It has to come before the click on the
    // end-mix box, since click() does nothing on a disabled button.
    window->automix_btn->click();
    EXPECT_TRUE(window->end_mix_check->isEnabled());

    window->equal_loudness_check->click();
    EXPECT_FALSE(window->playback().equal_loudness());
    EXPECT_EQ(window->status->text(), QStringLiteral("Volume égal désactivé."));
    window->end_mix_check->click();
    EXPECT_FALSE(window->playback().end_mix());
    EXPECT_EQ(window->status->text(), QStringLiteral("Fondu en fin de titre désactivé."));
}

TEST_F(MainWindowTest, PanelShowsTheMeasuredLoudnessAndTheGainItWouldGet)
{
    Database& db = window->library().database();
    // Creates a real one-byte file before the row, because the file stamp read further down needs
    // a file on disk; returns the new row's id.
    auto add = [&](const QString& name) {
        const QString path = dir.file(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist) VALUES (?, ?, 'Artiste')"),
                   {path, name});
        db.commit();
        return db.last_insert_id();
    };
    const qint64 loud = add(QStringLiteral("loud.wav"));
    const qint64 soft = add(QStringLiteral("soft.wav"));
    const qint64 unknown = add(QStringLiteral("unknown.wav"));
    // The figures are stored with the file's current stamp. The result is dereferenced unchecked,
    // which relies on add() having created the file.
    store_loudness(db, loud, *read_file_stamp(dir.file(QStringLiteral("loud.wav"))),
                   LoudnessFigures{-9.8, -1.0, 0, 1000, 1000});
    store_loudness(db, soft, *read_file_stamp(dir.file(QStringLiteral("soft.wav"))),
                   LoudnessFigures{-20.0, -12.0, 0, 1000, 1000});
    db.commit();
    // The catalogue is refreshed first, then the list built from it; the other way round the new
    // tracks would be missing from the list.
    window->library().reload_catalogue();
    window->load_tracks();

    const QString base = QStringLiteral("Artiste\n0 lecture(s) • normal");
    window->select_track(loud);
    // Both gains lead to the same level: −9.8 − 4.2 = −14 and −20 + 6 = −14.
    EXPECT_EQ(window->now_details->text(), base + QStringLiteral(" • −9,8 LUFS · −4,2 dB"));
    window->select_track(soft);
    EXPECT_EQ(window->now_details->text(), base + QStringLiteral(" • −20,0 LUFS · +6,0 dB"));
    window->select_track(unknown);
    EXPECT_EQ(window->now_details->text(), base);
    // Unticked, every track plays as it is: the panel says so at once.
    window->select_track(soft);
    // No track is selected again after this click, so the panel has to refresh by itself. The
    // measured figure stays; only the gain drops to zero.
    window->equal_loudness_check->click();
    EXPECT_EQ(window->now_details->text(), base + QStringLiteral(" • −20,0 LUFS · 0,0 dB"));
}

TEST_F(MainWindowTest, TheLoudnessPassStartsWhenTheWindowShowsAndStopsWhenItCloses)
{
    // The fixture's window is destroyed first, so that two windows never work on the same
    // directory; the flag is then set before the new one is built.
    window.reset();
    dir.context().window.analyse_loudness = true;
    window = make_main_window(dir.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    Database& db = window->library().database();
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.file(QStringLiteral("tone%1.wav").arg(i));
        // The pass has to decode and measure these files, so a one-byte file like those of the
        // previous test would not do.
        write_tone(path, 440.0, 3.0, 0.5);
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, path});
    }
    db.commit();
    window->library().reload_catalogue();
    window->load_tracks();
    QStringList progress;
    // Connected before show(), so the opening "0/3" is caught too. The lambda writes to a local
    // list, so the pass must have stopped by the end of the test, which close() sees to.
    QObject::connect(&window->loudness(), &LoudnessPass::progress,
                     [&](int done, int total) { progress << QStringLiteral("%1/%2").arg(done).arg(total); });
    EXPECT_FALSE(window->loudness().started());

    window->show();
    // Waits with the event loop running, for at most 30 seconds, so that progress signals can
    // reach the window. On a timeout the last status text is printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->status->text() == QStringLiteral("Analyse du volume terminée : 3 titre(s)."); }, 30000))
        << window->status->text().toStdString();
    EXPECT_EQ(progress.first(), QStringLiteral("0/3"));
    EXPECT_EQ(progress.last(), QStringLiteral("3/3"));
    // The shown track's panel picked its figures up.
    EXPECT_TRUE(window->now_details->text().contains(QStringLiteral(" LUFS · "))) << window->now_details->text().toStdString();

    window->close();
    EXPECT_FALSE(window->loudness().started());
}

// What a background pass found is measured right after it: its summary stays
// at the head of the status line through that, and only through that.
TEST_F(MainWindowTest, ABackgroundPassSummaryStaysWhileItsTracksAreMeasured)
{
    LibraryUpdate update;
    update.added = 2;
    // Signals are emitted by hand here and below, so the window's handling of the status line is
    // tested without a scan or any audio.
    emit window->library().library_updated(update);
    const QString summary = QStringLiteral("Bibliothèque à jour : 2 ajouté(s)");
    EXPECT_EQ(window->status->text(), summary);
    const struct {
        int done, total;
        QString shown;
    } steps[] = {
        {0, 2, summary + QStringLiteral(" · Analyse du volume : 0 / 2")},
        {1, 2, summary + QStringLiteral(" · Analyse du volume : 1 / 2")},
        {2, 2, summary + QStringLiteral(" · Analyse du volume terminée : 2 titre(s).")},
    };
    // Each step must replace the one before and keep the summary once at the head. When done
    // equals total, the wording changes to the finished form.
    for (const auto& step : steps) {
        emit window->loudness().progress(step.done, step.total);
        EXPECT_EQ(window->status->text(), step.shown);
    }
    // Once another message has the line, the pass's progress stands alone.
    emit window->library().catalogue_reload_failed(QStringLiteral("disque plein"));
    emit window->loudness().progress(0, 1);
    EXPECT_EQ(window->status->text(), QStringLiteral("Analyse du volume : 0 / 1"));
}
