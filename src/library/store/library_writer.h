#pragma once
// The library's one writer on the catalogue's connection. It owns the
// transaction a scan or a background pass holds open, the small writes
// (the user's, and any other part's) that wait meanwhile, and the
// in-memory catalogue's refresh that follows every commit. Nothing else
// commits on the connection, so nobody commits somebody else's rows half
// way, and nothing the user does is lost when a write fails: it is kept
// and tried again.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "library/store/database.h"

class TrackCatalogue;

class LibraryWriter : public QObject {
    Q_OBJECT
public:
    // A small write: its statements, left in the open transaction that the
    // writer then commits. It must be whole on its own, since a failed try
    // is rolled back and the write run again later.
    struct Write {
        QString what;  // the status line's words when it fails: « Favori non enregistré »
        std::function<void(Database&)> run;
        std::function<void()> written = {};  // once committed
        // What it changes in the catalogue in memory, shown at once: applied
        // when submitted, and again, while it waits, to each copy brought up
        // to date from the file (which lacks it). It must set values, not
        // add to them, so that a second application changes nothing.
        std::function<void(TrackCatalogue&)> show = {};
        // The write as a record, for those that must survive a kill while
        // they wait (a favourite, a play): see open_journal.
        struct Record {
            QString kind;
            qint64 track_id = 0;
            qint64 value = 0;
            QString at;
        };
        std::optional<Record> record = {};
        qint64 journal_seq = 0;  // its row in the journal, once there
    };
    // The write a record stands for, at the next start.
    using Rebuild = std::function<std::optional<Write>(const Write::Record&)>;

    // A user's write waits at most this long for another program's lock
    // before it is kept and tried again: the window never freezes on it.
    static constexpr int USER_BUSY_TIMEOUT_MS = 100;
    static constexpr int RETRY_MS = 500;

    LibraryWriter(Database& db, TrackCatalogue& catalogue, QString db_file, int busy_timeout_ms,
                  QObject* parent = nullptr);
    ~LibraryWriter() override;

    // The writes that wait during a scan, which may take minutes, are kept
    // in a small file of their own as well (`path`), each as soon as it is
    // made: a kill then loses none. Each goes from that file in the same
    // transaction that writes it to the catalogue (the file is attached to
    // the connection), so none is written twice. What a killed run left
    // there is written now, through `rebuild`. Throws DbError.
    void open_journal(const QString& path, Rebuild rebuild);

    // Runs `write` now, in a transaction of its own; while a scan or a pass
    // holds the transaction, while the catalogue catches up with a commit,
    // or while earlier writes wait, it waits too and runs, in order, right
    // after. A failure (a lock, a full disk) keeps it for the next try and
    // is told once through write_failed.
    void submit(Write write);
    qsizetype waiting() const { return qsizetype(waiting_.size()); }
    // Writes wait: a transaction is held open, or the catalogue catches up.
    bool held() const { return holding_ || copy_ != nullptr; }

    // A scan or a pass takes the transaction: what it writes from now on
    // stays uncommitted until commit(), and submitted writes wait. Only a
    // `patient` owner (the scan, which the user waits for) waits the whole
    // busy timeout for another program's lock; a background pass fails soon
    // and is tried again, so the window never freezes on it.
    void hold(bool patient = true);
    // Commits the held transaction, then brings the catalogue up to date
    // with the rows `changed` (on a thread when there are many), then runs
    // the writes that waited, then calls `done`, here. Throws DbError when
    // the commit is refused; the rows are then rolled back and the
    // transaction still counts as held until drop().
    void commit(const QVector<qint64>& changed, std::function<void()> done = {});
    // Drops what the held transaction wrote since its last commit, and runs
    // the writes that waited.
    void drop();
    // A catalogue refresh under way is finished now (waited for).
    void finish_refresh();

signals:
    // A write failed: "<what> : <detail>", once per write, from the event
    // loop's next turn.
    void write_failed(const QString& text);
    // Writes succeed again after a failure (the lock or the disk is free).
    void writes_resumed();
    void catalogue_reload_failed(const QString& reason);
    // The catalogue in memory changed: a write was shown on it, or a copy
    // brought up to date replaced it.
    void catalogue_changed();

private:
    struct _Waiting {
        Write write;
        bool told = false;
    };
    struct _Copy;
    void _run_waiting();
    void _journal(Write& write);
    void _copy_ready(quint64 serial);
    void _adopt();

    Database& db_;
    TrackCatalogue& catalogue_;
    QString db_file_;
    int busy_timeout_ms_;
    bool holding_ = false;
    bool failing_ = false;
    bool running_ = false;  // inside _run_waiting: a write's own submit waits its turn
    std::vector<_Waiting> waiting_;
    std::unique_ptr<_Copy> copy_;
    quint64 copy_serial_ = 0;
    QTimer retry_;
    Database journal_;  // its own connection: a scan's transaction holds the other
    bool patient_ = false;  // the holder is a scan
};
