#pragma once
// Getting the French speech model: the HTTPS download of its archive, the
// guarded ZIP extraction, and the search for a model folder on disk.
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

extern const QString VOSK_FR_MODEL_NAME;
extern const QString VOSK_FR_MODEL_URL;

inline constexpr qint64 MODEL_DOWNLOAD_READ_BYTES = 262144;
inline constexpr int MODEL_DOWNLOAD_READ_TIMEOUT_MS = 90000;
inline constexpr const char* MODEL_DOWNLOAD_USER_AGENT = "VeloraMusicRizad/1.0";

struct ModelDownloadSettings {
    QUrl url = QUrl(VOSK_FR_MODEL_URL);
    // Longest wait for the connection or for the next data, not for the whole
    // transfer.
    int read_timeout_ms = MODEL_DOWNLOAD_READ_TIMEOUT_MS;
    // Certificates trusted on top of the system's; empty in the program.
    QList<QSslCertificate> extra_ca_certificates;
};

// The settings the program uses; tests point them at a local server.
ModelDownloadSettings& model_download_settings();

// One HTTPS GET written to a file. The file is only replaced when the whole
// body arrived; a failed or cancelled transfer leaves no partial file behind.
class HttpsDownload : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Failed, Cancelled };

    explicit HttpsDownload(ModelDownloadSettings settings, QObject* parent = nullptr);
    // Runs a local event loop until the transfer ends.
    Outcome run(const QString& destination_file);
    QString error_text() const { return error_; }

public slots:
    void cancel();

signals:
    void progress(qint64 received, qint64 total);

private:
    ModelDownloadSettings settings_;
    QString error_;
    bool cancel_requested_ = false;
    std::function<void()> abort_;
};

// A ZIP member name made safe to join onto the target folder: backslashes
// read as separators, a drive letter, leading separators and "." and ".."
// components dropped. Empty when nothing is left.
QString clean_member_name(const QString& name);

// Extracts every member of the ZIP `archive` under `target_dir`, overwriting
// existing files. The archive is checked whole before anything is written:
// links and special files are refused. Throws std::runtime_error.
void extract_model_archive(const QString& archive, const QString& target_dir);

// The model folder: `models_dir`/`name`, then `app_dir`/`name`, then the first
// folder of `app_dir` and then of `models_dir` whose lower-cased name holds
// both "vosk" and "fr". Empty when none.
QString find_model_dir(const QString& models_dir, const QString& app_dir, const QString& name);

// Short French size text for the progress dialog, e.g. "12,5 Mo".
QString format_download_size(qint64 bytes);
