// The engine binding against the fake libVLC: loading, the handle types and
// their ownership, failure texts, the engine folder searches and the
// system fallback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/app_paths.h"
#include "engine/engine_loader.h"
#include "engine/fake_vlc_control.h"
#include "engine/vlc_binding.h"
#include "support/helpers.h"

namespace {

// Each test compares whole call lists against handle names such as P1 or E2, so it depends on the
// numbering starting afresh. The fake itself is loaded once per process and shared by the tests;
// only its recorded state is renewed.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the log, the handle counters, the forced failures and the volume model, so
        // nothing set by one test reaches the next.
        fake.reset();
        library = fake.library;
    }
    FakeVlc& fake = FakeVlc::get();
    std::shared_ptr<VlcLibrary> library;
};

// The count passed to the engine covers only the options kept: three with an empty one in the
// middle give 2. When none is left, the engine gets a null array and not an empty one, whether the
// list was empty or held only empty and null values.
TEST_F(BindingTest, EmptyOptionsAreDroppedBeforeTheEngineSeesThem)
{
    struct Case {
        QVariantList options;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("--no-video"), QString(), QStringLiteral("--quiet")},
         QStringLiteral("libvlc_new(2,[--no-video,--quiet])->I1")},
        {{}, QStringLiteral("libvlc_new(0,null)->I1")},
        {{QString(), QVariant()}, QStringLiteral("libvlc_new(0,null)->I1")},
    };
    for (const Case& c : cases) {
        // Restarts the numbering, so the instance is I1 in every case. The block around the
        // instance below ends before the log is read, which puts its release in the list.
        fake.reset();
        { Instance instance(c.options, library); }
        EXPECT_EQ(fake.calls(), QStringList({c.expected, QStringLiteral("libvlc_release(I1)")}));
    }
}

// The four constructors run in a fixed order and the case picks the one that fails. With
// libvlc_media_player_new failing, I1 is made, the player throws, the equalizer and media are
// never reached, and unwinding releases I1.
TEST_F(BindingTest, EachConstructorFailsWithItsOwnTextOnANullHandle)
{
    struct Case {
        const char* entry_point;
        QString text;
    };
    const Case cases[] = {
        {"libvlc_new", QStringLiteral("Impossible d'initialiser libVLC/Velora Audio Engine")},
        {"libvlc_media_player_new", QStringLiteral("Impossible de créer le lecteur libVLC")},
        {"libvlc_audio_equalizer_new", QStringLiteral("Impossible de créer l'equalizer libVLC")},
        {"libvlc_media_new_path", QStringLiteral("Impossible de charger le média: /music/a/b.wav")},
    };
    for (const Case& c : cases) {
        fake.reset();
        fake.fail(c.entry_point);
        // Stays empty if nothing is thrown, so a constructor that accepts a null handle fails the
        // comparison below.
        QString text;
        try {
            auto instance = std::make_shared<Instance>(QVariantList{}, library);
            auto player = instance->media_player_new();
            AudioEqualizer equalizer(library);
            instance->media_new(QStringLiteral("/music/a/b.wav"));
        } catch (const VlcError& e) {
            text = e.text();
        }
        EXPECT_EQ(text, c.text) << c.entry_point;
        // What failed gives nothing back; what was made before is released.
        for (const QString& call : fake.calls())
            EXPECT_FALSE(call.contains(QLatin1String("release(null)"))) << call.toStdString();
    }
}

// The player's handle may still use its equalizer and media, so it is released first; the
// instance, from which the player was made, goes last.
TEST_F(BindingTest, PlayerReleasesItsHandleBeforeWhatItHolds)
{
    {
        auto instance = std::make_shared<Instance>(QVariantList{}, library);
        auto player = instance->media_player_new();
        player->set_media(instance->media_new(QStringLiteral("/a.wav")));
        player->set_media(instance->media_new(QStringLiteral("/b.wav")));
        player->audio_set_equalizer(std::make_shared<AudioEqualizer>(library));
        fake.clear_log();
        // The instance outlives the player, which still holds it.
    }
    // M1 is missing from the list because the second set_media released it before the log was
    // cleared.
    EXPECT_EQ(fake.calls(), QStringList({
                                QStringLiteral("libvlc_media_player_release(P1)"),
                                QStringLiteral("libvlc_audio_equalizer_release(E1)"),
                                QStringLiteral("libvlc_media_release(M2)"),
                                QStringLiteral("libvlc_release(I1)"),
                            }));
}

// A media read through callbacks may still be opened by the player's input
// thread until the switch stops it: the previous goes only after.
TEST_F(BindingTest, NewMediaLetsThePreviousGoAfterTheSwitch)
{
    auto instance = std::make_shared<Instance>(QVariantList{}, library);
    auto player = instance->media_player_new();
    player->set_media(instance->media_new(QStringLiteral("/a.wav")));
    // Kept in a local so that M2 has another holder; the one release that can appear in the log is
    // that of M1.
    auto second = instance->media_new(QStringLiteral("/b.wav"));
    fake.clear_log();
    player->set_media(second);
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_media_player_set_media(P1,M2)"),
                                         QStringLiteral("libvlc_media_release(M1)")}));
}

TEST_F(BindingTest, SharedEqualizerLivesUntilTheLastPlayerLetsGo)
{
    auto instance = std::make_shared<Instance>(QVariantList{}, library);
    auto a = instance->media_player_new();
    auto b = instance->media_player_new();
    auto first = std::make_shared<AudioEqualizer>(library);
    a->audio_set_equalizer(first);
    b->audio_set_equalizer(first);
    // Without the test's own reference, the two players alone keep E1 alive.
    first.reset();
    auto second = std::make_shared<AudioEqualizer>(library);
    fake.clear_log();
    a->audio_set_equalizer(second);
    // Player b still holds E1 at this point, so switching a must not release it.
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("libvlc_audio_equalizer_release(E1)")));
    b->audio_set_equalizer(second);
    // The last holder lets E1 go before it hands E2 to its own handle, so the release stands
    // between the two set calls. This is the reverse of the order used for media.
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_media_player_set_equalizer(P1,E2)"),
                                         QStringLiteral("libvlc_audio_equalizer_release(E1)"),
                                         QStringLiteral("libvlc_media_player_set_equalizer(P2,E2)")}));
}

TEST_F(BindingTest, FractionalArgumentsAreTruncated)
{
    auto instance = std::make_shared<Instance>(QVariantList{}, library);
    auto player = instance->media_player_new();
    AudioEqualizer equalizer(library);
    fake.clear_log();
    player->audio_set_volume(74.99);
    player->set_time(1234.9);
    equalizer.set_amp_at_index(-2.5, 3);
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_audio_set_volume(P1,74)"),
                                         QStringLiteral("libvlc_media_player_set_time(P1,1234)"),
                                         QStringLiteral("libvlc_audio_equalizer_set_amp_at_index(E1,-2.5,3)")}));
}

// Bytes of our own: parts of one second each, `bytes` long in all; a
// source that cannot open gives no reader.
class CountingSource : public StreamSource {
public:
    // A negative count makes a source that refuses to open.
    explicit CountingSource(long bytes) : bytes_(bytes) {}
    std::unique_ptr<StreamReader> open() noexcept override
    {
        struct Reader : StreamReader {
            long left;
            explicit Reader(long n) : left(n) {}
            long read(unsigned char* buffer, size_t size) noexcept override
            {
                // The last read may be short and the one after it gives 0, which ends the caller's
                // loop. With the fake's 4096-byte buffer, 10000 bytes come as 4096, 4096, 1808,
                // then 0.
                const long n = std::min<long>(left, static_cast<long>(size));
                std::fill(buffer, buffer + n, 0);
                left -= n;
                return n;
            }
            // Reports success without moving; that is enough because the fake seeks once, after
            // its reading is over, and then closes.
            bool seek(uint64_t) noexcept override { return true; }
        };
        // The failure is told by a null reader, since open is noexcept and cannot throw.
        return bytes_ < 0 ? nullptr : std::make_unique<Reader>(bytes_);
    }
    QStringList options() const override { return {QStringLiteral(":demux=rawaud")}; }
    // The parts follow each other without a gap: stream time 2250 is 250 ms into the part that
    // starts at 2000.
    int64_t part_time(int64_t stream_ms) const override { return stream_ms % 1000; }
    int64_t part_length(int64_t) const override { return 1000; }
    // The integer division finds the start of the part being heard, then the offset is added: with
    // now at 2250 and 600 asked, 2000 + 600 gives 2600.
    int64_t stream_time(int64_t part_ms, int64_t now) const override { return now / 1000 * 1000 + part_ms; }

private:
    long bytes_;
};

TEST_F(BindingTest, StreamMediaIsReadThroughTheCallbacksAndTimedWithinItsPart)
{
    auto instance = std::make_shared<Instance>(QVariantList{}, library);
    auto player = instance->media_player_new();
    fake.clear_log();
    auto source = std::make_shared<CountingSource>(10000);
    player->set_media(instance->media_new_stream(source, QStringLiteral("/album/01.flac")));
    // The fake reads the whole stream inside the creating call, so the read line comes before the
    // option. The options are added to the media before the player receives it.
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_media_new_callbacks(I1)->M1"),
                                         QStringLiteral("read(M1)->10000,seek->0"),
                                         QStringLiteral("libvlc_media_add_option(M1,:demux=rawaud)"),
                                         QStringLiteral("libvlc_media_player_set_media(P1,M1)")}));
    // The player reads and takes times within the part heard.
    fake.set_player(1, 2250, 99999, 1);
    // The engine's raw position is 2250 and its raw length 99999. get_time and get_length go
    // through the source and give values within the part, while get_stream_time keeps the raw
    // position.
    EXPECT_EQ(player->get_time(), 250);
    EXPECT_EQ(player->get_length(), 1000);
    EXPECT_EQ(player->get_stream_time(), 2250);
    fake.clear_log();
    player->set_time(600);
    // commands() leaves out the engine's getters, so reading the clock to find the current part
    // does not count here.
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_media_player_set_time(P1,2600)")}));

    // libVLC's copy of the source outlives the program's handles.
    const std::weak_ptr<CountingSource> watched = source;
    // From here the source lives only through the media that the player holds, so releasing the
    // player must end it.
    source.reset();
    EXPECT_FALSE(watched.expired());
    player.reset();
    EXPECT_TRUE(watched.expired());

    // A source that cannot open fails the opening, not the program.
    fake.clear_log();
    // The fake returns a media handle even when the open callback refuses, so no exception is
    // expected; the refusal shows only in the log.
    auto refused = instance->media_new_stream(std::make_shared<CountingSource>(-1), QStringLiteral("/x.flac"));
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("open(M2)->-1")));
    fake.fail("libvlc_media_new_callbacks");
    try {
        instance->media_new_stream(std::make_shared<CountingSource>(1), QStringLiteral("/y.flac"));
        // Without this line a call that throws nothing would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const VlcError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Impossible de charger le média: /y.flac"));
    }
}

TEST_F(BindingTest, StoppedPlayerIsRenewedSoItStartsAtTheVolumeItWasGiven)
{
    // libVLC drops the volume of a stopped player; play must not leave the
    // deck at the engine's default level.
    fake.drop_volume_after_stop(1, 0);
    auto instance = std::make_shared<Instance>(QVariantList{}, library);
    auto player = instance->media_player_new();
    player->set_media(instance->media_new(QStringLiteral("/a.wav")));
    player->audio_set_equalizer(std::make_shared<AudioEqualizer>(library));
    player->play();
    player->stop();
    // The fake refuses any volume between stop and play. The player must remember the 30 and
    // report it as pending, since the engine did not take it.
    EXPECT_EQ(player->audio_set_volume(30), -1);
    EXPECT_TRUE(player->volume_pending());
    fake.clear_log();
    // The pending volume makes play replace P1 by a new handle, which accepts a volume before it
    // has played.
    player->play();
    EXPECT_FALSE(player->volume_pending());
    // Media, equalizer and volume are all given to P2 before play, so the first sound already has
    // the right level. M1 and E1 are handed over, not made again.
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_media_player_new(I1)->P2"),
                                         QStringLiteral("libvlc_media_player_release(P1)"),
                                         QStringLiteral("libvlc_media_player_set_media(P2,M1)"),
                                         QStringLiteral("libvlc_media_player_set_equalizer(P2,E1)"),
                                         QStringLiteral("libvlc_audio_set_volume(P2,30)"),
                                         QStringLiteral("libvlc_media_player_play(P2)")}));

    // A player whose volume holds is played as it is.
    fake.clear_log();
    // P2 accepted its volume, so nothing is pending and play must keep the handle; a needless
    // renewal would lose the paused position.
    player->pause();
    player->play();
    EXPECT_EQ(fake.calls(), QStringList({QStringLiteral("libvlc_media_player_pause(P2)"),
                                         QStringLiteral("libvlc_media_player_play(P2)")}));
}

TEST(Loader, ReportsTheSystemTextsForAMissingLibraryOrEntryPoint)
{
    try {
        // The file does not exist, so the loader's own message, which names the path, must reach
        // the caller.
        load_vlc_library(QStringLiteral("/nonexistent/libvlc.so.5"));
        FAIL() << "loaded a missing file";
    } catch (const VlcError& e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("/nonexistent/libvlc.so.5"))) << e.what();
    }
    try {
        // This library loads but lacks the entry points, which exercises the symbol lookup instead
        // of the opening.
        load_vlc_library(QStringLiteral("libm.so.6"));
        FAIL() << "libm has no libVLC entry points";
    } catch (const VlcError& e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("libvlc_new"))) << e.what();
    }
}

// ---- engine folder searches and the environment they write

class EngineFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment belongs to the whole process and the code under test writes to it, so
        // both variables are saved here and put back in TearDown.
        saved_path = qgetenv("PATH");
        saved_plugins = qgetenv("VLC_PLUGIN_PATH");
        // Starting unset lets a test tell whether the variable was written at all.
        qunsetenv("VLC_PLUGIN_PATH");
        // Only the first search folder is filled in; the other two stay empty, so an engine is
        // found only under the temporary folder.
        folders = {dir.path(), QString(), QString()};
    }
    void TearDown() override
    {
        qputenv("PATH", saved_path);
        // A null value means the variable did not exist, which differs from an empty one; setting
        // it to empty would leave it present for later tests.
        if (saved_plugins.isNull())
            qunsetenv("VLC_PLUGIN_PATH");
        else
            qputenv("VLC_PLUGIN_PATH", saved_plugins);
    }
    // Builds an engine folder under the given parent and returns its path. The plugins entry is a
    // directory, a plain file or left out, depending on the two flags.
    QString make_engine(const QString& parent, bool plugins_dir = true, bool with_plugins = true)
    {
        const QString engine = QDir(parent).filePath(ENGINE_FOLDER_NAME);
        QDir().mkpath(engine);
        // Empty files are enough, because the folder search looks at names and never loads these.
        for (const char* name : {"libvlc.dll", "libvlccore.dll"}) {
            QFile f(QDir(engine).filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
        }
        if (with_plugins) {
            if (plugins_dir) {
                QDir(engine).mkdir(QStringLiteral("plugins"));
            } else {
                QFile f(QDir(engine).filePath(QStringLiteral("plugins")));
                f.open(QIODevice::WriteOnly);
            }
        }
        return engine;
    }
    QTemporaryDir dir;
    QByteArray saved_path;
    QByteArray saved_plugins;
    EngineFolders folders;
};

TEST_F(EngineFolderTest, QualifiesOnlyWithAllThreeEntries)
{
    EXPECT_FALSE(is_engine_folder(make_engine(dir.filePath("no_plugins"), true, false)));
    // A plain file named plugins also qualifies: the entry has to exist, but its type is not
    // checked.
    EXPECT_TRUE(is_engine_folder(make_engine(dir.filePath("plugins_file"), false)));
    EXPECT_TRUE(is_engine_folder(make_engine(dir.filePath("full"))));
}

TEST_F(EngineFolderTest, PreparationPutsTheFolderFirstInPathAndSetsPlugins)
{
    const QString engine = make_engine(dir.path());
    qputenv("PATH", "/usr/bin");
    EXPECT_EQ(find_local_vlc_dir(folders), engine);
    prepare_embedded_vlc_environment(folders);
    // The rest of PATH is kept after the engine's folder.
    EXPECT_EQ(qEnvironmentVariable("PATH"), engine + QStringLiteral(":/usr/bin"));
    EXPECT_EQ(qEnvironmentVariable("VLC_PLUGIN_PATH"), QDir(engine).filePath(QStringLiteral("plugins")));

    // An unset PATH counts as empty.
    qunsetenv("PATH");
    prepare_embedded_vlc_environment(folders);
    // The separator is written even when nothing follows it.
    EXPECT_EQ(qEnvironmentVariable("PATH"), engine + QStringLiteral(":"));
}

TEST_F(EngineFolderTest, WithoutAnEngineFolderNothingIsWrittenAndTheLoadFails)
{
    qputenv("PATH", "/usr/bin");
    EXPECT_TRUE(find_local_vlc_dir(folders).isEmpty());
    prepare_embedded_vlc_environment(folders);
    try {
        load_velora_vlc(folders);
        FAIL() << "no engine folder exists";
    } catch (const VlcError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("moteur audio Velora introuvable: velora_audio_engine/libvlc.dll"));
    }
    // Checked after both the preparation and the failed load, so neither may touch the environment
    // when no folder is found.
    EXPECT_EQ(qEnvironmentVariable("PATH"), QStringLiteral("/usr/bin"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("VLC_PLUGIN_PATH"));
}

TEST_F(EngineFolderTest, TheBindingWritesItsFolderAgainAndLoadsTheSystemsLibvlcSo)
{
    // On Linux a qualifying folder still loads "libvlc.so" by the ordinary
    // search; PATH then starts with the folder twice.
    const QString engine = make_engine(dir.path());
    qputenv("PATH", "/usr/bin");
    prepare_embedded_vlc_environment(folders);
    // A value the load must replace; if the preparation alone wrote the variable, this one would
    // remain.
    qputenv("VLC_PLUGIN_PATH", "/elsewhere");
    try {
        load_velora_vlc(folders);
    } catch (const VlcError&) {
        // Only a machine with the libVLC development link has "libvlc.so".
    }
    // The binding puts its folder in front without looking whether it is already there. The check
    // holds whether or not the load threw, so the environment has to be written before the library
    // is opened.
    EXPECT_EQ(qEnvironmentVariable("PATH"), engine + QStringLiteral(":") + engine + QStringLiteral(":/usr/bin"));
    EXPECT_EQ(qEnvironmentVariable("VLC_PLUGIN_PATH"), QDir(engine).filePath(QStringLiteral("plugins")));
}

TEST_F(EngineFolderTest, SearchListLeavesOutTheProgramsOwnFolders)
{
    QDir(dir.path()).mkdir(QStringLiteral("sys"));
    const QString sys = dir.filePath(QStringLiteral("sys"));
    // This spelling leads back to the program's folder through sys, so comparing the texts alone
    // would miss it.
    const QString own_spelled_differently = dir.path() + QStringLiteral("/sys/..");
    const QStringList kept = filter_search_list({own_spelled_differently, sys, QStringLiteral("/no/such/dir")},
                                                {dir.path()});
    // A subfolder of an excluded folder stays in the list, and so does a folder that does not
    // exist.
    EXPECT_EQ(kept, QStringList({sys, QStringLiteral("/no/such/dir")}));

    // An empty entry is the working folder.
    const QString cwd = QDir::currentPath();
    // The working folder is shared by the whole process; it is changed for one check and put back
    // at once.
    QDir::setCurrent(dir.path());
    EXPECT_TRUE(filter_search_list({QString()}, {dir.path()}).isEmpty());
    QDir::setCurrent(cwd);
}

TEST_F(EngineFolderTest, SystemFallbackSkipsALibvlcInTheProgramsFolder)
{
    QDir(dir.path()).mkdir(QStringLiteral("sys"));
    const QString sys = dir.filePath(QStringLiteral("sys"));
    // Both copies can be loaded and the program's own folder comes first in the list, so the path
    // checked below proves that it was skipped and not merely tried later.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELORA_FAKE_VLC), dir.filePath(QStringLiteral("libvlc.so.5"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELORA_FAKE_VLC), QDir(sys).filePath(QStringLiteral("libvlc.so.5"))));

    auto library = load_system_vlc(folders, {dir.path(), sys});
    EXPECT_EQ(library->path(), QDir(sys).filePath(QStringLiteral("libvlc.so.5")));

    try {
        // With its only folder filtered out, the search must fail even though a loadable copy lies
        // there.
        load_system_vlc(folders, {dir.path()});
        FAIL() << "only the program's own copy exists";
    } catch (const VlcError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("libvlc.so.5 introuvable hors des dossiers du programme"));
    }
}

TEST_F(EngineFolderTest, BothLoadsFailingLeaveTheEngineUnavailableWithBothTexts)
{
    // Neither failure is thrown to the caller: the result carries both texts, the engine folder's
    // first and the system fallback's second.
    const EngineLoad none = load_engine_binding(folders, QStringList{dir.path()});
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.error, QStringLiteral("moteur audio Velora introuvable: velora_audio_engine/libvlc.dll; fallback "
                                        "libVLC système: libvlc.so.5 introuvable hors des dossiers du programme"));

    QDir(dir.path()).mkdir(QStringLiteral("sys"));
    const QString sys = dir.filePath(QStringLiteral("sys"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELORA_FAKE_VLC), QDir(sys).filePath(QStringLiteral("libvlc.so.5"))));
    // The engine folder is still absent, so the first attempt fails again; once the fallback
    // succeeds, its text must not remain in the result.
    const EngineLoad system = load_engine_binding(folders, QStringList{sys});
    EXPECT_TRUE(system.available());
    EXPECT_TRUE(system.error.isEmpty());
    ASSERT_NE(system.library, nullptr);
    EXPECT_EQ(system.library->path(), QDir(sys).filePath(QStringLiteral("libvlc.so.5")));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No QCoreApplication is created here, so a test added to this program has no event loop to
    // rely on.
    return RUN_ALL_TESTS();
}
