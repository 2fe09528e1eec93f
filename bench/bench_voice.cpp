// Voice figures: the grammar per heard phrase, the model archive extraction,
// and the HTTPS download over loopback (40 MB, like the French model).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../tests/voice/https_test_server.h"
#include "../tests/voice/zip_fixture.h"
#include "voice/model_download.h"
#include "voice/voice_grammar.h"
#include "voice/vosk_model.h"
#include "bench_machine.h"

namespace {

// The vector is taken by value, so sorting leaves the caller's run order alone; detect_ms.front()
// still means the first run after a call. With the 7 runs used here the result is element 3 of the
// sorted copy.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QByteArray noise(qsizetype n)
{
    // The buffer starts zeroed because only n / 4 whole 32-bit words are filled; up to three
    // trailing bytes would stay zero if n were not a multiple of four. Both sizes used below are
    // multiples.
    QByteArray out(n, '\0');
    // The fixed seed gives the same bytes on each call, so the archive content does not vary
    // between executions and members of equal size are identical.
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
    return out;
}

}  // namespace

// Runs the sections in sequence and prints each figure as it is ready. The archive built for the
// extraction section is also the body served in the download section, so those two must stay in
// this order and share the work folder.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 7;
    std::printf("machine: %s\n", qPrintable(bench_machine()));

    // Start-up detection: loading libvosk and initialising PortAudio once.
    // The first run pays the library load; later runs find it loaded.
    std::vector<double> detect_ms;
    // Declared outside the loop so that the last run's result is still there for the availability
    // or error text printed afterwards.
    VoiceStack stack;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Benchmarks live beside bin/, where the build copies the library.
        stack = detect_voice_stack(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/libvosk.so")));
        detect_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("voice detection: first %.1f ms, median %.1f ms (%s)\n", detect_ms.front(), median(detect_ms),
                stack.available() ? "available" : stack.error.toUtf8().constData());

    // Grammar: a mix of commands, misses and searches.
    const QStringList wake = default_wake_variants();
    const QStringList phrases = {"velora pause", "Vellora suivant", "ok velora pause", "velora cherche metallica",
                                 "velora partout", "velora annule la recherche", "véloria précédent", "bonjour"};
    std::vector<double> grammar_ns;
    for (int r = 0; r < runs; ++r) {
        // A multiple of the eight phrases, so each is parsed 25000 times per run and weighs
        // equally in the mean. The printed text repeats this number and has to change with it.
        const int n = 200000;
        QElapsedTimer t;
        t.start();
        // Summing the results and testing the sum after the loop keeps the parser's return values
        // in use, so the optimiser has no ground to drop the calls being timed.
        int actions = 0;
        for (int i = 0; i < n; ++i)
            actions += static_cast<int>(parse_voice_command(phrases[i % phrases.size()], wake).action);
        grammar_ns.push_back(static_cast<double>(t.nsecsElapsed()) / n);
        if (actions < 0)
            std::printf("?");
    }
    std::printf("grammar: median %.0f ns per heard phrase (%d runs of 200000)\n", median(grammar_ns), runs);

    QTemporaryDir work;
    // An archive shaped like the model: a few large files and many small ones.
    std::vector<ZipMember> members = {{"vosk-model-small-fr-0.22/", {}, true, {}}};
    for (int i = 0; i < 4; ++i)
        members.push_back({"vosk-model-small-fr-0.22/am/part" + QByteArray::number(i), noise(9 * 1024 * 1024), false, {}});
    for (int i = 0; i < 200; ++i)
        members.push_back({"vosk-model-small-fr-0.22/conf/f" + QByteArray::number(i), noise(20 * 1024), false, {}});
    const QString zip = work.filePath(QStringLiteral("model.zip"));
    write_zip(zip, members);
    // Size of the archive on disk, so both MB/s figures count archive bytes rather than unpacked
    // ones. The contents alone are 4 x 9 MB plus 200 x 20 KB, about 39.9 MB.
    const double mb = static_cast<double>(QFileInfo(zip).size()) / (1024.0 * 1024.0);

    std::vector<double> extract_ms;
    for (int r = 0; r < runs; ++r) {
        // Each run unpacks into its own new folder, so none meets files left by another. The
        // folder is removed after the time is taken, which keeps the clean-up out of the figure.
        const QString target = work.filePath(QStringLiteral("models%1").arg(r));
        QDir().mkpath(target);
        QElapsedTimer t;
        t.start();
        extract_model_archive(zip, target);
        extract_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        QDir(target).removeRecursively();
    }
    std::printf("extraction: median %.0f ms for %.1f MB, %zu members (%.0f MB/s)\n", median(extract_ms), mb,
                members.size(), mb / (median(extract_ms) / 1000.0));

    const TestCertificate cert = make_loopback_certificate(work.path(), QStringLiteral("bench"));
    // Without a certificate the HTTPS server cannot be set up; the earlier figures are already
    // printed, so the program still ends with success.
    if (!cert.error.isEmpty()) {
        std::printf("download: skipped (%s)\n", cert.error.toUtf8().constData());
        return 0;
    }
    TestHttpsServer server(cert);
    // The archive is read into memory once, before any timing, so the server's own disk read is
    // not part of the download figure.
    server.routes[QStringLiteral("/model.zip")] = {200, "OK", read_zip(zip), {}, -1};
    ModelDownloadSettings settings;
    settings.url = QUrl(server.url(QStringLiteral("/model.zip")));
    settings.extra_ca_certificates = {cert.certificate};
    std::vector<double> download_ms;
    for (int r = 0; r < runs; ++r) {
        // A new download object per run, built before the timer starts, so its construction is not
        // counted.
        HttpsDownload download(settings);
        QElapsedTimer t;
        t.start();
        const auto outcome = download.run(work.filePath(QStringLiteral("dl.zip")));
        download_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (outcome != HttpsDownload::Outcome::Done)
            std::printf("download failed: %s\n", download.error_text().toUtf8().constData());
    }
    std::printf("download (loopback HTTPS, server in the same thread): median %.0f ms for %.1f MB (%.0f MB/s)\n",
                median(download_ms), mb, mb / (median(download_ms) / 1000.0));
    return 0;
}
