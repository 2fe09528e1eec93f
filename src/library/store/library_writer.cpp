#include "library/store/library_writer.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <cstdio>

#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/store/track_store.h"

// A copy of the catalogue brought up to date on a thread with the rows a
// commit changed; it replaces the one in use once done. The writes still
// waiting then (those made meanwhile included, since none is written while
// the copy is made) are shown on it again.
struct LibraryWriter::_Copy {
    std::unique_ptr<TrackCatalogue> catalogue;
    std::future<void> work;
    std::function<void()> done;

    ~_Copy()
    {
        if (work.valid())
            work.wait();
    }
};

LibraryWriter::LibraryWriter(Database& db, TrackCatalogue& catalogue, QString db_file, int busy_timeout_ms,
                             QObject* parent)
    : QObject(parent), db_(db), catalogue_(catalogue), db_file_(std::move(db_file)), busy_timeout_ms_(busy_timeout_ms)
{
    retry_.setSingleShot(true);
    retry_.setInterval(RETRY_MS);
    connect(&retry_, &QTimer::timeout, this, &LibraryWriter::_run_waiting);
}

// The copy's thread ends before the catalogue it reads from goes.
LibraryWriter::~LibraryWriter() = default;

void LibraryWriter::open_journal(const QString& path, Rebuild rebuild)
{
    journal_.open(path, busy_timeout_ms_);
    journal_.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS held_writes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "kind TEXT NOT NULL, track_id INTEGER, value INTEGER, at TEXT)"));
    journal_.commit();
    db_.execute(QStringLiteral("ATTACH DATABASE ? AS held"), {path});
    const QVector<DbRow> rows = journal_.query(QStringLiteral("SELECT * FROM held_writes ORDER BY seq"));
    for (const DbRow& row : rows) {
        const Write::Record record{row.text(QStringLiteral("kind")), row.integer(QStringLiteral("track_id")),
                                   row.integer(QStringLiteral("value")), row.text(QStringLiteral("at"))};
        std::optional<Write> write = rebuild(record);
        if (!write) {
            // A kind this version does not know: left out, said once.
            std::fprintf(stderr, "Velora: écriture en attente inconnue : %s\n", qUtf8Printable(record.kind));
            write = Write{record.kind, [](Database&) {}};
        }
        // Shown too: the catalogue was read from the file, which lacks it.
        write->journal_seq = row.integer(QStringLiteral("seq"));
        write->record.reset();
        submit(std::move(*write));
    }
}

void LibraryWriter::_journal(Write& write)
{
    if (!write.record || !journal_.is_open())
        return;
    try {
        journal_.execute(QStringLiteral("INSERT INTO held_writes (kind, track_id, value, at) VALUES (?, ?, ?, ?)"),
                         {write.record->kind, write.record->track_id, write.record->value, write.record->at});
        write.journal_seq = journal_.last_insert_id();
        journal_.commit();
    } catch (const std::exception& e) {
        // Still kept in memory, and written after the scan.
        journal_.rollback();
        write.journal_seq = 0;
        std::fprintf(stderr, "Velora: %s : %s\n", qUtf8Printable(write.what), e.what());
    }
}

void LibraryWriter::submit(Write write)
{
    if (patient_ && holding_)
        _journal(write);
    const bool shown = bool(write.show);
    if (shown)
        write.show(catalogue_);
    waiting_.push_back({std::move(write), false});
    _run_waiting();
    if (shown)
        emit catalogue_changed();
}

void LibraryWriter::hold(bool patient)
{
    holding_ = true;
    patient_ = patient;
    db_.set_busy_timeout(patient ? busy_timeout_ms_ : USER_BUSY_TIMEOUT_MS);
}

void LibraryWriter::drop()
{
    db_.rollback();
    holding_ = false;
    db_.set_busy_timeout(busy_timeout_ms_);
    _run_waiting();
}

void LibraryWriter::commit(const QVector<qint64>& changed, std::function<void()> done)
{
    // A refused commit rolls back and throws (Database::commit): the rows
    // are gone, and the owner still holds until it drops.
    db_.commit();
    holding_ = false;
    db_.set_busy_timeout(busy_timeout_ms_);
    if (changed.isEmpty()) {
        _run_waiting();
        if (done)
            done();
        return;
    }
    // Only the changed rows are read again, unless they are most of the
    // table (a first scan), where one read of it is cheaper. Sorting a large
    // catalogue again takes longer than the window may wait (over 100 ms at
    // 100,000 tracks), hence the copy and the thread. The rows to merge are
    // read here, on the connection that wrote them.
    const bool reload = changed.size() > catalogue_.size() / 2;
    QVector<CatalogueRow> rows;
    if (!reload) {
        try {
            rows = read_catalogue_rows(db_, changed);
        } catch (const DbError& e) {
            // Committed all the same; the catalogue in use stays as it was.
            emit catalogue_reload_failed(QString::fromUtf8(e.what()));
            _run_waiting();
            if (done)
                done();
            return;
        }
    }
    auto copy = std::make_unique<_Copy>();
    copy->catalogue = std::make_unique<TrackCatalogue>(reload ? TrackCatalogue() : catalogue_);
    copy->done = std::move(done);
    const quint64 serial = ++copy_serial_;
    copy->work = std::async(std::launch::async, [this, serial, target = copy->catalogue.get(), reload,
                                                 rows = std::move(rows), db_file = db_file_,
                                                 timeout = busy_timeout_ms_] {
        const auto tell = qScopeGuard([this, serial] {
            QMetaObject::invokeMethod(this, [this, serial] { _copy_ready(serial); }, Qt::QueuedConnection);
        });
        if (!reload) {
            target->update(rows);
            return;
        }
        Database reader;
        reader.open(db_file, timeout);
        load_catalogue(reader, *target);
    });
    copy_ = std::move(copy);
}

void LibraryWriter::_copy_ready(quint64 serial)
{
    if (copy_ && serial == copy_serial_)
        _adopt();
}

void LibraryWriter::finish_refresh()
{
    if (copy_)
        _adopt();
}

void LibraryWriter::_adopt()
{
    // Out of copy_ first: a listener of what follows may commit again.
    const std::unique_ptr<_Copy> copy = std::move(copy_);
    try {
        copy->work.get();
        catalogue_ = std::move(*copy->catalogue);
        for (const _Waiting& w : waiting_)
            if (w.write.show)
                w.write.show(catalogue_);
        emit catalogue_changed();
    } catch (const std::exception& e) {
        // The rows are committed; the catalogue in use stays as it was.
        emit catalogue_reload_failed(QString::fromUtf8(e.what()));
    }
    _run_waiting();
    if (copy->done)
        copy->done();
}

void LibraryWriter::_run_waiting()
{
    if (running_ || held() || waiting_.empty() || !db_.is_open())
        return;
    running_ = true;
    const auto done_running = qScopeGuard([this] { running_ = false; });
    // The batch is taken out: a write that submits another, or a listener
    // of the outcome, adds to a list nobody is walking.
    std::vector<_Waiting> batch;
    batch.swap(waiting_);
    QString failure;
    db_.set_busy_timeout(USER_BUSY_TIMEOUT_MS);
    try {
        QVariantList journalled;
        for (_Waiting& w : batch) {
            w.write.run(db_);
            if (w.write.journal_seq > 0)
                journalled.append(w.write.journal_seq);
        }
        // Out of the journal in the same transaction: written exactly once.
        for (const QVariant& seq : std::as_const(journalled))
            db_.execute(QStringLiteral("DELETE FROM held.held_writes WHERE seq = ?"), {seq});
        db_.commit();
    } catch (const std::exception& e) {
        db_.rollback();
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        db_.rollback();
        failure = QStringLiteral("erreur inconnue");
    }
    db_.set_busy_timeout(busy_timeout_ms_);
    if (!failure.isEmpty()) {
        // Kept, ahead of what came meanwhile, and tried again shortly.
        std::vector<_Waiting> told;
        for (_Waiting& w : batch) {
            if (!w.told) {
                w.told = true;
                std::fprintf(stderr, "Velora: %s : %s\n", qUtf8Printable(w.write.what), qUtf8Printable(failure));
                told.push_back({{w.write.what, {}, {}, {}, {}, 0}, true});
            }
        }
        batch.insert(batch.end(), std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
        waiting_ = std::move(batch);
        failing_ = true;
        retry_.start();
        // Said once the action that made the write has updated the status
        // line itself (« Lecture : … »), or it would be overwritten at once.
        for (const _Waiting& w : told)
            QTimer::singleShot(0, this, [this, text = QStringLiteral("%1 : %2").arg(w.write.what, failure)] {
                emit write_failed(text);
            });
        return;
    }
    const bool resumed = failing_;
    failing_ = false;
    for (_Waiting& w : batch)
        if (w.write.written)
            w.write.written();
    if (resumed)
        emit writes_resumed();
    if (!waiting_.empty())
        QTimer::singleShot(0, this, &LibraryWriter::_run_waiting);
}
