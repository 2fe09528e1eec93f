#pragma once
// Cover art pipeline: every source picture is decoded by libvips, re-encoded
// into a small JPEG of our own in the covers folder, and bad sources are
// remembered in the rejected-covers list.
//
// Threads: every function here may run on several threads at once (the scan
// reads on worker threads while the window sanitises its cards). One cover
// file is written by one thread at a time, and the rejected-covers list is
// changed and rewritten under one lock, so the last write holds every entry.
// Only init_cover_pipeline and set_cover_settings must run while no other
// thread uses the pipeline (start-up, tests).
#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <variant>

extern const qint64 MAX_COVER_SOURCE_BYTES;
extern const qint64 MAX_COVER_PIXELS;

// Where the pipeline writes: the covers folder and the rejected-covers list.
struct CoverSettings {
    QString covers_dir;
    QString invalid_covers_file;
};

// Starts libvips (truncated sources decode as far as their data goes), takes
// the folders and loads the rejected-covers list. Called once at start-up,
// before any window.
void init_cover_pipeline(const char* argv0, const CoverSettings& settings);
// The folders in use, and a change of them (tests point them at a fresh
// folder; the rejected-covers list is read again from the new file).
const CoverSettings& cover_settings();
void set_cover_settings(const CoverSettings& settings);

// The rejected-covers list as the file holds it, and as this process holds it.
QSet<QString> read_invalid_covers();
void save_invalid_covers(const QSet<QString>& paths);
QSet<QString> invalid_covers();  // a copy of the list in memory
bool is_invalid_cover(const QString& path);
void mark_invalid_cover(const QString& path);
// Empties the list in memory only; the file stays (tests, benchmarks).
void forget_invalid_covers();

QString safe_cover_name(const QString& cover_file_path);
QString safe_cover_name_from_bytes(const QString& audio_path, const QByteArray& picture);

// Source: picture bytes, or the path of a cover file.
using CoverSource = std::variant<QByteArray, QString>;
class CoverMemo;

// With a memo, picture bytes already cleaned in this scan are not decoded
// again; the file written is byte for byte the one a new cleaning writes.
QString normalize_cover_image(const CoverSource& source, const QString& destination, CoverMemo* memo = nullptr);

// The embedded pictures one scan has cleaned, keyed by a digest of their
// whole bytes: the same picture met again (every track of an album carrying
// the album's cover) is written from the kept JPEG instead of being decoded,
// shrunk and encoded once more. Only the outcome and the cleaned JPEG are
// kept, never the source, within a count and a byte budget (least recently
// used first out). Safe to share between threads: a picture being cleaned
// by one thread is waited for by the others, not cleaned twice.
class CoverMemo {
public:
    explicit CoverMemo(int max_entries = 64, qint64 max_bytes = 24 * 1024 * 1024);
    ~CoverMemo();
    CoverMemo(const CoverMemo&) = delete;
    CoverMemo& operator=(const CoverMemo&) = delete;

    struct Counts {
        int cleaned = 0;  // pictures decoded and encoded
        int reused = 0;   // pictures answered from the memo
    };
    Counts counts() const;

    struct State;  // defined beside the pipeline

private:
    friend QString normalize_cover_image(const CoverSource&, const QString&, CoverMemo*);
    std::unique_ptr<State> state_;
};

// Covers that could not be written on our side (the covers folder, a full
// disk) since start-up; their sources are fine and tried again next time.
quint64 cover_write_failures();

QString sanitize_cover_file(const QString& path);
QString find_folder_cover(const QString& audio_path);
