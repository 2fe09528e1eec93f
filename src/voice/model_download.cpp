/*
 * Downloads a speech model archive over HTTPS, unpacks it, and finds a model folder on disk.
 * HttpsDownload::run blocks its caller in a local event loop while reply data flows into a
 * temporary file, then returns an Outcome, with error_ holding the text of a failure. Extraction
 * reads the archive twice, first to check every member and then to write, and reports trouble by
 * throwing std::runtime_error. The steps don't call one another: the caller downloads, extracts
 * and searches in turn.
 */
#include "voice/model_download.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>

#ifndef VELORA_VOSK_MODEL_URL
// A build may define this macro itself to fetch the archive from elsewhere; it must be a string
// literal because QStringLiteral wraps it below.
#define VELORA_VOSK_MODEL_URL "https://alphacephei.com/vosk/models/vosk-model-small-fr-0.22.zip"
#endif

const QString VOSK_FR_MODEL_NAME = QStringLiteral("vosk-model-small-fr-0.22");
const QString VOSK_FR_MODEL_URL = QStringLiteral(VELORA_VOSK_MODEL_URL);

// One shared instance, created on first use and returned by reference, so a change is seen by
// later readers. HttpsDownload takes its settings by value, so changes here don't reach an object
// already constructed.
ModelDownloadSettings& model_download_settings()
{
    static ModelDownloadSettings settings;
    return settings;
}

// ---- HTTPS download

HttpsDownload::HttpsDownload(ModelDownloadSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings))
{
}

void HttpsDownload::cancel()
{
    // The flag goes up before the abort, because abort can finish the reply at once and run tells
    // a cancel from a failure by this flag. Outside a transfer abort_ is empty, and the next run
    // resets the flag, so an early cancel has no effect on it.
    cancel_requested_ = true;
    if (abort_)
        abort_();
}

// Returns only when the transfer is over, but the caller's thread keeps handling events meanwhile,
// which is how cancel gets in. Don't start a second run on the same object from inside that loop:
// both would share error_, abort_ and the cancel flag.
HttpsDownload::Outcome HttpsDownload::run(const QString& destination_file)
{
    error_.clear();
    cancel_requested_ = false;

    // Written beside the destination and renamed over it only when complete.
    QSaveFile file(destination_file);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("impossible de créer %1 : %2")
                     .arg(QDir::toNativeSeparators(destination_file), file.errorString());
        return Outcome::Failed;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(settings_.url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(MODEL_DOWNLOAD_USER_AGENT));
    // Redirects are followed, but never from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Extra certificates are added to the default ones, so servers that verify with the usual
    // authorities still do.
    if (!settings_.extra_ca_certificates.isEmpty())
        ssl.addCaCertificates(settings_.extra_ca_certificates);
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(settings_.read_timeout_ms);
    bool timed_out = false;
    QString write_error;
    qint64 written = 0;
    bool draining = false;

    // Moves what the reply has buffered into the file, in chunks of at most
    // MODEL_DOWNLOAD_READ_BYTES. It runs on every readyRead and once more after the loop.
    auto drain = [&] {
        // A modal progress dialog processes events while it updates; a
        // nested readyRead then finds this loop already at work.
        if (draining)
            return;
        draining = true;
        while (write_error.isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(MODEL_DOWNLOAD_READ_BYTES);
            if (chunk.isEmpty())
                break;
            // A short write counts as a failure, as on a full disk. The message is saved now, and
            // the abort ends the transfer instead of fetching data that can't be stored.
            if (file.write(chunk) != chunk.size()) {
                write_error = file.errorString();
                reply->abort();
            }
            written += chunk.size();
        }
        draining = false;
    };
    // Every sign of life from the server restarts the clock: the limit is per
    // read, not for the whole transfer.
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        drain();
        // Reported from here rather than from downloadProgress, which Qt holds
        // back for the first moments of a transfer.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // -1 stands for an unknown length; the receiver then shows only the bytes received.
        emit progress(written, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    connect(reply, &QNetworkReply::redirected, &loop, [&] { idle.start(); });
    connect(reply, &QNetworkReply::encrypted, &loop, [&] { idle.start(); });
    // The abort makes the reply end with a general cancellation error; the flag lets the code
    // below name the timeout instead.
    connect(&idle, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    abort_ = [reply] { reply->abort(); };
    idle.start();
    // A reply that has already finished won't emit finished again, so entering the loop then would
    // wait without end.
    if (!reply->isFinished())
        loop.exec();
    // The reply belongs to the local manager and goes away with it, so a later cancel must not
    // find this callback.
    abort_ = nullptr;
    idle.stop();
    // Data may still be buffered when finished arrives; without this last pass the file could lack
    // its end.
    drain();

    // The attribute is missing when no HTTP answer came, for example when the host can't be
    // reached; 0 marks that case.
    const QVariant status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = status_attr.isValid() ? status_attr.toInt() : 0;
    // Tested first, since a cancelled reply also carries an error and would otherwise be reported
    // as a failure. A cancel that arrives just as the transfer completes still wins.
    if (cancel_requested_) {
        file.cancelWriting();
        return Outcome::Cancelled;
    }
    // The order picks the most telling cause. A timeout and a write failure both abort the reply,
    // so they come before its own error; an HTTP status such as 404 comes before Qt's general text
    // for it.
    if (timed_out) {
        // Three significant digits in French form: 30000 ms reads "30" and 2500 ms reads "2,5".
        error_ = QStringLiteral("délai dépassé : rien reçu du serveur pendant %1 s")
                     .arg(QLocale(QLocale::French).toString(settings_.read_timeout_ms / 1000.0, 'g', 3));
    } else if (!write_error.isEmpty()) {
        error_ = QStringLiteral("écriture impossible dans %1 : %2")
                     .arg(QDir::toNativeSeparators(destination_file), write_error);
    } else if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        error_ = QStringLiteral("le serveur a répondu HTTP %1 %2").arg(status).arg(reason).trimmed();
    } else if (reply->error() != QNetworkReply::NoError) {
        error_ = reply->errorString();
    } else if (status == 0) {
        error_ = QStringLiteral("réponse sans statut HTTP");
    }
    if (!error_.isEmpty()) {
        // Discards the temporary file; a file already at the destination keeps its old content.
        file.cancelWriting();
        return Outcome::Failed;
    }
    // The rename happens here, so the destination changes only now, and late write errors surface
    // here too.
    if (!file.commit()) {
        error_ = QStringLiteral("écriture impossible dans %1 : %2")
                     .arg(QDir::toNativeSeparators(destination_file), file.errorString());
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// ---- extraction

QString clean_member_name(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Drops a drive prefix, so "C:\models\a.txt" ends up as "models/a.txt".
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter())
        text = text.mid(2);
    QStringList kept;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Dot parts are dropped, not resolved: "a/../b" becomes "a/b". Empty parts are skipped by
        // the split, which also removes a leading slash, so the result is always relative and may
        // be empty.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

namespace {

// Frees the handle on every way out, including the exceptions thrown by _fail. Don't copy it: both
// copies would free the same handle.
struct _ReadArchive {
    archive* a = archive_read_new();
    ~_ReadArchive() { archive_read_free(a); }
};

struct _WriteDisk {
    archive* a = archive_write_disk_new();
    ~_WriteDisk() { archive_write_free(a); }
};

QString _archive_error(archive* a, const QString& fallback)
{
    const char* text = archive_error_string(a);
    return text != nullptr ? QString::fromLocal8Bit(text) : fallback;
}

// The message is stored as UTF-8, so a catch site should decode what() with fromUtf8.
[[noreturn]] void _fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

void _open(_ReadArchive& reader, const QString& path)
{
    if (reader.a == nullptr)
        _fail(QStringLiteral("mémoire insuffisante"));
    // Only the zip format is enabled; another kind of archive fails as unreadable.
    archive_read_support_format_zip(reader.a);
#ifdef _WIN32
    // wchar_t is 16 bits on Windows, so the UTF-16 data can be passed as it is. The temporary
    // string lives until the call returns.
    const int opened = archive_read_open_filename_w(
        reader.a, reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), 65536);
#else
    const int opened = archive_read_open_filename(reader.a, QFile::encodeName(path).constData(), 65536);
#endif
    if (opened != ARCHIVE_OK)
        _fail(QStringLiteral("archive illisible : %1").arg(_archive_error(reader.a, QDir::toNativeSeparators(path))));
}

// Next member, or false at the end.
bool _next(_ReadArchive& reader, archive_entry** entry)
{
    // libarchive's codes fall with severity: ARCHIVE_OK is 0, warnings are negative, and failures
    // lie below ARCHIVE_WARN. Comparing with "<" therefore lets warnings through here and in the
    // extraction below.
    const int r = archive_read_next_header(reader.a, entry);
    if (r == ARCHIVE_EOF)
        return false;
    if (r < ARCHIVE_WARN)
        _fail(QStringLiteral("archive endommagée : %1").arg(_archive_error(reader.a, QStringLiteral("en-tête illisible"))));
    return true;
}

QString _entry_name(archive_entry* entry)
{
    // UTF-8 is tried first; the raw bytes in the local encoding are the fallback for names
    // libarchive can't convert.
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return QString();
}

}  // namespace

// Unpacks the archive into target_dir, which must already exist. A refusal in the first pass
// leaves the folder untouched; a failure in the second leaves the members written so far.
void extract_model_archive(const QString& archive_path, const QString& target_dir)
{
    // The real folder, so the guard against writing through links only ever
    // meets links that came from the archive or were planted under it.
    const QString root = QFileInfo(target_dir).canonicalFilePath();
    // canonicalFilePath is empty for a path that doesn't exist.
    if (root.isEmpty())
        _fail(QStringLiteral("dossier introuvable : %1").arg(QDir::toNativeSeparators(target_dir)));

    // First pass: the whole archive is checked before anything is written.
    {
        // The scope closes this reader before the second pass, which needs a new one because
        // reading only goes forward.
        _ReadArchive reader;
        _open(reader, archive_path);
        archive_entry* entry = nullptr;
        while (_next(reader, &entry)) {
            const QString name = _entry_name(entry);
            // Checked apart from the type, because a hard link is marked by its link target and
            // not by a file type of its own.
            if (archive_entry_hardlink(entry) != nullptr)
                _fail(QStringLiteral("lien physique refusé dans l'archive : %1").arg(name));
            const auto type = archive_entry_filetype(entry);
            if (type == AE_IFLNK)
                _fail(QStringLiteral("lien symbolique refusé dans l'archive : %1").arg(name));
            if (type != AE_IFREG && type != AE_IFDIR)
                _fail(QStringLiteral("fichier spécial refusé dans l'archive : %1").arg(name));
            if (archive_read_data_skip(reader.a) < ARCHIVE_WARN)
                _fail(QStringLiteral("archive endommagée : %1").arg(_archive_error(reader.a, name)));
        }
    }

    _ReadArchive reader;
    _open(reader, archive_path);
    _WriteDisk writer;
    if (writer.a == nullptr)
        _fail(QStringLiteral("mémoire insuffisante"));
    // Member names are cleaned to relative paths and joined onto the real
    // target folder by us, so the destination is absolute by construction;
    // libarchive still refuses ".." and writing through any link.
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                 ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_TIME);
    archive_entry* entry = nullptr;
    while (_next(reader, &entry)) {
        const QString name = _entry_name(entry);
        const QString clean = clean_member_name(name);
        // Names such as "/" or ".." clean down to nothing and would point at the target folder
        // itself.
        if (clean.isEmpty())
            continue;
        const bool is_dir = archive_entry_filetype(entry) == AE_IFDIR;
        const QString destination = root + QLatin1Char('/') + clean;
#ifdef _WIN32
        // The entry is renamed in place, so the writer sees the absolute destination and not the
        // archive's own name.
        archive_entry_copy_pathname_w(entry,
                                      reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(destination).utf16()));
#else
        archive_entry_set_pathname(entry, QFile::encodeName(destination).constData());
#endif
        // Fixed modes replace those in the archive, so folders can be entered and files are not
        // executable.
        archive_entry_set_perm(entry, is_dir ? 0755 : 0644);
        if (archive_write_header(writer.a, entry) < ARCHIVE_WARN)
            _fail(QStringLiteral("écriture de %1 impossible : %2").arg(clean, _archive_error(writer.a, clean)));
        if (!is_dir) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // The block points into the reader's own buffer and holds only until the next
                // read, so it is written at once. Passing the offset along keeps gaps in sparse
                // files in place.
                const int r = archive_read_data_block(reader.a, &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN)
                    _fail(QStringLiteral("archive endommagée : %1").arg(_archive_error(reader.a, clean)));
                if (archive_write_data_block(writer.a, block, size, offset) < ARCHIVE_WARN)
                    _fail(QStringLiteral("écriture de %1 impossible : %2").arg(clean, _archive_error(writer.a, clean)));
            }
        }
        if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN)
            _fail(QStringLiteral("écriture de %1 impossible : %2").arg(clean, _archive_error(writer.a, clean)));
    }
    // Closed explicitly because the destructor's free would discard an error raised while
    // finishing, such as when folder times are set.
    if (archive_write_close(writer.a) < ARCHIVE_WARN)
        _fail(_archive_error(writer.a, QStringLiteral("écriture impossible")));
}

// ---- model search

QString find_model_dir(const QString& models_dir, const QString& app_dir, const QString& name)
{
    // An exact name wins over a loose match, and here the models folder comes first.
    for (const QString& base : {models_dir, app_dir}) {
        const QString candidate = QDir(base).filePath(name);
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    // Listing order as the system gives it; the program's folder first.
    for (const QString& base : {app_dir, models_dir}) {
        if (!QFileInfo(base).isDir())
            continue;
        QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString lower = info.fileName().toLower();
            // Matches any direct subfolder with both "vosk" and "fr" in its name, in any case and
            // order; the first one listed is taken, and plain files are passed over.
            if (info.isDir() && lower.contains(QLatin1String("vosk")) && lower.contains(QLatin1String("fr")))
                return info.filePath();
        }
    }
    return QString();
}

QString format_download_size(qint64 bytes)
{
    const QLocale french(QLocale::French);
    // Units are multiples of 1024: 1536 bytes give "2 Ko" and 1572864 give "1,5 Mo".
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 Ko").arg(french.toString(bytes / 1024.0, 'f', 0));
    return QStringLiteral("%1 Mo").arg(french.toString(bytes / (1024.0 * 1024.0), 'f', 1));
}
