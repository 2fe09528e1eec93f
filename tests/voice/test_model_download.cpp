// Getting the speech model: HTTPS download from a local server with a
// certificate made here, guarded extraction, and the model folder search.
#include <functional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>
#include <QRandomGenerator>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

#include "https_test_server.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "zip_fixture.h"

namespace {

// Follows the speech model from a server's answer to an unpacked folder on disk. The fixture
// starts a local HTTPS server, points the process-wide download settings at it and builds a window
// whose boxes are recorded. A download test sets a route and queues the answer to the question
// before it starts the download, then checks the boxes shown, the requests the server saw and the
// files left in the models folder. Name cleaning and the folder search run without the fixture,
// and the test with planted links calls the extraction directly.
QByteArray random_bytes(int n)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return out;
}

// Lists the whole tree below root, folders included, as relative paths, so one comparison shows
// both missing and unexpected entries. Links to folders are listed but not entered, because
// FollowSymlinks is not set. An empty root gives an empty list.
QStringList files_under(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // The iterator gives entries in no fixed order, so the comparisons with literal lists depend
    // on this sort.
    out.sort();
    return out;
}

TEST(ModelArchiveNames, AreCleanedIntoTheTargetFolder)
{
    // A ".." is dropped, not resolved against the part before it: "../../a/../b.txt" keeps its "a"
    // and gives "a/b.txt". Backslashes count as separators, a drive prefix goes even without a
    // slash after it, and a name made only of such parts becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"vosk-model-small-fr-0.22/am/final.mdl", "vosk-model-small-fr-0.22/am/final.mdl"},
        {"../escape.txt", "escape.txt"},
        {"../../a/../b.txt", "a/b.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"//server/share/x", "server/share/x"},
        {"C:\\Windows\\evil.dll", "Windows/evil.dll"},
        {"c:/evil.txt", "evil.txt"},
        {"C:evil.txt", "evil.txt"},
        {"./a/./b/", "a/b"},
        {"..", ""},
        {"/", ""},
        {"dir\\..\\..\\x", "dir/x"},
    };
    for (const auto& [name, cleaned] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(clean_member_name(QString::fromUtf8(name)).toStdString(), std::string(cleaned));
    }
}

// Adds one candidate at a time, weakest first, and each new one must win over those already there.
// The exact name is looked for in the models folder before the program folder, while the looser
// name scan takes the program folder first.
TEST(ModelFolderSearch, ExactNameFirstThenNameScanWithTheProgramFolderFirst)
{
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("app"));
    const QString models = root.filePath(QStringLiteral("app/models"));
    QDir().mkpath(models);
    const QString name = QStringLiteral("vosk-model-small-fr-0.22");

    EXPECT_TRUE(find_model_dir(models, app, name).isEmpty());
    QFile(QDir(app).filePath(QStringLiteral("vosk-fr-notes"))).open(QIODevice::WriteOnly);  // a file, not a folder
    EXPECT_TRUE(find_model_dir(models, app, name).isEmpty());

    // The scan ignores case: this folder matches although the name sought is all in lower case.
    QDir().mkpath(QDir(models).filePath(QStringLiteral("Vosk-Model-FR-Big")));
    EXPECT_EQ(find_model_dir(models, app, name), QDir(models).filePath(QStringLiteral("Vosk-Model-FR-Big")));
    QDir().mkpath(QDir(app).filePath(QStringLiteral("VOSK_FR")));
    EXPECT_EQ(find_model_dir(models, app, name), QDir(app).filePath(QStringLiteral("VOSK_FR")));
    QDir().mkpath(QDir(app).filePath(name));
    EXPECT_EQ(find_model_dir(models, app, name), QDir(app).filePath(name));
    QDir().mkpath(QDir(models).filePath(name));  // empty, but a folder: accepted
    EXPECT_EQ(find_model_dir(models, app, name), QDir(models).filePath(name));
    // Folders that do not exist give an empty result, just like folders without a match.
    EXPECT_TRUE(find_model_dir(root.filePath(QStringLiteral("gone")), root.filePath(QStringLiteral("gone2")), name)
                    .isEmpty());
}

class ModelDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        // Saved before the first ASSERT, since TearDown also runs after a failed SetUp and would
        // otherwise put back empty settings.
        saved_settings = model_download_settings();
        trusted = make_loopback_certificate(certs.path(), QStringLiteral("trusted"));
        ASSERT_TRUE(trusted.error.isEmpty()) << trusted.error.toStdString();
        server = std::make_unique<TestHttpsServer>(trusted);
        ASSERT_TRUE(server->listening());
        // The server's certificate is accepted only because of this list; the untrusted
        // certificate case clears it to make the connection fail.
        model_download_settings().extra_ca_certificates = {trusted.certificate};
        model_download_settings().url = QUrl(server->url(QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")));

        // Random bytes do not shrink when compressed, so the archive stays at about 700 KiB, well
        // above the 4096 bytes and 300 KiB after which the stalled transfers go quiet.
        const QByteArray model_bytes = random_bytes(700 * 1024);
        // In each entry the third field marks a folder, and the fourth, when filled, makes the
        // entry a symbolic link to that target.
        ASSERT_TRUE(write_zip(certs.filePath(QStringLiteral("model.zip")),
                              {{"vosk-model-small-fr-0.22/", {}, true, {}},
                               {"vosk-model-small-fr-0.22/am/final.mdl", model_bytes, false, {}},
                               {"vosk-model-small-fr-0.22/conf/model.conf", "--min-active=200\n", false, {}}}));
        good_zip = read_zip(certs.filePath(QStringLiteral("model.zip")));
        final_mdl = model_bytes;

        dir.context().voice.available = true;  // the install flow goes straight to the model
        window = make_main_window(dir.context());
        auto recording = std::make_unique<RecordingDialogs>();
        // The shared lists are taken before the move, because recording is null once the window
        // owns the dialogs.
        shown = recording->shown;
        answers = recording->answers;
        window->set_dialogs(std::move(recording));
    }
    // The settings outlive the test, so without this a shortened time-out or an emptied
    // certificate list would carry over to the next one.
    void TearDown() override { model_download_settings() = saved_settings; }

    // The archive and the unpacked folder both sit directly in the models folder, so listing that
    // one folder shows all that a run left there.
    QString archive_path() const { return QDir(dir.paths().models_dir).filePath(QStringLiteral("vosk-model-small-fr-0.22.zip")); }
    QString model_dir() const { return QDir(dir.paths().models_dir).filePath(QStringLiteral("vosk-model-small-fr-0.22")); }
    // Expects exactly two boxes, the download question at index 0 and the warning at index 1, so a
    // test that runs several downloads must clear the list in between. The size is asserted first
    // because the lines after it index the vector. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void expect_failure_box(const char* contains)
    {
        ASSERT_EQ(shown->size(), 2u);
        EXPECT_EQ((*shown)[1].kind, QStringLiteral("warning"));
        EXPECT_EQ((*shown)[1].title, QStringLiteral("Modèle vocal"));
        EXPECT_TRUE((*shown)[1].text.startsWith(QStringLiteral("Impossible de télécharger le modèle : ")))
            << (*shown)[1].text.toStdString();
        EXPECT_TRUE((*shown)[1].text.contains(QString::fromUtf8(contains))) << (*shown)[1].text.toStdString();
    }

    // Members are destroyed in reverse order: the window goes before the server, and both go
    // before the temporary folders they were built on.
    TempAppDir dir;
    QTemporaryDir certs;
    ModelDownloadSettings saved_settings;
    TestCertificate trusted;
    std::unique_ptr<TestHttpsServer> server;
    QByteArray good_zip;
    QByteArray final_mdl;
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
    // Answers are queued before the call that asks the question, since that call returns only when
    // the whole download is over.
    std::shared_ptr<std::deque<bool>> answers;
};

TEST_F(ModelDownload, GoodArchiveIsUnpackedFoundAndRemoved)
{
    // A route holds the status, its reason phrase, the body, extra headers and the number of body
    // bytes to send before going quiet; -1 sends the whole body.
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {200, "OK", good_zip, {}, -1};
    answers->push_back(true);
    EXPECT_TRUE(window->voice().download_vosk_model());
    ASSERT_EQ(shown->size(), 1u);  // the question only
    EXPECT_EQ(server->user_agents, QList<QByteArray>{"VeloraMusicRizad/1.0"});
    QFile mdl(model_dir() + QStringLiteral("/am/final.mdl"));
    ASSERT_TRUE(mdl.open(QIODevice::ReadOnly));
    EXPECT_EQ(mdl.readAll(), final_mdl);
    EXPECT_FALSE(QFile::exists(archive_path()));
    EXPECT_EQ(window->voice().find_vosk_model_dir(), model_dir());
    EXPECT_EQ(files_under(dir.paths().models_dir),
              (QStringList{"vosk-model-small-fr-0.22", "vosk-model-small-fr-0.22/am", "vosk-model-small-fr-0.22/am/final.mdl",
                           "vosk-model-small-fr-0.22/conf", "vosk-model-small-fr-0.22/conf/model.conf"}));

    // Present and not empty: nothing is asked again.
    EXPECT_TRUE(window->voice().download_vosk_model());
    EXPECT_EQ(shown->size(), 1u);
}

TEST_F(ModelDownload, RedirectIsFollowed)
{
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {
        302, "Found", {}, {{"Location", server->url(QStringLiteral("/mirror/model.zip")).toLatin1()}}, -1};
    server->routes[QStringLiteral("/mirror/model.zip")] = {200, "OK", good_zip, {}, -1};
    answers->push_back(true);
    EXPECT_TRUE(window->voice().download_vosk_model());
    // The order matters here: the configured address is asked first, then the one from the
    // Location header.
    EXPECT_EQ(server->requested_paths,
              (QStringList{"/vosk/models/vosk-model-small-fr-0.22.zip", "/mirror/model.zip"}));
    EXPECT_TRUE(QFile::exists(model_dir() + QStringLiteral("/conf/model.conf")));
}

// Each way a download fails says why in one box and leaves nothing behind.
TEST_F(ModelDownload, FailedDownloadSaysWhyAndLeavesNoArchive)
{
    const QString route = QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip");
    // The state each case starts from. Without putting it back, the 400 ms time-out of the silent
    // server would still apply to the certificate case.
    const ModelDownloadSettings configured = model_download_settings();
    // arrange runs after the reset and just before the download. request_sent is false where the
    // TLS handshake fails, because the server then never gets as far as reading a path.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
        bool request_sent;
    } cases[] = {
        {"HTTP error status", [] {}, "HTTP 404 Not Found", true},
        {"silent server",
         [&] {
             // The server stops after 4096 bytes, so the test lasts about as long as this
             // time-out.
             model_download_settings().read_timeout_ms = 400;
             server->routes[route] = {200, "OK", good_zip, {}, 4096};
         },
         "délai dépassé", true},
        {"untrusted certificate",
         [&] {
             model_download_settings().extra_ca_certificates.clear();
             server->routes[route] = {200, "OK", good_zip, {}, -1};
         },
         "SSL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_download_settings() = configured;
        // With no route left, the first case needs no arranging: the server answers 404 by itself.
        server->routes.clear();
        server->requested_paths.clear();
        // expect_failure_box counts from the start of the list, so the boxes of the case before
        // must go.
        shown->clear();
        c.arrange();
        answers->push_back(true);
        EXPECT_FALSE(window->voice().download_vosk_model());
        expect_failure_box(c.reason);
        EXPECT_EQ(server->requested_paths.isEmpty(), !c.request_sent);
        EXPECT_TRUE(files_under(dir.paths().models_dir).isEmpty());
    }
}

TEST_F(ModelDownload, ModalProgressShowsTheBytesReceivedWhileTheWindowWaits)
{
    // Long enough for many looks at the dialog: at one every 50 ms, a silence of 1500 ms leaves
    // room for about 30.
    model_download_settings().read_timeout_ms = 1500;
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {200, "OK", good_zip, {}, 300 * 1024};
    answers->push_back(true);
    QStringList labels;
    bool modal = false;
    bool cancellable = false;
    // Looks at the dialog while the transfer is under way (the server sends
    // part of the body and goes quiet until the time-out).
    QTimer look;
    // This slot can run only because the download keeps an event loop going while its caller
    // waits. Each look overwrites the flags, so the last one before the time-out is what gets
    // checked.
    QObject::connect(&look, &QTimer::timeout, window.get(), [&] {
        if (auto* dialog = window->findChild<QProgressDialog*>()) {
            labels << dialog->labelText();
            modal = dialog->isVisible() && dialog->windowModality() == Qt::ApplicationModal;
            cancellable = dialog->findChild<QPushButton*>() != nullptr;
        }
    });
    look.start(50);
    EXPECT_FALSE(window->voice().download_vosk_model());
    look.stop();
    // last() must not be called on an empty list, so the test ends here if no look found the
    // dialog.
    ASSERT_FALSE(labels.isEmpty());
    // 300 * 1024 bytes received read as 300 Ko. The total goes through the program's own
    // formatting because the archive's exact size depends on its zip headers.
    EXPECT_EQ(labels.last().toStdString(), QStringLiteral("Téléchargement du modèle vocal…\n300 Ko reçus sur %1")
                                               .arg(format_download_size(good_zip.size()))
                                               .toStdString());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(cancellable);
    EXPECT_FALSE(window->findChild<QProgressDialog*>());  // gone with the transfer
    expect_failure_box("délai dépassé");
}

TEST_F(ModelDownload, CancelOrFailureKeepsTheEarlierArchiveWhole)
{
    QFile old(archive_path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier archive");
    old.close();
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {200, "OK", good_zip, {}, -1};

    // Drives the download class directly, so no question is asked and no box is shown.
    HttpsDownload download(model_download_settings());
    qint64 last_received = 0;
    // Cancels from inside the first progress report, while the transfer is still running and some
    // bytes have already arrived.
    QObject::connect(&download, &HttpsDownload::progress, &download, [&](qint64 received, qint64 total) {
        last_received = received;
        EXPECT_EQ(total, good_zip.size());
        download.cancel();
    });
    EXPECT_EQ(download.run(archive_path()), HttpsDownload::Outcome::Cancelled);
    EXPECT_GT(last_received, 0);
    // read_zip returns a file's raw bytes, so it reads this plain text just as well.
    EXPECT_EQ(read_zip(archive_path()), QByteArray("earlier archive"));
    // The exact list also shows that no partial file stays beside the earlier archive.
    EXPECT_EQ(files_under(dir.paths().models_dir), QStringList{"vosk-model-small-fr-0.22.zip"});

    // A changed copy, so the shared settings keep their address. No route serves this path, and
    // the run fails on the 404.
    ModelDownloadSettings missing = model_download_settings();
    missing.url = QUrl(server->url(QStringLiteral("/nothing-here.zip")));
    HttpsDownload failing(missing);
    EXPECT_EQ(failing.run(archive_path()), HttpsDownload::Outcome::Failed);
    EXPECT_EQ(read_zip(archive_path()), QByteArray("earlier archive"));
}

TEST_F(ModelDownload, ZipSlipNamesLandInsideTheModelsFolder)
{
    // A fresh name for each run, so that a file already in /tmp cannot upset the check made there
    // at the end.
    const QString outside_name = QStringLiteral("velora-zip-slip-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray absolute = "/tmp/" + outside_name.toLatin1();
    // The far-up and the absolute name both clean to tmp/ plus the outside name, so they end as
    // one file in the list below. The last entry keeps its "conf" because ".." is dropped, which
    // gives conf/model.conf.
    ASSERT_TRUE(write_zip(certs.filePath(QStringLiteral("slip.zip")),
                          {{"../escape.txt", "up", false, {}},
                           {"../../../../../../tmp/" + outside_name.toLatin1(), "far up", false, {}},
                           {absolute, "absolute", false, {}},
                           {"C:\\drive.txt", "drive", false, {}},
                           {"D:/win/dir.txt", "drive2", false, {}},
                           {"./vosk-model-small-fr-0.22/./conf/../model.conf", "dots", false, {}}}));
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {
        200, "OK", read_zip(certs.filePath(QStringLiteral("slip.zip"))), {}, -1};
    answers->push_back(true);
    // Such names are cleaned rather than refused, so the download still counts as a success.
    EXPECT_TRUE(window->voice().download_vosk_model());
    EXPECT_EQ(shown->size(), 1u);

    EXPECT_EQ(files_under(dir.paths().models_dir),
              (QStringList{"drive.txt", "escape.txt", "tmp", "tmp/" + outside_name, "vosk-model-small-fr-0.22",
                           "vosk-model-small-fr-0.22/conf", "vosk-model-small-fr-0.22/conf/model.conf", "win",
                           "win/dir.txt"}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/") + outside_name));
    // Searches the whole application folder: a "../" that had been followed would show up as a
    // plain "escape.txt" next to the models folder.
    EXPECT_EQ(files_under(dir.path()).filter(QStringLiteral("escape.txt")), QStringList{"models/escape.txt"});
}

TEST_F(ModelDownload, ArchiveWithALinkIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir outside;
    // The harmless README comes before the link on purpose. Unpacking entry by entry would have
    // written it before meeting the link, so its absence below proves that the archive is checked
    // as a whole first.
    ASSERT_TRUE(write_zip(certs.filePath(QStringLiteral("link.zip")),
                          {{"vosk-model-small-fr-0.22/README", "first", false, {}},
                           {"vosk-model-small-fr-0.22/am", {}, false, outside.path().toLocal8Bit()},
                           {"vosk-model-small-fr-0.22/am/final.mdl", "through the link", false, {}}}));
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {
        200, "OK", read_zip(certs.filePath(QStringLiteral("link.zip"))), {}, -1};
    answers->push_back(true);
    EXPECT_FALSE(window->voice().download_vosk_model());
    expect_failure_box("lien symbolique refusé");
    EXPECT_TRUE(files_under(outside.path()).isEmpty());
    // The downloaded archive stays for the next attempt to replace; nothing
    // of it was unpacked.
    EXPECT_EQ(files_under(dir.paths().models_dir), QStringList{"vosk-model-small-fr-0.22.zip"});
}

TEST_F(ModelDownload, LinksPlantedInTheModelsFolderAreReplacedNotFollowed)
{
    QTemporaryDir outside;
    const QString zip = certs.filePath(QStringLiteral("model.zip"));

    // A link in place of the model folder.
    ASSERT_TRUE(QFile::link(outside.path(), model_dir()));
    extract_model_archive(zip, dir.paths().models_dir);
    EXPECT_TRUE(files_under(outside.path()).isEmpty());
    EXPECT_FALSE(QFileInfo(model_dir()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(model_dir() + QStringLiteral("/am/final.mdl")));

    // A link in place of one of its files.
    ASSERT_TRUE(QDir(model_dir()).removeRecursively());
    // This time conf is a real folder and only the file inside it is a link.
    QDir().mkpath(model_dir() + QStringLiteral("/conf"));
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep me");
    v.close();
    ASSERT_TRUE(QFile::link(victim, model_dir() + QStringLiteral("/conf/model.conf")));
    extract_model_archive(zip, dir.paths().models_dir);
    // Writing through the link would have put the text of model.conf into this file.
    EXPECT_EQ(read_zip(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(model_dir() + QStringLiteral("/conf/model.conf")).isSymLink());
    EXPECT_EQ(read_zip(model_dir() + QStringLiteral("/conf/model.conf")), QByteArray("--min-active=200\n"));
}

TEST_F(ModelDownload, InstallFlowRefusedQuestionAndDamagedArchive)
{
    answers->push_back(false);
    // Refusing the download is a choice, not a failure: the install flow returns true and shows
    // nothing after the question.
    EXPECT_TRUE(window->voice().install_voice_stack());
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Modèle vocal"));

    // The transfer itself succeeds with status 200 and the body even begins with a zip signature,
    // so the failure can come only from opening the archive.
    server->routes[QStringLiteral("/vosk/models/vosk-model-small-fr-0.22.zip")] = {200, "OK", "PK\x03\x04 not a zip", {}, -1};
    shown->clear();
    answers->push_back(true);
    EXPECT_FALSE(window->voice().download_vosk_model());
    expect_failure_box("archive");
}

}  // namespace
